#include "qxxmldom/xmldom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qxxmldom {
namespace {

// Parse options of both passes; the check pass leaves references unexpanded so that each can
// be verified. Fragment mode keeps text outside the document element visible to the checks.
constexpr unsigned kParseBase = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol |
                                pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                                pugi::parse_doctype | pugi::parse_fragment;
constexpr unsigned kOutput = pugi::format_raw | pugi::format_no_declaration;

// Collects the markup. A carriage return can reach the markup raw only from text (attribute
// values are escaped by the printer, and the other nodes cannot hold one), and a reader would
// turn it into a line feed: it is written as a character reference, so that it reads back.
class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  void write(const void* data, size_t size) override {
    const std::string_view chunk(static_cast<const char*>(data), size);
    for (size_t from = 0; from < chunk.size();) {
      const size_t cr = chunk.find('\r', from);
      out_->append(chunk.substr(from, cr - from));
      if (cr == std::string_view::npos) break;
      out_->append("&#13;");
      from = cr + 1;
    }
  }

 private:
  std::string* out_;
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsXmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at s[i]; false for a malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view s, size_t* i, uint32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[*i]);
  int extra;
  uint32_t v;
  if (b0 < 0x80) {
    *cp = b0;
    ++*i;
    return true;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    v = b0 & 0x07;
  } else {
    return false;
  }
  if (s.size() - *i <= static_cast<size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[*i + k]);
    if ((b & 0xC0) != 0x80) return false;
    v = (v << 6) | (b & 0x3F);
  }
  if ((extra == 2 && v < 0x800) || (extra == 3 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
    return false;
  *cp = v;
  *i += static_cast<size_t>(extra) + 1;
  return true;
}

// Whether text is valid UTF-8 made of characters XML allows.
bool IsXmlText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    if (!NextCodePoint(text, &i, &cp) || !IsXmlChar(cp)) return false;
  }
  return true;
}

// The name characters of XML 1.0 (fifth edition).
bool IsNameStart(uint32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool IsNameChar(uint32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}
// An XML name: UTF-8, a name start character, then name characters.
bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size();) {
    const bool first = i == 0;
    uint32_t cp;
    if (!NextCodePoint(name, &i, &cp) || !(first ? IsNameStart(cp) : IsNameChar(cp))) return false;
  }
  return true;
}

// Checks the references of an unexpanded value: the five predefined entities and character
// references of allowed characters. Returns an empty text when all is well.
std::string CheckReferences(std::string_view value) {
  for (size_t i = value.find('&'); i != std::string_view::npos; i = value.find('&', i + 1)) {
    const size_t end = value.find(';', i);
    if (end == std::string_view::npos) return "'&' without a reference";
    const std::string_view ref = value.substr(i + 1, end - i - 1);
    if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") continue;
    if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0'
                : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (d < 0) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (ok && IsXmlChar(cp)) continue;
      return "character reference '&" + std::string(ref) + ";' to a character XML does not allow";
    }
    return "undefined entity '&" + std::string(ref) + ";'";
  }
  return {};
}

