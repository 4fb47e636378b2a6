// The reading side of the settings XML: the DOM reader, typed values from text, byte arrays.
#include <cmath>
#include <limits>

#include "qxbase64/base64.h"
#include "settings/settings_xml.h"

namespace formatdesk {
namespace {

std::string Narrow(std::u16string_view text) { return qxcom::Utf16ToUtf8(text); }
std::u16string Wide(std::string_view text) { return qxcom::Utf8ToUtf16(text); }

// The largest element count of a byte array read back (a LONG, as array sizes are).
constexpr uint64_t kMaxArrayElements = std::numeric_limits<int32_t>::max();

}  // namespace

// ---- CXmlDomReader ----------------------------------------------------------------------------
bool CXmlDomReader::LoadXML(std::u16string_view text) {
  text_.assign(text);
  current_ = qxxmldom::Node();
  if (text.empty()) {
    doc_.Clear();
    return false;
  }
  if (!doc_.LoadXml(Narrow(text))) return false;
  current_ = doc_.FirstChild();
  return true;
}

bool CXmlDomReader::SelectChild(std::u16string_view name) {
  current_ = current_ ? current_.SelectSingleNode(Narrow(name)) : qxxmldom::Node();
  return static_cast<bool>(current_);
}

qxxmldom::Node CXmlDomReader::Target(std::u16string_view childName) const {
  if (!current_ || childName.empty()) return current_;
  return current_.SelectSingleNode(Narrow(childName));
}

std::u16string CXmlDomReader::GetXML(std::u16string_view childName, std::u16string_view def) const {
  const qxxmldom::Node node = Target(childName);
  return node ? Wide(node.Xml()) : std::u16string(def);
}

std::u16string CXmlDomReader::GetChildText(std::u16string_view childName, std::u16string_view def) const {
  const qxxmldom::Node node = Target(childName);
  return node ? Wide(node.Text()) : std::u16string(def);
}

std::u16string GetAttributeText(const qxxmldom::Node& node, std::u16string_view name, std::u16string_view def) {
  const std::optional<std::string> value = node.Attribute(Narrow(name));
  return value ? Wide(*value) : std::u16string(def);
}

// ---- values -----------------------------------------------------------------------------------
bool TextToVariant(std::string_view typeText, std::string_view valueText, VARIANT* out) {
  if (typeText.empty() || valueText.empty() || !out) return false;
  const auto code = static_cast<VARTYPE>(ReadDecimalInt(typeText) & 0xFFFF);
  if (code & (VT_BYREF | VT_VECTOR | VT_ARRAY)) return false;
  // The value carries the plain type only: no flag bits of the text reach a property.
  const auto vt = static_cast<VARTYPE>(code & VT_TYPEMASK);
  VARIANT v;
  VariantInit(&v);
  switch (vt) {
    case VT_I2:
    case VT_UI2:
      v.uiVal = static_cast<uint16_t>(ReadDecimalInt(valueText));
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      v.lVal = ReadDecimalInt(valueText);
      break;
    case VT_R4: {
      const double d = ReadDecimalFraction(valueText);
      // Beyond the float range the value is the infinity of its sign, never undefined.
      constexpr float kInf = std::numeric_limits<float>::infinity();
      v.fltVal = std::isnan(d) || std::fabs(d) <= std::numeric_limits<float>::max() ? static_cast<float>(d)
                 : d > 0                                                             ? kInf
                                                                                     : -kInf;
      break;
    }
    case VT_R8:
      v.dblVal = ReadDecimalFraction(valueText);
      break;
    case VT_DATE:
      v.date = ReadDecimalFraction(valueText);
      break;
    case VT_BSTR:
      v.bstrVal = qxcom::AllocBstr(Wide(valueText));
      if (!v.bstrVal) return false;
      break;
    case VT_BOOL:
      v.boolVal = ReadDecimalInt(valueText) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I1:
    case VT_UI1:
      v.bVal = static_cast<uint8_t>(ReadDecimalInt(valueText));
      break;
    case VT_I8:
    case VT_UI8:
      v.llVal = ReadDecimalInt(valueText);  // the high 32 bits the sign extension
      break;
    default:
      // Empty, null, currency, decimal, interfaces, records and the rest: not carried.
      return false;
  }
  v.vt = vt;
  *out = v;
  return true;
}

SAFEARRAY* ReadByteArray(const qxxmldom::Node& element) {
  const qxxmldom::Node descriptor = element.SelectSingleNode("SADescriptor");
  const int32_t dims = ReadDecimalInt(Narrow(GetAttributeText(descriptor, u"SADims", u"")));
  if (dims <= 0) return nullptr;
  // Each dimension needs its own "Size" element; a count beyond the children cannot be met.
  if (static_cast<size_t>(dims) > descriptor.SelectNodes("*").Count()) return nullptr;
  std::vector<SAFEARRAYBOUND> bounds(static_cast<size_t>(dims));
  // The element count is taken in 64 bits: a product that does not fit 31 bits is refused
  // rather than wrapped.
  uint64_t total = 1;
  for (int32_t d = 0; d < dims; ++d) {
    const qxxmldom::Node size = descriptor.SelectSingleNode("Size" + std::to_string(d));
    const int32_t count = size ? ReadDecimalInt(size.Text()) : 0;
    if (count <= 0) return nullptr;
    total *= static_cast<uint64_t>(count);
    if (total > kMaxArrayElements) return nullptr;
    bounds[static_cast<size_t>(d)] = SAFEARRAYBOUND{static_cast<ULONG>(count), 0};
  }
  // The data must hold exactly as many bytes as the descriptor says, before anything is
  // allocated: a descriptor larger than its data would otherwise cost its whole size in memory
  // and restore zeros that were never stored.
  const std::string text = element.SelectSingleNode("SAData").Text();
  if (qxbase64::DecodedSize(text) != total) return nullptr;
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, static_cast<UINT>(dims), bounds.data());
  if (!array) return nullptr;
  void* data = nullptr;
  bool ok = SUCCEEDED(SafeArrayAccessData(array, &data));
  if (ok) {
    size_t written = 0;
    ok = qxbase64::Decode(text, static_cast<uint8_t*>(data), static_cast<size_t>(total), &written);
    SafeArrayUnaccessData(array);
  }
  if (!ok) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  return array;
}

