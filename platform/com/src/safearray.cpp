// SAFEARRAY: creation, copies, locking, bounds and elements.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "oleauto_internal.h"

namespace qxcom::detail {

// Builds and manages multi-dimensional arrays whose element type decides how cells are copied and
// released. The creation calls and SafeArrayCopy end in CreateStored, which allocates a header
// with the bounds inside it and a separate zeroed data block. Element reads and writes find the
// cell with CellOf, take a lock for the duration, then switch on the element type. The lock count
// ties the calls together: while it is not zero, SafeArrayDestroy and SafeArrayRedim refuse to
// work.
bool ArrayElementInfo(VARTYPE vt, ULONG* size, USHORT* features) {
  USHORT f = FADF_HAVEVARTYPE;
  ULONG s = 0;
  switch (vt) {
    case VT_I1: case VT_UI1: s = 1; break;
    case VT_I2: case VT_UI2: case VT_BOOL: s = 2; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: s = 4; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: s = 8; break;
    case VT_BSTR: s = sizeof(BSTR); f |= FADF_BSTR; break;
    case VT_UNKNOWN: s = sizeof(IUnknown*); f |= FADF_UNKNOWN; break;
    case VT_DISPATCH: s = sizeof(IDispatch*); f |= FADF_DISPATCH; break;
    case VT_VARIANT: s = sizeof(VARIANT); f |= FADF_VARIANT; break;
    default: return false;
  }
  // Either output may be null; SafeArrayCopy asks for the size alone.
  if (size) *size = s;
  if (features) *features = f;
  return true;
}

}  // namespace qxcom::detail

namespace {

using qxcom::detail::ArrayElementInfo;
using qxcom::detail::CopyBstr;

// ---- SAFEARRAY helpers -------------------------------------------------------------------
// Largest data block an array may have.
constexpr uint64_t kMaxArrayBytes = uint64_t{1} << 31;

// The stored bounds, rightmost dimension first (through a pointer: the array has cDims).
SAFEARRAYBOUND* Bounds(SAFEARRAY* a) { return a->rgsabound; }

// Multiplies the dimensions, so bounds of 3 and 4 elements give 12, and an empty dimension gives
// 0. A product too large for 64 bits is reported as UINT64_MAX and does not wrap to a small count.
uint64_t ElementCount(SAFEARRAY* a) {
  uint64_t count = 1;
  for (USHORT k = 0; k < a->cDims; ++k) {
    const uint64_t n = Bounds(a)[k].cElements;
    if (n != 0 && count > UINT64_MAX / n) return UINT64_MAX;
    count *= n;
  }
  return count;
}

// True when the bounds describe a data block we are willing to allocate.
bool BoundsAcceptable(const SAFEARRAYBOUND* stored, UINT dims, ULONG elementSize, uint64_t* bytes) {
  uint64_t total = elementSize;
  for (UINT k = 0; k < dims; ++k) {
    const SAFEARRAYBOUND& b = stored[k];
    // The highest index must fit a LONG. Lower bound 1 with 2147483647 elements ends at 2147483647
    // and passes; lower bound 2 with the same count is refused. An empty dimension has no highest
    // index, so it skips the test.
    if (b.cElements != 0 && static_cast<int64_t>(b.lLbound) + b.cElements - 1 > INT32_MAX) return false;
    total *= b.cElements;  // stays below 2^63: each factor is < 2^32 and total <= 2^31 before
    // Tested inside the loop, because the next multiplication relies on total being at most 2^31.
    if (total > kMaxArrayBytes) return false;
  }
  *bytes = total;
  return true;
}

// With one of these flags the memory belongs to someone else: SafeArrayDestroy releases the
// elements but frees no memory, and SafeArrayRedim refuses. CreateStored sets none of them.
bool OwnsData(SAFEARRAY* a) { return !(a->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)); }

