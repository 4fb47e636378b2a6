#pragma once
// The Framekit, Formatdesk and family objects the reader creates, by class identifier. The class
// objects are looked up once per open movie, so that a sample costs no registry look-up.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxcom/com.h"

namespace QTReader {

class FamilyObjects {
 public:
  // A new object of the class asked for interface I; empty when it cannot be made.
  template <class I>
  qxcom::ComPtr<I> Create(REFCLSID clsid) {
    qxcom::ComPtr<I> object;
    if (IClassFactory* factory = Factory(clsid))
      factory->CreateInstance(nullptr, qxcom::IidOf<I>(), object.put_void());
    return object;
  }

 private:
  IClassFactory* Factory(REFCLSID clsid);
  std::vector<std::pair<CLSID, qxcom::ComPtr<IClassFactory>>> factories_;
};

// A new one-dimensional VT_UI1 array (lower bound 0) holding a copy of the bytes; null when it
// cannot be made.
SAFEARRAY* NewByteArray(std::span<const uint8_t> bytes);
// Puts a named integer parameter on a format object.
void PutIntParam(IQXMediaFormat* format, std::u16string_view name, LONG value);
// A named boolean parameter of a format object: true only when present, of type VT_BOOL and true.
bool BoolParam(IQXMediaFormat* format, std::u16string_view name);

}  // namespace QTReader
