#pragma once
// CQXMediaFormatImpl: what every format class shares. It holds MediaType, implements
// IQXMediaFormat at base level with the named parameters "XMLSetting" and "CLSID", and gives
// each class its settings XML with the two hooks of the class's own part.
//
// Derived is the concrete class (with kClsid and kName), Interface its default dual interface.
// The levels above (video, audio, each codec) override the members they extend and call the
// level below for the rest.
#include <new>
#include <string>

#include "qx/formatdesk.h"
#include "settings/settings_xml.h"

namespace formatdesk {

template <class Derived, class Interface>
class CQXMediaFormatImpl : public qxcom::ComClass<Derived, qxcom::Dual<Interface>> {
 public:
  HRESULT get_MediaType(LONG* value) override {
    if (!value) return E_POINTER;
    *value = mediaType_;
    return S_OK;
  }

  // A new object of the class with its defaults; the levels above copy their settings into it.
  // Kept on purpose: S_OK also when no object could be made (callers test the pointer), as every
  // level's CreateDuplicate and SetPropertiesByFormat report success whatever they copied.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    *result = nullptr;
    // Created in-process from this library's own class: the same code as through the registry.
    qxcom::CreateComObject<Derived>(nullptr, IID_IQXMediaFormat, reinterpret_cast<void**>(result));
    return S_OK;
  }

  HRESULT SetDefaultProperties() override { return S_OK; }

  // Takes the settings of another format object, each level what it knows (CopyPropertiesFrom).
  // The object itself as the source changes nothing: the copy steps empty a value before they
  // read the source's, which would lose the object's own extra data, zones or buffer.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) final {
    if (IsThisObject(source)) return S_OK;
    return CopyPropertiesFrom(source);
  }

  HRESULT SetAddParam(BSTR name, VARIANT value) override {
    if (qxcom::View(name) == u"XMLSetting") {
      // Only a string carries settings text; anything else is refused and changes nothing.
      if (value.vt != VT_BSTR) return E_INVALIDARG;
      try {
        LoadSettingsXML(qxcom::View(value.bstrVal));
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    // Kept on purpose: S_OK whatever the settings text held, and for names no level knows
    // (callers set names of other classes on any format object).
    return S_OK;
  }

  HRESULT GetAddParam(BSTR name, VARIANT* value) override {
    const std::u16string_view n = qxcom::View(name);
    if (n == u"XMLSetting") {
      if (!value) return E_POINTER;
      BSTR text = nullptr;
      try {
        text = qxcom::AllocBstr(SaveSettingsXML());
      } catch (const std::bad_alloc&) {
      }
      if (!text) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    if (n == u"CLSID") {
      if (!value) return E_POINTER;
      BSTR text = nullptr;
      try {
        text = qxcom::AllocBstrUtf8(qxcom::GuidToString(Derived::kClsid));
      } catch (const std::bad_alloc&) {
      }
      if (!text) return S_FALSE;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    return S_OK;
  }

  // The levels' part of SetPropertiesByFormat, for a source other than this object. The base
  // copies nothing.
  virtual HRESULT CopyPropertiesFrom(IQXMediaFormat*) { return S_OK; }

  // The class's own part of its settings XML, inserted after "StandardSetting". The default
  // is an empty "ExtendedSetting" element.
  virtual HRESULT WriteExtendedSetting(std::u16string* text) {
    if (!text) return E_POINTER;
    *text = u"<ExtendedSetting></ExtendedSetting>";
    return S_OK;
  }
  // Receives the markup of the stored "ExtendedSetting" element, or the empty text when there
  // is none. The default only parses it.
  virtual HRESULT ReadExtendedSetting(std::u16string_view text) {
    CXmlDomReader reader;
    reader.LoadXML(text);
    return S_OK;
  }

  // The settings XML of this object, as "XMLSetting" hands it out and takes it.
  std::u16string SaveSettingsXML() {
    return formatdesk::SaveSettingsXML(OwnDispatch(), [this] {
      std::u16string text;
      WriteExtendedSetting(&text);
      return text;
    });
  }
  void LoadSettingsXML(std::u16string_view text) {
    formatdesk::LoadSettingsXML(OwnDispatch(), text, [this](std::u16string_view extended) { ReadExtendedSetting(extended); });
  }

 protected:
  CQXMediaFormatImpl() = default;

  void SetMediaType(LONG code) { mediaType_ = code; }

  // The object's own automation interface, which its type information and puts go through
  // (also when it is aggregated).
  IDispatch* OwnDispatch() { return static_cast<IDispatch*>(static_cast<Interface*>(this)); }

  // Whether object is this one (also when this one is part of an aggregate).
  bool IsThisObject(IUnknown* object) {
    if (!object) return false;
    qxcom::ComPtr<IUnknown> own, other;
    OwnDispatch()->QueryInterface(IID_IUnknown, own.put_void());
    object->QueryInterface(IID_IUnknown, other.put_void());
    return own && own.get() == other.get();
  }

  // The interface I of another format object, or null.
  template <class I>
  static qxcom::ComPtr<I> FormatAs(IUnknown* object) {
    qxcom::ComPtr<I> typed;
    if (object) object->QueryInterface(qxcom::IidOf<I>(), typed.put_void());
    return typed;
  }

 private:
  LONG mediaType_ = 0;
};

}  // namespace formatdesk

// The coclass of an implementation template: its class identifier and name.
#define QX_FORMAT_COCLASS(NAME, IMPL, IFACE)                     \
  class NAME : public IMPL<NAME, IFACE> {                        \
   public:                                                       \
    static constexpr const CLSID& kClsid = CLSID_##NAME;         \
    static constexpr const char16_t* kName = u"" #NAME;          \
  }