// Releases cells from up to but not including to, counted in storage order. Released cells are
// left empty, so a second pass over them does nothing.
void ReleaseElements(SAFEARRAY* a, uint64_t from, uint64_t to) {
  if (!a->pvData) return;
  auto* base = static_cast<unsigned char*>(a->pvData);
  for (uint64_t k = from; k < to; ++k) {
    void* cell = base + k * a->cbElements;
    switch (a->vtElement) {
      case VT_BSTR: {
        BSTR* b = static_cast<BSTR*>(cell);
        SysFreeString(*b);
        *b = nullptr;
        break;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown** p = static_cast<IUnknown**>(cell);
        // The cell is cleared before Release, which may run foreign code that looks at this array.
        IUnknown* old = *p;
        *p = nullptr;
        if (old) old->Release();
        break;
      }
      case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(cell));
        break;
      default:
        // The element type is the same for the whole array, so the first plain cell ends the loop.
        return;  // plain data
    }
  }
}

// Makes an array from bounds in stored order (rightmost dimension first).
SAFEARRAY* CreateStored(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* stored) {
  ULONG size = 0;
  USHORT features = 0;
  // cDims is 16 bits wide, so a larger dimension count would be cut off.
  if (dims == 0 || dims > 0xFFFF || !stored || !ArrayElementInfo(vt, &size, &features)) return nullptr;
  uint64_t bytes = 0;
  if (!BoundsAcceptable(stored, dims, size, &bytes)) return nullptr;
  // The bounds sit at the end of the header, which therefore grows with the number of dimensions.
  // The max keeps it from being smaller than the declared struct.
  const size_t headerSize =
      std::max(sizeof(SAFEARRAY), offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND));
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, headerSize));
  if (!a) return nullptr;
  // Zeroed cells are valid empty values: null strings, null interface pointers and VT_EMPTY
  // variants. Cleanup of a partly filled array depends on this.
  a->pvData = std::calloc(bytes ? bytes : 1, 1);  // never null, even for no elements
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  a->cDims = static_cast<USHORT>(dims);
  a->fFeatures = features;
  a->cbElements = size;
  a->cLocks = 0;
  a->vtElement = vt;
  std::memcpy(Bounds(a), stored, dims * sizeof(SAFEARRAYBOUND));
  return a;
}

