#pragma once
// The format settings XML: every readable property of a format object written as one typed
// element, found through the object's automation type information, and put back by name.
//
//   <Setting><StandardSetting><Name type="VT">value</Name>...</StandardSetting>
//   (the class's extended part, by default <ExtendedSetting></ExtendedSetting>)</Setting>
//
// with CR LF between any two adjacent tags. Numbers are written and read in the same form
// whatever the process locale.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qxcom/com.h"
#include "qxxmldom/xmldom.h"

namespace formatdesk {

// ---- numbers as text -------------------------------------------------------------------------
// A decimal integer: leading white space and a sign allowed, reading stops at the first other
// character, no digits give 0, a number beyond the 32-bit range gives the nearest limit.
int32_t ReadDecimalInt(std::string_view text);
// A decimal fraction in the C form ("1.5", "-2e3", "inf"); no number gives 0.
double ReadDecimalFraction(std::string_view text);
// printf's "%f": six decimals, point as separator.
std::u16string FormatFixed6(double value);
// A 32-bit number in radix 2..36; radix 10 signed, any other radix the unsigned bits.
std::u16string FormatInt(int32_t value, int radix = 10);

// A string's text as element content: "&", "<" and ">" become entity references and a carriage
// return a character reference (a reader would read a raw one as a line feed); characters
// that XML cannot carry at all (controls other than tab, LF and CR, unpaired surrogates,
// U+FFFE and U+FFFF) become U+FFFD, so that the document always stays readable.
std::u16string EscapeXmlText(std::u16string_view text);

// ---- the writer -----------------------------------------------------------------------------
class CXmlTextWriter {
 public:
  // "<" and the name; then ">" unless attributes follow.
  void OpenElement(std::u16string_view name, bool attributesFollow = false);
  // A space, the name, "=", then the quoted prefix, number and suffix.
  void WriteAttribute(std::u16string_view name, int32_t number, int radix = 10, std::u16string_view prefix = {},
                      std::u16string_view suffix = {});
  // endOfStartTag: ">" (or " />" for an empty element); otherwise the end tag.
  void CloseElement(std::u16string_view name, bool endOfStartTag = false, bool empty = false);
  // Start tag, the text unchanged, end tag; "<name/>" for an empty text.
  void WriteTextElement(std::u16string_view name, std::u16string_view text);
  void WriteIntElement(std::u16string_view name, int32_t number, int radix = 10, std::u16string_view prefix = {},
                       std::u16string_view suffix = {});
  void AppendRaw(std::u16string_view text) { text_.append(text); }
  const std::u16string& GetText() const { return text_; }

  // One property element: its "type" attribute and its value in text form (byte arrays in
  // the SADescriptor / SAData form). By-reference and vector values, and arrays of anything
  // but bytes, write nothing.
  void WriteProperty(std::u16string_view name, const VARIANT& value);
  // The SADescriptor and SAData elements of a byte array; nothing for a null array, one
  // without dimensions or one without elements.
  void WriteByteArray(SAFEARRAY* array);

 private:
  std::u16string text_;
};

// The text of a scalar value as the settings XML writes it (unescaped); empty for types the
// XML does not carry.
std::u16string VariantToText(const VARIANT& value);

// ---- the property list ------------------------------------------------------------------------
namespace XmlUtils {

struct SDispatchProperty {
  std::u16string name;
  qxcom::Variant value;
};

class CDispatchPropertyList {
 public:
  // Adds one entry per member without parameters of the requested invocation kind, in the
  // order of the object's type information, with the value read through IDispatch (empty
  // when the call fails). False when there is no object or no type information.
  bool CollectProperties(IDispatch* object, INVOKEKIND kind);
  // Puts every entry back through IDispatch by name (letter case ignored); entries without a
  // matching property or whose put fails change nothing. False without an object.
  bool ApplyProperties(IDispatch* object) const;

  void Add(std::u16string name, const VARIANT& value);
  size_t size() const { return entries_.size(); }
  const SDispatchProperty& operator[](size_t i) const { return entries_[i]; }
  std::vector<SDispatchProperty>::const_iterator begin() const { return entries_.begin(); }
  std::vector<SDispatchProperty>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<SDispatchProperty> entries_;
};

}  // namespace XmlUtils

// ---- the reader -------------------------------------------------------------------------------
class CXmlDomReader {
 public:
  // Parses text; the current node becomes the document's first node (which may be a comment
  // or declaration). False, and no current node, for an empty or malformed text.
  bool LoadXML(std::u16string_view text);
  // Moves to the current node's child element of that name; without one there is no current
  // node any more.
  bool SelectChild(std::u16string_view name);
  // The markup (GetXML) or the text (GetChildText) of the current node (empty child name) or
  // of its named child element; def when there is none.
  std::u16string GetXML(std::u16string_view childName, std::u16string_view def) const;
  std::u16string GetChildText(std::u16string_view childName, std::u16string_view def) const;

  qxxmldom::Node Current() const { return current_; }
  const std::string& Error() const { return doc_.Error(); }

 private:
  qxxmldom::Node Target(std::u16string_view childName) const;
  std::u16string text_;  // the last text loaded
  qxxmldom::Document doc_;
  qxxmldom::Node current_;
};

std::u16string GetAttributeText(const qxxmldom::Node& node, std::u16string_view name, std::u16string_view def);
// Reads the child elements of the current node's section element into list; the entry count.
size_t ReadPropertyList(const CXmlDomReader& reader, std::u16string_view section, XmlUtils::CDispatchPropertyList& list);
// A one-byte-element array from an element's SADescriptor and SAData; null for a broken form,
// a shape whose element count is 0 or does not fit 31 bits, or data of another byte count than
// the shape holds (checked before the array is allocated).
SAFEARRAY* ReadByteArray(const qxxmldom::Node& element);
// A scalar value from its type code and text; false for an empty text or a type the XML does
// not carry (out is then untouched).
bool TextToVariant(std::string_view typeText, std::string_view valueText, VARIANT* out);

// ---- one object's settings --------------------------------------------------------------------
// The object's settings XML; writeExtended supplies its extended part.
std::u16string SaveSettingsXML(IDispatch* object, const std::function<std::u16string()>& writeExtended);
// Puts the properties of text's "StandardSetting" back and hands the markup of its
// "ExtendedSetting" (or the empty text) to readExtended. "Setting" is looked for among the
// children of the text's first node.
void LoadSettingsXML(IDispatch* object, std::u16string_view text,
                     const std::function<void(std::u16string_view)>& readExtended);

}  // namespace formatdesk
