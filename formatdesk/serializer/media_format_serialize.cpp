#include "serializer/media_format_serialize.h"

#include <new>

#include "class_table.h"
#include "settings/settings_xml.h"

namespace formatdesk {
namespace {

// Whether name can stand as an element name: the XML reader takes "<name/>" as one element of
// exactly that name (XML's name characters, beyond ASCII too), and the name holds no character
// that XML cannot carry.
bool IsElementName(std::u16string_view name) {
  if (name.empty() || EscapeXmlText(name) != name) return false;
  const std::string utf8 = qxcom::Utf16ToUtf8(name);
  qxxmldom::Document document;
  if (!document.LoadXml("<" + utf8 + "/>")) return false;
  const qxxmldom::Node element = document.FirstChild();
  return element && element.Name() == utf8;
}

// The text of a string variant, or the empty text.
std::u16string_view TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? qxcom::View(v.bstrVal) : std::u16string_view(); }

}  // namespace

HRESULT CQXMediaFormatSerialize::SaveToXML(IUnknown* pUnknown, BSTR XMLNodeName, BSTR* pXML) {
  if (!pXML) return S_OK;
  *pXML = nullptr;
  // No object, or one that is no format, is S_OK with no text, as callers of the interface
  // expect; kept on purpose.
  if (!pUnknown) return S_OK;
  qxcom::ComPtr<IQXMediaFormat> format;
  if (FAILED(pUnknown->QueryInterface(IID_IQXMediaFormat, format.put_void())) || !format) return S_OK;
  // A name that cannot stand as an element name would give markup nobody can read back.
  const std::u16string_view name = qxcom::View(XMLNodeName);
  if (!IsElementName(name)) return E_INVALIDARG;
  try {
    CXmlTextWriter writer;
    writer.OpenElement(name);
    qxcom::Bstr clsidName(u"CLSID");
    qxcom::Variant clsid;
    format->GetAddParam(clsidName.get(), &clsid);
    writer.WriteTextElement(u"CLSID", EscapeXmlText(TextOf(clsid)));
    qxcom::Bstr settingName(u"XMLSetting");
    qxcom::Variant setting;
    format->GetAddParam(settingName.get(), &setting);
    if (setting.vt == VT_BSTR) writer.AppendRaw(qxcom::View(setting.bstrVal));
    writer.CloseElement(name);
    *pXML = qxcom::AllocBstr(writer.GetText());
  } catch (const std::bad_alloc&) {
  }
  return *pXML ? S_OK : E_OUTOFMEMORY;
}

HRESULT CQXMediaFormatSerialize::LoadFromXML(BSTR XML, IUnknown** ppUnknown) {
  if (!ppUnknown) return S_OK;
  try {
    CXmlDomReader reader;
    reader.LoadXML(qxcom::View(XML));
    const std::string text = qxcom::Utf16ToUtf8(reader.GetChildText(u"CLSID", u""));
    CLSID clsid{};
    if (text.empty() || text.front() != '{' || !qxcom::GuidFromString(text, &clsid)) return S_FALSE;
    // The text comes from outside: only classes of this library's own table are created.
    const qxcom::ClassEntry* entry = FindFormatdeskClass(clsid);
    if (!entry) return S_FALSE;
    qxcom::ComPtr<IQXMediaFormat> format;
    if (FAILED(entry->create(nullptr, IID_IQXMediaFormat, format.put_void())) || !format) return S_FALSE;
    qxcom::Bstr settingName(u"XMLSetting");
    qxcom::Variant markup(reader.GetXML(u"", u""));
    format->SetAddParam(settingName.get(), markup);
    return format->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnknown)) == S_OK ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace formatdesk
