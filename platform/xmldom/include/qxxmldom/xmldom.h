#pragma once
// A small XML DOM on pugixml: documents loaded from text or files, nodes, node lists and
// selections, the node's text and markup, attributes, building and saving.
//
// Texts are UTF-8. A Document owns its tree; Node and NodeList are light handles into it that
// stay valid while the document lives and the nodes are not removed. An empty Node (one that
// refers to nothing) answers every call with the empty result: false, 0, an empty string or
// another empty Node.
//
// Loading refuses a text that is not well-formed: besides what the parser itself finds, a
// document needs exactly one document element and no text outside it; the XML declaration only
// at its very start, with version "1.n", an encoding the text is really written in of UTF-8,
// UTF-16 and ISO-8859-1, and standalone "yes" or "no"; at most one document type declaration,
// before the document element (kept as text: its internal subset is not read); element and
// attribute names and processing instruction targets that are XML names; attribute names
// unique per element; no "]]>" in text and no "--" in a comment; every character one XML 1.0
// allows; every reference one of the five predefined entities or a character reference.
// Error() says what and where. Loading and the other walks over the tree keep no stack per
// level, so a deeply nested document costs memory, never the stack. White-space-only text
// between tags is not kept (also when it is written as character references); comments,
// processing instructions and the XML declaration are kept as nodes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qxxmldom {

// Visits every node below root (root itself not), in document order and without recursion, so
// that any depth costs no stack: visit(node, depth) with depth 1 for root's children; a visit
// that returns false ends the walk, and WalkBelow then returns false.
template <class Visit>
bool WalkBelow(pugi::xml_node root, Visit&& visit) {
  size_t depth = 1;
  for (pugi::xml_node n = root.first_child(); n;) {
    if (!visit(n, depth)) return false;
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n != root && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n == root) break;
    n = n.next_sibling();
  }
  return true;
}

enum class NodeType {
  None,
  Document,
  Element,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  Declaration,
  DocType,
};

class NodeList;

class Node {
 public:
  Node() = default;
  explicit operator bool() const { return !node_.empty(); }
  friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

  NodeType Type() const;
  // The qualified name ("p:name") of an element or a processing instruction's target.
  std::string Name() const;
  // The name without its namespace prefix.
  std::string BaseName() const;

  Node Parent() const;
  Node FirstChild() const;  // of any type
  Node NextSibling() const;
  Node PreviousSibling() const;
  size_t ChildCount() const;
  Node Child(size_t index) const;  // empty when out of range

  // XPath 1.0 relative to this node. A plain name selects child elements of that name and
  // "*" every child element, in document order. An invalid expression selects nothing.
  Node SelectSingleNode(std::string_view expression) const;
  NodeList SelectNodes(std::string_view expression) const;

  // The text of the node and its subtree (text and CDATA in document order) without leading
  // and trailing white space.
  std::string Text() const;
  // Replaces the children of an element by one text node holding text (none for "").
  bool SetText(std::string_view text);
  // The node's markup with its subtree, unindented; for an element its own start and end
  // tags included, an element without content in the short form "<name/>".
  std::string Xml() const;

  // Attributes of an element.
  std::optional<std::string> Attribute(std::string_view name) const;
  size_t AttributeCount() const;
  std::string AttributeName(size_t index) const;
  std::string AttributeValue(size_t index) const;
  bool SetAttribute(std::string_view name, std::string_view value);  // creates or replaces
  bool RemoveAttribute(std::string_view name);
  void RemoveAllAttributes();

  // Building: the appended node, or an empty one when this node cannot take it.
  Node AppendElement(std::string_view name);
  Node AppendText(std::string_view text);
  Node AppendCopy(const Node& other);  // a deep copy of other, which may be in another document
  bool RemoveChild(const Node& child);

  // Every node below this one in document order, without recursion (WalkBelow): visit(node,
  // depth) returns false to stop.
  template <class Visit>
  bool ForEachBelow(Visit&& visit) const {
    return WalkBelow(node_, [&](pugi::xml_node n, size_t depth) { return visit(Node(n), depth); });
  }

  // The underlying handle, for code that needs more of pugixml.
  pugi::xml_node Raw() const { return node_; }

 private:
  friend class Document;
  friend class NodeList;
  explicit Node(pugi::xml_node node) : node_(node) {}
  pugi::xml_node node_;
};

class NodeList {
 public:
  NodeList() = default;
  size_t Count() const { return nodes_.size(); }
  Node Item(size_t index) const { return index < nodes_.size() ? nodes_[index] : Node(); }
  std::vector<Node>::const_iterator begin() const { return nodes_.begin(); }
  std::vector<Node>::const_iterator end() const { return nodes_.end(); }

 private:
  friend class Node;
  std::vector<Node> nodes_;
};

class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Replace the document by the parsed text or file. On failure the document is empty and
  // Error() says what is wrong and where ("line 3, column 7: ...").
  bool LoadXml(std::string_view text);
  bool LoadFile(const std::string& path);
  // The same for text that is already characters (UTF-8) rather than the bytes of a file: an
  // encoding its declaration names is how the text was once stored, not how to read it now.
  bool LoadText(std::string_view utf8);
  const std::string& Error() const { return error_; }

  // Writes the document unindented, UTF-8, through a temporary file that then replaces path,
  // so that a failed save leaves the old file whole. No declaration is added.
  bool Save(const std::string& path) const;
  std::string Xml() const;

  void Clear();
  Node Root() const { return Node(doc_); }  // the document node itself
  Node DocumentElement() const;
  Node FirstChild() const { return Root().FirstChild(); }
  Node AppendElement(std::string_view name) { return Root().AppendElement(name); }
  Node AppendProcessingInstruction(std::string_view target, std::string_view data);

 private:
  bool Parse(const void* data, size_t size, bool unicodeText);
  pugi::xml_document doc_;
  std::string error_;
};

}  // namespace qxxmldom
