/*
 * Keeps COM class factories by class ID, and carries bytes, integers and flags between C++ types
 * and SAFEARRAY or VARIANT values.
 */
#include "reader/family_objects.h"

#include <cstring>

namespace QTReader {

// The pointer returned is borrowed: factories_ holds the reference, so the caller must not release
// it.
IClassFactory* FamilyObjects::Factory(REFCLSID clsid) {
  for (auto& [id, factory] : factories_)
    if (id == clsid) return factory.get();
  qxcom::ComPtr<IClassFactory> factory;
  if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void())) ||
      !factory)
    return nullptr;  // not kept: a later call looks again
  factories_.emplace_back(clsid, factory);
  return factory.get();
}

// The caller owns the array and frees it with SafeArrayDestroy; empty input asks for an array of
// no elements, not null.
SAFEARRAY* NewByteArray(std::span<const uint8_t> bytes) {
  if (bytes.size() > 0x7FFFFFFF) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array && !bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return array;
}

void PutIntParam(IQXMediaFormat* format, std::u16string_view name, LONG value) {
  qxcom::Bstr key(name);
  qxcom::Variant v(static_cast<int32_t>(value));
  format->SetAddParam(key.get(), v);
}

bool BoolParam(IQXMediaFormat* format, std::u16string_view name) {
  qxcom::Bstr key(name);
  qxcom::Variant v;
  if (FAILED(format->GetAddParam(key.get(), &v))) return false;
  // An integer 1 reads as false too, since the type must be VT_BOOL.
  return v.vt == VT_BOOL && v.boolVal != VARIANT_FALSE;
}

}  // namespace QTReader
