/*
 * Resolves script names to DISPIDs and carries out late-bound calls on the processing objects. A
 * call first passes the count and pointer checks, then its arguments are mapped from COM's
 * reversed order to declaration order, the member is looked up, and unsigned and frame arguments
 * are converted into temporaries. The member's thunk then runs on the ordered pointers, and its
 * status is returned as is except for type errors, which are reported against the caller's
 * argument index.
 */
#include "processing_dispatch.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace framekit {
namespace {

// Folds ASCII letters only, so the comparison doesn't depend on the locale; other characters must
// match exactly.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Temporary copies of converted arguments, cleared on every way out.
struct Temporaries {
  std::vector<VARIANT> values;
  explicit Temporaries(size_t n) : values(n) {
    for (VARIANT& v : values) VariantInit(&v);
  }
  ~Temporaries() {
    for (VARIANT& v : values) VariantClear(&v);
  }
};

}  // namespace

HRESULT ProcessingGetIDsOfNames(const DispatchRules& rules, LPOLESTR* names, UINT count, DISPID* ids) {
  if (count && (!names || !ids)) return E_POINTER;
  for (UINT i = 0; i < count; ++i) {
    // A null name is looked up as an empty string.
    const std::u16string_view name = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
    bool found = false;
    for (const DispatchName& entry : rules.names)
      if (SameName(entry.name, name)) {
        ids[i] = entry.id;
        found = true;
        break;
      }
    if (!found) {
      // The lookup stops at the first unknown name, leaving the ids after it unwritten.
      ids[i] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
  }
  return S_OK;
}

HRESULT ProcessingInvoke(IDispatch* self, const qxcom::InterfaceDesc& desc, const DispatchRules& rules, DISPID id,
                         WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  using qxcom::MemberDesc;
  using qxcom::MemberKind;
  if (!params) return DISP_E_BADVARTYPE;
  const UINT n = params->cArgs;
  if (n > rules.maxArgs) return DISP_E_BADPARAMCOUNT;
  if ((n && !params->rgvarg) || params->cNamedArgs > n || (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  if (result) VariantInit(result);

  // Slots 1..n, slot n holding the first parameter; slotOf[k] is the index in rgvarg.
  std::vector<int> slotOf(n + 1, -1);
  // A property put names its value DISPID_PROPERTYPUT, which is negative and would fail the range
  // check below, so it goes straight to slot 1, the last parameter.
  UINT firstPositional = 0;
  if (params->cNamedArgs && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT) {
    if (n >= 1) slotOf[1] = 0;
    firstPositional = 1;
  }
  for (UINT i = firstPositional; i < params->cNamedArgs; ++i) {
    const DISPID d = params->rgdispidNamedArgs[i];
    if (d < 0 || static_cast<UINT>(d) >= n) {
      if (argErr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
    slotOf[n - d] = static_cast<int>(i);
  }
  // With n = 3 and only parameter 2 named, the named one takes slot 1 and rgvarg[1] and rgvarg[2]
  // fill slots 2 and 3. An argument given both by name and by position overwrites one slot and
  // leaves another at -1, refused below.
  for (UINT i = params->cNamedArgs; i < n; ++i) slotOf[i + 1] = static_cast<int>(i);

  // The member: methods by DISPID, properties by the get or put flag.
  const MemberDesc* member = desc.Find(id, MemberKind::Method);
  bool known = member != nullptr;
  if (!member) {
    const MemberDesc* get = desc.Find(id, MemberKind::PropertyGet);
    const MemberDesc* put = desc.Find(id, MemberKind::PropertyPut);
    known = get || put;
    if (flags & DISPATCH_PROPERTYGET) {
      if (get && n != 0) return DISP_E_BADPARAMCOUNT;
      member = get;
    } else if (flags & DISPATCH_PROPERTYPUT) {
      if (put && n != 1) return DISP_E_BADPARAMCOUNT;
      member = put;
    }
  }
  if (!known || !member || !member->thunk) return DISP_E_MEMBERNOTFOUND;
  const size_t count = member->params.size();
  if (count != n) return DISP_E_BADPARAMCOUNT;

  // Parameter p (in declaration order) is slot n - p.
  Temporaries temps(count);
  std::vector<VARIANT*> ordered(count, nullptr);
  std::vector<UINT> origin(count, 0);
  for (size_t p = 0; p < count; ++p) {
    const int index = slotOf[n - p];
    if (index < 0) {
      if (argErr) *argErr = static_cast<UINT>(n - 1 - p);
      return DISP_E_PARAMNOTFOUND;
    }
    // Remembers the caller's index, since a conversion or thunk error must be reported in rgvarg
    // order.
    origin[p] = static_cast<UINT>(index);
    VARIANT* arg = &params->rgvarg[index];
    ordered[p] = arg;
    const VARTYPE vt = member->params[p].vt;
    auto mismatch = [&]() {
      if (argErr) *argErr = origin[p];
      return DISP_E_TYPEMISMATCH;
    };
    if (vt == VT_UI4) {
      // An unsigned 32-bit parameter takes a 4-byte integer's bits.
      if (FAILED(VariantChangeType(&temps.values[p], arg, 0, VT_I4))) return mismatch();
      temps.values[p].vt = VT_UI4;
      ordered[p] = &temps.values[p];
    } else if (vt == VT_DISPATCH && rules.framesRequired) {
      if (FAILED(VariantChangeType(&temps.values[p], arg, 0, VT_DISPATCH)) || !temps.values[p].pdispVal)
        return mismatch();
      IQXUncompressedVideoFrame* frame = nullptr;
      if (FAILED(temps.values[p].pdispVal->QueryInterface(IID_IQXUncompressedVideoFrame,
                                                           reinterpret_cast<void**>(&frame))) ||
          !frame)
        return mismatch();
      // The query only tests the type; the temporary keeps its own reference until after the thunk
      // has run.
      frame->Release();
      ordered[p] = &temps.values[p];
    }
  }

  VARIANT local;
  VariantInit(&local);
  UINT bad = 0;
  // The thunk always gets a result to write to; one the caller didn't ask for is cleared here.
  HRESULT hr = member->thunk(self, ordered.data(), result ? result : &local, &bad);
  VariantClear(&local);
  // The thunk reports a parameter in declaration order, which origin turns back into an rgvarg
  // index.
  if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE) && bad < count) {
    if (argErr) *argErr = origin[bad];
    return DISP_E_TYPEMISMATCH;
  }
  if (result && result->vt == VT_UI4) result->vt = VT_I4;  // delivered as a 4-byte integer
  // Positive statuses don't fill in the exception record.
  if (hr < 0 && excep) {
    std::memset(excep, 0, sizeof(*excep));
    excep->pfnDeferredFillIn = nullptr;
    excep->scode = hr;
  }
  return hr;
}

}  // namespace framekit
