// The picture object behind qxcom::CreatePicture.
#include "qxcom/picture.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "qxcom/object.h"

namespace qxcom {
namespace {

// Keeps an image's bytes with a width and height, and serves them through IPictureDisp. Both
// CreatePicture overloads clear the out pointer, bound the size, make the object, fill it by copy
// (Assign) or by move (Take), and detach its reference to the caller. The bytes are not parsed
// here, so the dimensions are whatever the caller passed.
class StdPicture : public ComClass<StdPicture, Dual<IPictureDisp>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_StdPicture;
  static constexpr const char16_t* kName = u"StdPicture";

  // Turns a failed copy into false, so bad_alloc does not leave the method; the dimensions change
  // only once the bytes are in.
  bool Assign(const BYTE* data, size_t size, LONG width, LONG height) {
    try {
      bytes_.assign(data, data + size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    width_ = width;
    height_ = height;
    return true;
  }

  void Take(std::vector<BYTE>&& bytes, LONG width, LONG height) {
    bytes_ = std::move(bytes);
    width_ = width;
    height_ = height;
  }

  HRESULT get_Width(LONG* pixels) override {
    if (!pixels) return E_POINTER;
    *pixels = width_;
    return S_OK;
  }
  HRESULT get_Height(LONG* pixels) override {
    if (!pixels) return E_POINTER;
    *pixels = height_;
    return S_OK;
  }
  HRESULT get_Data(SAFEARRAY** bytes) override {
    // Each call builds a new array. The cast to ULONG loses nothing, because both CreatePicture
    // overloads cap the size at the largest LONG.
    if (!bytes) return E_POINTER;
    *bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
    if (!*bytes) return E_OUTOFMEMORY;
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes_.empty()) std::memcpy((*bytes)->pvData, bytes_.data(), bytes_.size());
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
  LONG width_ = 0;
  LONG height_ = 0;
};

}  // namespace

HRESULT CreatePicture(const BYTE* data, size_t size, LONG width, LONG height, IPictureDisp** picture) {
  if (!picture) return E_INVALIDARG;
  *picture = nullptr;
  // A byte array of the image must be possible: at most what a SAFEARRAY holds.
  if ((!data && size) || size > static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_INVALIDARG;
  ComPtr<StdPicture> object = MakeObject<StdPicture>();
  if (!object || !object->Assign(data, size, width, height)) return E_OUTOFMEMORY;
  *picture = object.Detach();
  return S_OK;
}

HRESULT CreatePicture(std::vector<BYTE>&& bytes, LONG width, LONG height, IPictureDisp** picture) {
  if (!picture) return E_INVALIDARG;
  *picture = nullptr;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_INVALIDARG;
  ComPtr<StdPicture> object = MakeObject<StdPicture>();
  // The bytes are moved only after this check, so a failed call leaves the caller's vector
  // untouched.
  if (!object) return E_OUTOFMEMORY;
  object->Take(std::move(bytes), width, height);
  *picture = object.Detach();
  return S_OK;
}

}  // namespace qxcom