size_t ReadPropertyList(const CXmlDomReader& reader, std::u16string_view section, XmlUtils::CDispatchPropertyList& list) {
  const qxxmldom::Node current = reader.Current();
  if (!current) return 0;
  const qxxmldom::Node sectionNode = current.SelectSingleNode(Narrow(section));
  if (!sectionNode) return 0;
  for (const qxxmldom::Node& element : sectionNode.SelectNodes("*")) {
    const std::u16string name = Wide(element.BaseName());
    const std::string typeText = element.Attribute("type").value_or(std::string());
    const int32_t code = ReadDecimalInt(typeText);
    qxcom::Variant value;
    if (code & (VT_BYREF | VT_VECTOR)) continue;
    if (code & VT_ARRAY) {
      if ((code & VT_TYPEMASK) != VT_UI1) continue;
      SAFEARRAY* array = ReadByteArray(element);
      if (!array) continue;
      value.vt = VT_ARRAY | VT_UI1;
      value.parray = array;
    } else if (!TextToVariant(typeText, element.Text(), &value)) {
      continue;
    }
    list.Add(name, value);
  }
  return list.size();
}

// ---- one object's settings --------------------------------------------------------------------
std::u16string SaveSettingsXML(IDispatch* object, const std::function<std::u16string()>& writeExtended) {
  CXmlTextWriter writer;
  writer.OpenElement(u"Setting");
  writer.OpenElement(u"StandardSetting");
  XmlUtils::CDispatchPropertyList list;
  list.CollectProperties(object, INVOKE_PROPERTYGET);
  for (const XmlUtils::SDispatchProperty& entry : list) writer.WriteProperty(entry.name, entry.value);
  writer.CloseElement(u"StandardSetting");
  if (writeExtended) writer.AppendRaw(writeExtended());
  writer.CloseElement(u"Setting");

  // A line break between any two adjacent tags.
  const std::u16string& text = writer.GetText();
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == u'>' && i + 1 < text.size() && text[i + 1] == u'<') out += u"\r\n";
  }
  return out;
}

void LoadSettingsXML(IDispatch* object, std::u16string_view text,
                     const std::function<void(std::u16string_view)>& readExtended) {
  CXmlDomReader reader;
  reader.LoadXML(text);
  // Kept on purpose: "Setting" is looked for among the children of the first node, so the bare
  // text SaveSettingsXML gives loads nothing; the serialiser's element around it does.
  reader.SelectChild(u"Setting");
  XmlUtils::CDispatchPropertyList list;
  ReadPropertyList(reader, u"StandardSetting", list);
  list.ApplyProperties(object);
  reader.SelectChild(u"ExtendedSetting");
  const std::u16string extended = reader.GetXML(u"", u"");
  if (readExtended) readExtended(extended);
}

}  // namespace formatdesk