// Address of the element at indices (leftmost first). The leftmost index varies fastest
// in storage; stored bound k belongs to index cDims - 1 - k.
HRESULT CellOf(SAFEARRAY* a, const LONG* indices, void** cell) {
  // With a leftmost dimension of 2 and a rightmost of 3, both from 0, indices (1, 2) give offset
  // 1, then stride 2, then 1 + 2 * 2 = 5, the last of 6 cells.
  uint64_t offset = 0, stride = 1;
  for (USHORT k = 0; k < a->cDims; ++k) {
    const SAFEARRAYBOUND& b = Bounds(a)[a->cDims - 1 - k];
    // Computed in 64 bits, so a far negative lower bound cannot overflow. Index 0 with lower bound
    // -1 gives position 1.
    const int64_t rel = static_cast<int64_t>(indices[k]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<uint64_t>(rel) * stride;
    stride *= b.cElements;
  }
  if (!a->pvData) return E_UNEXPECTED;
  *cell = static_cast<unsigned char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

// Keeps the array locked while an element is read or written.
class ScopedLock {
 public:
  // Locking can fail, so check result() before touching the cell.
  explicit ScopedLock(SAFEARRAY* a) : a_(a), hr_(SafeArrayLock(a)) {}
  ~ScopedLock() {
    // Unlocking after a failed lock would take away a lock held by someone else.
    if (SUCCEEDED(hr_)) SafeArrayUnlock(a_);
  }
  HRESULT result() const { return hr_; }

 private:
  SAFEARRAY* a_;
  HRESULT hr_;
};

}  // namespace

// ---- SAFEARRAY ---------------------------------------------------------------------------
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  // Checked here as well as in CreateStored, because the bounds are read before that call.
  if (dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  std::vector<SAFEARRAYBOUND> stored;
  try {
    // An allocation failure becomes a null result, so the exception does not reach the caller.
    stored.assign(bounds, bounds + dims);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Callers list the leftmost dimension first, storage the rightmost: sizes {2, 3} are stored as
  // {3, 2}.
  std::reverse(stored.begin(), stored.end());
  return CreateStored(vt, dims, stored.data());
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  const SAFEARRAYBOUND bound{elements, lowerBound};
  return CreateStored(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  // Must come before the free, since the cells hold the strings and references to give back.
  ReleaseElements(array, 0, ElementCount(array));
  if (OwnsData(array)) {
    std::free(array->pvData);
    std::free(array);
  }
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!array) return S_OK;
  ULONG size = 0;
  // The loops below step by the size of the type, so a header whose cell size disagrees is
  // refused.
  if (!ArrayElementInfo(array->vtElement, &size, nullptr) || size != array->cbElements)
    return E_INVALIDARG;
  // The bounds are already in stored order, so SafeArrayCreate, which reverses them, would be
  // wrong here. The copy starts unlocked, and its flags come from the type, so it owns its data
  // even if the source does not.
  SAFEARRAY* fresh = CreateStored(array->vtElement, array->cDims, Bounds(array));
  if (!fresh) return E_OUTOFMEMORY;
  const uint64_t count = ElementCount(array);
  auto* from = static_cast<unsigned char*>(array->pvData);
  auto* to = static_cast<unsigned char*>(fresh->pvData);
  HRESULT hr = S_OK;
  switch (array->vtElement) {
    case VT_BSTR:
      for (uint64_t k = 0; k < count && SUCCEEDED(hr); ++k)
        hr = CopyBstr(reinterpret_cast<BSTR*>(from)[k], &reinterpret_cast<BSTR*>(to)[k]);
      break;
    case VT_VARIANT:
      for (uint64_t k = 0; k < count && SUCCEEDED(hr); ++k)
        hr = VariantCopy(&reinterpret_cast<VARIANT*>(to)[k], &reinterpret_cast<VARIANT*>(from)[k]);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      for (uint64_t k = 0; k < count; ++k) {
        IUnknown* p = reinterpret_cast<IUnknown**>(from)[k];
        // Both arrays now hold the pointer, and each releases it separately.
        if (p) p->AddRef();
        reinterpret_cast<IUnknown**>(to)[k] = p;
      }
      break;
    default:
      if (count) std::memcpy(to, from, count * size);
      break;
  }
  // Cells not reached are still zero, so destroying the partial copy releases just what was
  // copied.
  if (FAILED(hr)) {
    SafeArrayDestroy(fresh);
    return hr;
  }
  *copy = fresh;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(array->cLocks);
  // The count is raised first and tested afterwards. With 65535 locks held, the next call reaches
  // 65536, takes it back and fails.
  if (locks.fetch_add(1) + 1 > 0xFFFF) {
    locks.fetch_sub(1);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(array->cLocks);
  ULONG current = locks.load();
  // A failed exchange reloads current, so the zero test runs again and racing unlocks cannot take
  // the count below zero.
  do {
    if (current == 0) return E_UNEXPECTED;
  } while (!locks.compare_exchange_weak(current, current - 1));
  return S_OK;
}

// A successful call leaves the array locked, which keeps the returned pointer from being freed by
// a destroy or redim. Pair it with SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = array->vtElement;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions count from 1 at the leftmost. In a two-dimensional array, dimension 1 is stored
  // bound 1 and dimension 2 is stored bound 0.
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = Bounds(array)[array->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  // Lower bound 1 with 5 elements gives 5. An empty dimension gives one less than its lower bound,
  // such as -1 for 0.
  const SAFEARRAYBOUND& b = Bounds(array)[array->cDims - dim];
  *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// Hands out an independent copy or an added reference, which the caller must release. For strings
// and interfaces the old content of value is overwritten without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  if (!array || !indices || !value) return E_INVALIDARG;
  void* cell = nullptr;
  HRESULT hr = CellOf(array, indices, &cell);
  if (FAILED(hr)) return hr;
  ScopedLock lock(array);
  if (FAILED(lock.result())) return lock.result();
  switch (array->vtElement) {
    case VT_BSTR: {
      BSTR copy = nullptr;
      hr = CopyBstr(*static_cast<BSTR*>(cell), &copy);
      if (SUCCEEDED(hr)) *static_cast<BSTR*>(value) = copy;
      return hr;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so value must already be an initialized VARIANT.
      return VariantCopy(static_cast<VARIANT*>(value), static_cast<VARIANT*>(cell));
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown**>(cell);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(value) = p;
      return S_OK;
    }
    default:
      std::memmove(value, cell, array->cbElements);
      return S_OK;
  }
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value) {
  if (!array || !indices) return E_INVALIDARG;
  void* cell = nullptr;
  HRESULT hr = CellOf(array, indices, &cell);
  if (FAILED(hr)) return hr;
  ScopedLock lock(array);
  if (FAILED(lock.result())) return lock.result();
  switch (array->vtElement) {
    case VT_BSTR: {
      // value is the string itself; null stores a null string.
      BSTR copy = nullptr;
      // Copied before the old string is freed, so a failure leaves the cell unchanged and value
      // may be the cell's own string.
      hr = CopyBstr(const_cast<BSTR>(static_cast<const OLECHAR*>(value)), &copy);
      if (FAILED(hr)) return hr;
      BSTR old = *static_cast<BSTR*>(cell);
      *static_cast<BSTR*>(cell) = copy;
      SysFreeString(old);
      return S_OK;
    }
    case VT_VARIANT:
      if (!value) return E_INVALIDARG;
      return VariantCopy(static_cast<VARIANT*>(cell), static_cast<const VARIANT*>(value));
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      // value is the interface pointer itself.
      auto* p = static_cast<IUnknown*>(const_cast<void*>(value));
      // Taken before the old reference is dropped, so storing the pointer already in the cell
      // cannot destroy the object.
      if (p) p->AddRef();
      IUnknown* old = *static_cast<IUnknown**>(cell);
      *static_cast<IUnknown**>(cell) = p;
      if (old) old->Release();
      return S_OK;
    }
    default:
      if (!value) return E_INVALIDARG;
      std::memmove(cell, value, array->cbElements);
      return S_OK;
  }
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* newRightmost) {
  if (!array || !newRightmost || array->cDims == 0) return E_INVALIDARG;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  if ((array->fFeatures & FADF_FIXEDSIZE) || !OwnsData(array)) return E_INVALIDARG;

  // The rightmost dimension varies slowest, so the kept elements are a prefix of the data.
  const uint64_t oldCount = ElementCount(array);
  std::vector<SAFEARRAYBOUND> stored;
  try {
    stored.assign(Bounds(array), Bounds(array) + array->cDims);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Stored bound 0 is the rightmost dimension, the one that may change.
  stored[0] = *newRightmost;
  uint64_t bytes = 0;
  // Checked on the local copy, so a refusal leaves the array untouched.
  if (!BoundsAcceptable(stored.data(), array->cDims, array->cbElements, &bytes)) return E_OUTOFMEMORY;

  void* data = std::calloc(bytes ? bytes : 1, 1);
  if (!data) return E_OUTOFMEMORY;
  const uint64_t newCount = array->cbElements ? bytes / array->cbElements : 0;
  // Shrinking a 2 by 3 array to 2 by 2 takes the count from 6 to 4: cells 4 and 5 are released and
  // the first four stay.
  if (newCount < oldCount) ReleaseElements(array, newCount, oldCount);
  // The bytes move together with ownership of what they refer to, so the old block is freed
  // without releasing the kept cells. Added cells are zero.
  if (array->pvData) std::memcpy(data, array->pvData, std::min(newCount, oldCount) * array->cbElements);
  std::free(array->pvData);
  array->pvData = data;
  Bounds(array)[0] = *newRightmost;
  return S_OK;
}
