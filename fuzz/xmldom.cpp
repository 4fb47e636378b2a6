// The XML layer under the settings XML and the profile file: whatever the text, loading either
// refuses it with a reason or gives a tree whose markup loads again into the same markup; the
// walks over the tree (text, markup, selections) finish on any of it. Where libxml2 is at hand
// it is the oracle: a text that this layer accepts must be well-formed to libxml2 as well.
#include <algorithm>

#include "fuzz_support.h"
#include "qxxmldom/xmldom.h"

#if QXFUZZ_LIBXML2
#include <libxml/parser.h>
#endif

namespace {

// The deepest nesting below node.
size_t DepthOf(pugi::xml_node node) {
  size_t deepest = 0;
  qxxmldom::WalkBelow(node, [&](pugi::xml_node, size_t depth) {
    deepest = std::max(deepest, depth);
    return true;
  });
  return deepest;
}

// Whether the document has a document type declaration, whose content the layer keeps unread.
bool HasDocType(const qxxmldom::Document& doc) {
  for (qxxmldom::Node n = doc.FirstChild(); n; n = n.NextSibling())
    if (n.Type() == qxxmldom::NodeType::DocType) return true;
  return false;
}

// Whether a name is a qualified name of the namespace rules: at most one colon, inside it.
bool IsQName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ||
         (colon > 0 && colon + 1 < name.size() && name.find(':', colon + 1) == std::string_view::npos);
}

// Whether every element and attribute name is a qualified name.
bool AllQNames(pugi::xml_node root) {
  return qxxmldom::WalkBelow(root, [](pugi::xml_node n, size_t) {
    if (n.type() != pugi::node_element) return true;
    if (!IsQName(n.name())) return false;
    for (pugi::xml_attribute a : n.attributes())
      if (!IsQName(a.name())) return false;
    return true;
  });
}

// libxml2's verdict (true: well-formed), or true when libxml2 is not at hand or the two do not
// judge alike by design: libxml2 refuses to nest deeper than its limit, reads the document type
// declaration that the layer keeps as text, and applies the namespace rules to names, which
// the layer does not.
bool Libxml2Accepts(const uint8_t* data, size_t size, const qxxmldom::Document& doc) {
#if QXFUZZ_LIBXML2
  if (HasDocType(doc) || DepthOf(doc.Root().Raw()) > 2000 || !AllQNames(doc.Root().Raw())) return true;
  xmlDocPtr parsed = xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), "input.xml", nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  const bool ok = parsed != nullptr;
  xmlFreeDoc(parsed);
  return ok;
#else
  (void)data, (void)size, (void)doc;
  return true;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if QXFUZZ_LIBXML2
  xmlInitParser();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // The same bytes taken as characters: refused or accepted, never a crash; what is accepted
  // writes markup that loads again.
  {
    qxxmldom::Document text;
    if (text.LoadText(qxfuzz::Text(data, size))) {
      qxxmldom::Document again;
      QXFUZZ_CHECK(again.LoadXml(text.Xml()), "markup of a text loads again");
    } else {
      QXFUZZ_CHECK(!text.Error().empty(), "a refused text says why");
    }
  }
  qxxmldom::Document doc;
  if (!doc.LoadXml(qxfuzz::Text(data, size))) {
    QXFUZZ_CHECK(!doc.Error().empty(), "a refused text says why");
    return 0;
  }
  const qxxmldom::Node root = doc.DocumentElement();
  QXFUZZ_CHECK(Libxml2Accepts(data, size, doc), "a text the layer accepts is well-formed to libxml2");
  QXFUZZ_CHECK(static_cast<bool>(root), "an accepted document has its element");
  (void)root.Text();
  (void)root.SelectNodes("*").Count();
  (void)root.SelectSingleNode("//*[@type]");
  for (size_t i = 0; i < root.AttributeCount(); ++i) (void)root.AttributeValue(i);

  const std::string markup = doc.Xml();
  qxxmldom::Document again;
  QXFUZZ_CHECK(again.LoadXml(markup), "the layer's own markup loads again");
  QXFUZZ_CHECK(again.Xml() == markup, "the layer's markup is a fixed point");
  return 0;
}