std::string Position(const void* data, size_t size, ptrdiff_t offset) {
  if (offset < 0) return "";
  const char* text = static_cast<const char*>(data);
  const size_t end = std::min(size, static_cast<size_t>(offset));
  size_t line = 1, column = 1;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// Whether the text began with a byte order mark (which the parser keeps in front of the first
// node, converted to UTF-8).
bool StartsWithByteOrderMark(const void* data, size_t size) {
  const auto* b = static_cast<const unsigned char*>(data);
  return (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ||
         (size >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) ||
         (size >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF);
}

// XML's EncName: a letter, then letters, digits, '.', '_' and '-'.
bool IsEncodingName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Checks the check pass's tree node by node, in document order and without recursion, so that
// the depth of a document costs no stack; the first problem found, or an empty text.
struct Checker {
  const void* data;
  size_t size;
  pugi::xml_encoding encoding;  // what the parser read the text as
  bool unicodeText;              // text handed over as UTF-8, whatever its declaration names
  std::string problem;

  bool Fail(pugi::xml_node at, const std::string& what) {
    problem = Position(data, size, at.offset_debug()) + what;
    return false;
  }

  bool Value(pugi::xml_node at, std::string_view value, bool references, bool attribute) {
    if (!IsXmlText(value)) return Fail(at, "a character that XML does not allow, or text that is not UTF-8");
    if (attribute && value.find('<') != std::string_view::npos) return Fail(at, "'<' in an attribute value");
    if (references) {
      std::string bad = CheckReferences(value);
      if (!bad.empty()) return Fail(at, bad);
    }
    return true;
  }

  // One node by itself, without its children.
  bool Node(pugi::xml_node node) {
    switch (node.type()) {
      case pugi::node_element: {
        if (!IsXmlName(node.name())) return Fail(node, "an element name that is no XML name, or not UTF-8");
        std::unordered_set<std::string_view> names;
        for (pugi::xml_attribute a : node.attributes()) {
          if (!IsXmlName(a.name())) return Fail(node, "an attribute name that is no XML name, or not UTF-8");
          if (!names.insert(a.name()).second)
            return Fail(node, "attribute '" + std::string(a.name()) + "' given twice");
          if (!Value(node, a.value(), true, true)) return false;
        }
        return true;
      }
      case pugi::node_pcdata:
        if (std::string_view(node.value()).find("]]>") != std::string_view::npos)
          return Fail(node, "']]>' in text");
        return Value(node, node.value(), true, false);
      case pugi::node_comment: {
        const std::string_view text = node.value();
        if (text.find("--") != std::string_view::npos || text.ends_with('-'))
          return Fail(node, "'--' in a comment");
        return Value(node, text, false, false);
      }
      case pugi::node_pi:
        if (!IsXmlName(node.name()))
          return Fail(node, "a processing instruction whose target is no XML name, or not UTF-8");
        return Value(node, node.value(), false, false);
      case pugi::node_cdata:
      case pugi::node_doctype:  // kept as text: its content is not read
        return Value(node, node.value(), false, false);
      default:
        return true;
    }
  }

  // The XML declaration's pseudo-attributes: version "1.n", then optionally an encoding the
  // text was read in, then optionally standalone "yes" or "no", nothing else.
  bool Declaration(pugi::xml_node node) {
    // The parser takes "<?XmL" for a declaration too; only "<?xml" is one, the other cases
    // are reserved.
    if (std::string_view(node.name()) != "xml") return Fail(node, "a reserved processing instruction target");
    pugi::xml_attribute a = node.first_attribute();
    const std::string_view version = a ? a.value() : "";
    const bool versionOk = a && std::string_view(a.name()) == "version" && version.size() > 2 &&
                           version.starts_with("1.") &&
                           version.find_first_not_of("0123456789", 2) == std::string_view::npos;
    if (!versionOk) return Fail(node, "an XML declaration without a version \"1.n\" first");
    a = a.next_attribute();
    if (a && std::string_view(a.name()) == "encoding") {
      std::string name = a.value();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Text handed over as characters was never encoded: the declared name is only a label.
      const bool label = unicodeText && IsEncodingName(a.value());
      const bool read = label || ((name == "utf-8" || name == "utf8") && encoding == pugi::encoding_utf8) ||
                        ((name == "iso-8859-1" || name == "latin1") && encoding == pugi::encoding_latin1) ||
                        (name == "utf-16" && (encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be));
      if (!read)
        return Fail(node, "the declared encoding '" + std::string(a.value()) +
                              "', which is not how the text is written or not one this layer reads (UTF-8, "
                              "UTF-16, ISO-8859-1)");
      a = a.next_attribute();
    }
    if (a && std::string_view(a.name()) == "standalone") {
      if (std::string_view(a.value()) != "yes" && std::string_view(a.value()) != "no")
        return Fail(node, "standalone in the XML declaration is neither \"yes\" nor \"no\"");
      a = a.next_attribute();
    }
    if (a) return Fail(node, "'" + std::string(a.name()) + "' in the XML declaration, where it does not belong");
    return true;
  }

  // What may stand at the document's own level, and in which order: the XML declaration only at
  // the very start, one document type declaration before the document element, one document
  // element, no text.
  bool TopLevel(const pugi::xml_document& doc) {
    int elements = 0, doctypes = 0;
    for (pugi::xml_node child : doc.children()) {
      switch (child.type()) {
        case pugi::node_element:
          if (++elements > 1) return Fail(child, "more than one document element");
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
          return Fail(child, "text outside the document element");
        case pugi::node_declaration: {
          // The parser reports the declaration's name, two bytes in (three more behind a mark).
          const ptrdiff_t at = child.offset_debug();
          const bool first = child == doc.first_child() && (at == 2 || (at == 5 && StartsWithByteOrderMark(data, size)));
          if (!first) return Fail(child, "an XML declaration that is not at the start of the document");
          if (!Declaration(child)) return false;
          break;
        }
        case pugi::node_doctype:
          if (++doctypes > 1) return Fail(child, "more than one document type declaration");
          if (elements > 0) return Fail(child, "a document type declaration after the document element");
          break;
        default:
          break;
      }
    }
    if (elements == 0) {
      problem = "no document element";
      return false;
    }
    return true;
  }

  bool Document(const pugi::xml_document& doc) {
    return TopLevel(doc) && WalkBelow(doc, [&](pugi::xml_node node, size_t) { return Node(node); });
  }
};

// The parser drops text of white space alone only as it is written; text that becomes white
// space alone through character references ("&#10;") goes as well, so that the tree's own
// markup reads back into the same tree.
void DropWhiteSpaceText(pugi::xml_node root) {
  std::vector<pugi::xml_node> drop;
  WalkBelow(root, [&](pugi::xml_node n, size_t) {
    const std::string_view text = n.value();
    if (n.type() == pugi::node_pcdata && std::all_of(text.begin(), text.end(), IsXmlSpace)) drop.push_back(n);
    return true;
  });
  for (pugi::xml_node n : drop) n.parent().remove_child(n);
}

}  // namespace

// ---- Node ------------------------------------------------------------------------------------
NodeType Node::Type() const {
  switch (node_.type()) {
    case pugi::node_document: return NodeType::Document;
    case pugi::node_element: return NodeType::Element;
    case pugi::node_pcdata: return NodeType::Text;
    case pugi::node_cdata: return NodeType::CData;
    case pugi::node_comment: return NodeType::Comment;
    case pugi::node_pi: return NodeType::ProcessingInstruction;
    case pugi::node_declaration: return NodeType::Declaration;
    case pugi::node_doctype: return NodeType::DocType;
    default: return NodeType::None;
  }
}

std::string Node::Name() const { return node_.name(); }

std::string Node::BaseName() const {
  std::string_view name = node_.name();
  const size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

Node Node::Parent() const { return Node(node_.parent()); }
Node Node::FirstChild() const { return Node(node_.first_child()); }
Node Node::NextSibling() const { return Node(node_.next_sibling()); }
Node Node::PreviousSibling() const { return Node(node_.previous_sibling()); }

size_t Node::ChildCount() const {
  size_t n = 0;
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling()) ++n;
  return n;
}

Node Node::Child(size_t index) const {
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling())
    if (index-- == 0) return Node(child);
  return Node();
}

