#include "serializer/media_format_serialize.h"

#include <array>
#include <new>

#include "class_table.h"
#include "settings/settings_xml.h"

namespace formatdesk {
namespace {

bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0x80;
}
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// Whether name can stand as an element name (characters beyond ASCII are all accepted except
// the surrogates, controls and non-characters that XML cannot carry).
bool IsElementName(std::u16string_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char16_t c : name)
    if (!IsNameChar(c)) return false;
  return EscapeXmlText(name) == name;
}

// The text of a string variant, or the empty text.
std::u16string_view TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? qxcom::View(v.bstrVal) : std::u16string_view(); }

struct NamedId {
  std::u16string_view name;
  DISPID id;
};
constexpr NamedId kNames[] = {
    {u"pUnknown", 0}, {u"XMLNodeName", 1}, {u"pXML", 2},      {u"SaveToXML", 190001},
    {u"XML", 0},      {u"ppUnknown", 1},   {u"LoadFromXML", 190002},
};

bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

HRESULT CQXMediaFormatSerialize::SaveToXML(IUnknown* pUnknown, BSTR XMLNodeName, BSTR* pXML) {
  if (!pXML) return S_OK;
  *pXML = nullptr;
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

// ---- automation ---------------------------------------------------------------------------------
HRESULT CQXMediaFormatSerialize::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CQXMediaFormatSerialize::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *info = qxcom::TypeInfoFor(qxcom::InterfaceTraits<IQXMediaFormatSerialize>::Table());
  (*info)->AddRef();
  return S_OK;
}

HRESULT CQXMediaFormatSerialize::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (count && (!names || !ids)) return E_POINTER;
  for (UINT i = 0; i < count; ++i) {
    const std::u16string_view name = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
    const NamedId* found = nullptr;
    for (const NamedId& n : kNames)
      if (SameNameNoCase(n.name, name)) {
        found = &n;
        break;
      }
    if (!found) {
      for (UINT k = i; k < count; ++k) ids[k] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[i] = found->id;
  }
  return S_OK;
}

HRESULT CQXMediaFormatSerialize::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO* excep, UINT* argErr) {
  if (!params) return DISP_E_BADVARTYPE;
  if (params->cArgs > 3) return DISP_E_BADPARAMCOUNT;
  if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  if (result) VariantInit(result);

  // Arguments in declaration order: named ones by their identifiers, the others by position
  // (automation passes the last argument first).
  std::array<VARIANT*, 3> args{};
  const UINT count = params->cArgs;
  for (UINT i = 0; i < params->cNamedArgs; ++i) {
    const DISPID slot = params->rgdispidNamedArgs[i];
    if (slot < 0 || static_cast<UINT>(slot) >= count || args[static_cast<size_t>(slot)]) {
      if (argErr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
    args[static_cast<size_t>(slot)] = &params->rgvarg[i];
  }
  size_t next = 0;
  for (UINT k = params->cArgs; k-- > params->cNamedArgs;) {
    while (args[next]) ++next;
    args[next] = &params->rgvarg[k];
  }

  HRESULT hr;
  if (id == 190001) {
    if (count != 2) return DISP_E_BADPARAMCOUNT;
    qxcom::Variant object, name;
    if (FAILED(VariantChangeType(&object, args[0], 0, VT_UNKNOWN))) {
      if (argErr) *argErr = 1;
      return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(VariantChangeType(&name, args[1], 0, VT_BSTR))) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    BSTR xml = nullptr;
    hr = SaveToXML(object.punkVal, name.bstrVal, &xml);
    if (result) {
      result->vt = VT_BSTR;
      result->bstrVal = xml;
    } else {
      SysFreeString(xml);
    }
  } else if (id == 190002) {
    if (count != 1) return DISP_E_BADPARAMCOUNT;
    qxcom::Variant text;
    if (FAILED(VariantChangeType(&text, args[0], 0, VT_BSTR))) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    IUnknown* loaded = nullptr;
    hr = LoadFromXML(text.bstrVal, &loaded);
    if (result) {
      result->vt = VT_UNKNOWN;
      result->punkVal = loaded;
    } else if (loaded) {
      loaded->Release();
    }
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (FAILED(hr) && excep) {
    // No error information is kept by the runtime: the block carries the code alone.
    *excep = EXCEPINFO{};
    excep->scode = hr;
  }
  return hr;
}

}  // namespace formatdesk
