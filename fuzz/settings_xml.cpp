// The format settings XML as the profile file stores it: Formatdesk's serialiser recreates a
// format object from any text (through the COM runtime, from a registry of the run's own), the
// object saves itself again, and what it saves loads back into an object of the same class.
#include "fuzz_support.h"
#include "qx/formatdesk.h"

namespace {

// The format object the serialiser makes of a text, or null.
qxcom::ComPtr<IUnknown> Load(IQXMediaFormatSerialize* serializer, const qxcom::Bstr& text) {
  qxcom::ComPtr<IUnknown> object;
  serializer->LoadFromXML(text.get(), object.put());
  return object;
}

std::u16string ClassOf(IUnknown* object) {
  qxcom::ComPtr<IQXMediaFormat> format;
  if (!object || FAILED(object->QueryInterface(IID_IQXMediaFormat, format.put_void()))) return {};
  qxcom::Variant clsid;
  format->GetAddParam(qxcom::Bstr(u"CLSID").get(), &clsid);
  return clsid.vt == VT_BSTR ? std::u16string(qxcom::View(clsid.bstrVal)) : std::u16string();
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FORMATDESK_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  qxcom::ComPtr<IQXMediaFormatSerialize> serializer;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer) == S_OK, "the serialiser");

  const qxcom::ComPtr<IUnknown> object = Load(serializer.get(), qxcom::Bstr::FromUtf8(qxfuzz::Text(data, size)));
  if (!object) return 0;
  qxcom::Bstr saved;
  QXFUZZ_CHECK(serializer->SaveToXML(object.get(), qxcom::Bstr(u"format").get(), saved.out()) == S_OK && saved.get(),
               "a loaded format saves");
  const qxcom::ComPtr<IUnknown> again = Load(serializer.get(), saved);
  QXFUZZ_CHECK(again, "what a format saves loads again");
  QXFUZZ_CHECK(ClassOf(again.get()) == ClassOf(object.get()), "it loads as the same class");
  return 0;
}