namespace {
// A plain name or "*": child elements selected without compiling an expression.
bool IsChildStep(std::string_view expression) { return expression == "*" || IsXmlName(expression); }
bool StepMatches(pugi::xml_node child, std::string_view expression) {
  return child.type() == pugi::node_element && (expression == "*" || expression == child.name());
}
}  // namespace

Node Node::SelectSingleNode(std::string_view expression) const {
  if (!node_) return Node();
  if (IsChildStep(expression)) {
    for (pugi::xml_node child : node_.children())
      if (StepMatches(child, expression)) return Node(child);
    return Node();
  }
  try {
    const pugi::xpath_query query(std::string(expression).c_str());
    return Node(node_.select_node(query).node());
  } catch (const pugi::xpath_exception&) {
  } catch (const std::bad_alloc&) {
  }
  return Node();
}

NodeList Node::SelectNodes(std::string_view expression) const {
  NodeList list;
  if (!node_) return list;
  if (IsChildStep(expression)) {
    for (pugi::xml_node child : node_.children())
      if (StepMatches(child, expression)) list.nodes_.push_back(Node(child));
    return list;
  }
  try {
    const pugi::xpath_query query(std::string(expression).c_str());
    for (const pugi::xpath_node& found : node_.select_nodes(query))
      if (found.node()) list.nodes_.push_back(Node(found.node()));
  } catch (const pugi::xpath_exception&) {
    list.nodes_.clear();
  } catch (const std::bad_alloc&) {
    list.nodes_.clear();
  }
  return list;
}

std::string Node::Text() const {
  std::string text;
  struct Collect : pugi::xml_tree_walker {
    std::string* out;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out->append(n.value());
      return true;
    }
  } walker;
  walker.out = &text;
  if (node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata) text = node_.value();
  else if (pugi::xml_node n = node_) n.traverse(walker);
  size_t b = 0, e = text.size();
  while (b < e && IsXmlSpace(text[b])) ++b;
  while (e > b && IsXmlSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool Node::SetText(std::string_view text) {
  if (node_.type() != pugi::node_element || !IsXmlText(text)) return false;
  while (node_.first_child()) node_.remove_child(node_.first_child());
  if (text.empty()) return true;
  return node_.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

std::string Node::Xml() const {
  std::string out;
  StringWriter writer(&out);
  if (node_.type() == pugi::node_document) {
    for (pugi::xml_node child : node_.children()) child.print(writer, "", kOutput, pugi::encoding_utf8);
  } else if (node_) {
    node_.print(writer, "", kOutput, pugi::encoding_utf8);
  }
  return out;
}

std::optional<std::string> Node::Attribute(std::string_view name) const {
  if (node_.type() != pugi::node_element) return std::nullopt;
  for (pugi::xml_attribute a : node_.attributes())
    if (name == a.name()) return std::string(a.value());
  return std::nullopt;
}

size_t Node::AttributeCount() const {
  size_t n = 0;
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) ++n;
  return n;
}

std::string Node::AttributeName(size_t index) const {
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute())
    if (index-- == 0) return a.name();
  return {};
}

std::string Node::AttributeValue(size_t index) const {
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute())
    if (index-- == 0) return a.value();
  return {};
}

bool Node::SetAttribute(std::string_view name, std::string_view value) {
  if (node_.type() != pugi::node_element || !IsXmlName(name) || !IsXmlText(value)) return false;
  const std::string key(name);
  pugi::xml_attribute a = node_.attribute(key.c_str());
  if (!a) a = node_.append_attribute(key.c_str());
  return a && a.set_value(std::string(value).c_str());
}

bool Node::RemoveAttribute(std::string_view name) {
  if (node_.type() != pugi::node_element) return false;
  return node_.remove_attribute(std::string(name).c_str());
}

void Node::RemoveAllAttributes() {
  if (node_.type() == pugi::node_element) node_.remove_attributes();
}

Node Node::AppendElement(std::string_view name) {
  if (!IsXmlName(name)) return Node();
  pugi::xml_node child = node_.append_child(pugi::node_element);
  if (!child) return Node();
  child.set_name(std::string(name).c_str());
  return Node(child);
}

Node Node::AppendText(std::string_view text) {
  if (node_.type() != pugi::node_element || !IsXmlText(text)) return Node();
  pugi::xml_node child = node_.append_child(pugi::node_pcdata);
  if (!child) return Node();
  child.set_value(std::string(text).c_str());
  return Node(child);
}

Node Node::AppendCopy(const Node& other) {
  if (!node_ || !other.node_ || other.node_.type() == pugi::node_document) return Node();
  return Node(node_.append_copy(other.node_));
}

bool Node::RemoveChild(const Node& child) {
  if (!node_ || !child.node_ || child.node_.parent() != node_) return false;
  return node_.remove_child(child.node_);
}

// ---- Document --------------------------------------------------------------------------------
bool Document::Parse(const void* data, size_t size, bool unicodeText) {
  doc_.reset();
  error_.clear();
  const pugi::xml_encoding read = unicodeText ? pugi::encoding_utf8 : pugi::encoding_auto;
  // First pass: the checks on the unexpanded tree.
  {
    pugi::xml_document check;
    const pugi::xml_parse_result r = check.load_buffer(data, size, kParseBase, read);
    if (!r) {
      error_ = Position(data, size, r.offset) + r.description();
      return false;
    }
    Checker checker{data, size, r.encoding, unicodeText, {}};
    if (!checker.Document(check)) {
      error_ = checker.problem;
      return false;
    }
  }
  const pugi::xml_parse_result r =
      doc_.load_buffer(data, size, kParseBase | pugi::parse_escapes, read);
  if (!r) {
    doc_.reset();
    error_ = Position(data, size, r.offset) + r.description();
    return false;
  }
  DropWhiteSpaceText(doc_);
  // The tree now holds UTF-8, and its markup and saved files are UTF-8: a declaration that named
  // the encoding the text was read in would mislabel them, and the next load would misread every
  // character beyond ASCII.
  for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_declaration)
      if (pugi::xml_attribute encoding = n.attribute("encoding")) encoding.set_value("UTF-8");
  return true;
}

bool Document::LoadXml(std::string_view text) { return Parse(text.data(), text.size(), false); }

bool Document::LoadText(std::string_view utf8) { return Parse(utf8.data(), utf8.size(), true); }

bool Document::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    doc_.reset();
    error_ = "cannot open " + path;
    return false;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    doc_.reset();
    error_ = "cannot read " + path;
    return false;
  }
  return Parse(data.data(), data.size(), false);
}

std::string Document::Xml() const { return Root().Xml(); }

bool Document::Save(const std::string& path) const {
  const std::string text = Xml();
  // A new file gets the mode of any saved file (0666 less the umask); a replaced one keeps its
  // own.
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = (fsync(fd) == 0) && ok;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int reason = errno;  // the caller may tell the user why
    unlink(temp.c_str());
    errno = reason;
  }
  return ok;
}

void Document::Clear() {
  doc_.reset();
  error_.clear();
}

Node Document::DocumentElement() const { return Node(doc_.document_element()); }

Node Document::AppendProcessingInstruction(std::string_view target, std::string_view data) {
  // A processing instruction cannot carry a carriage return: a reader turns it into a line feed.
  if (!IsXmlName(target) || !IsXmlText(data) || data.find("?>") != std::string_view::npos ||
      data.find('\r') != std::string_view::npos)
    return Node();
  pugi::xml_node pi = doc_.append_child(pugi::node_pi);
  if (!pi) return Node();
  pi.set_name(std::string(target).c_str());
  pi.set_value(std::string(data).c_str());
  return Node(pi);
}

}  // namespace qxxmldom
