#pragma once
// XML: small value classes over the program's XML DOM, so that the profile store and the
// windows read and write XML through plain calls without error handling of their own.
//
//   XMLDocumentWrapper  one document
//   XMLNodeWrapper      one node of a document
//   XMLNodeListWrapper  the nodes an XPath expression selected
//
// Copies of a wrapper refer to the same document or node (a copy is a new reference, not a
// new tree). A node keeps its document alive. No operation throws or reports anything: an
// empty wrapper (one that refers to nothing) and a failing DOM call give an empty wrapper, 0,
// false or E_FAIL, and text results are written through a caller's string that is left
// untouched on failure. Texts are UTF-8.
//
// Nodes that leave their document (RemoveNode, RemoveNodes, SetText on their parent, Clear or
// a new Load of the document) turn every wrapper that still refers to them, or to a node
// inside them, into an empty wrapper, so a stale wrapper is never a dangling one. RemoveNode
// hands back a copy of the removed node that lives on its own.
//
// Wrappers belong to one thread (the GUI thread) and take no lock.
#include <memory>
#include <string>
#include <string_view>

#include "qxcom/oleauto.h"
#include "qxxmldom/xmldom.h"

namespace XML {

namespace detail {
struct DocumentState;
struct NodeListState;
}  // namespace detail

class XMLNodeListWrapper;

class XMLNodeWrapper {
 public:
  XMLNodeWrapper();
  XMLNodeWrapper(const XMLNodeWrapper& other);
  XMLNodeWrapper& operator=(const XMLNodeWrapper& other);
  virtual ~XMLNodeWrapper();

  bool IsEmpty() const;
  explicit operator bool() const { return !IsEmpty(); }
  bool IsElement() const;
  // Whether both wrappers refer to the same node (two empty wrappers count as the same).
  bool SameNode(const XMLNodeWrapper& other) const;

  // Number of child nodes of every kind.
  int GetNodesCount() const;
  XMLNodeWrapper GetParent() const;
  // The node's name without a namespace prefix (empty for text and comment nodes).
  bool GetName(std::string* name) const;
  // First node the XPath expression selects relative to this node; a plain element name
  // selects the first child element of that name.
  XMLNodeWrapper GetNode(std::string_view expression) const;
  // Child node at index (0-based, any kind); empty outside the child list.
  XMLNodeWrapper GetNode(int index) const;
  XMLNodeWrapper FindNode(std::string_view expression) const { return GetNode(expression); }
  XMLNodeWrapper GetPreviousSibling() const;
  XMLNodeWrapper GetNextSibling() const;

  // Markup of the node with its subtree; text content of the node and its subtree (without
  // leading and trailing white space); SetText replaces the children of an element by the text.
  bool GetXML(std::string* xml) const;
  bool GetText(std::string* text) const;
  bool SetText(std::string_view text);

  // A new element appended as the last child; the appended child, or empty.
  XMLNodeWrapper AppendNode(std::string_view name);
  // A deep copy of other appended as the last child (other may belong to another document);
  // the copy, or empty when either wrapper is empty.
  XMLNodeWrapper AppendNode(const XMLNodeWrapper& other);
  // Removes that child of this node; a copy of the removed node, or empty when it is none.
  XMLNodeWrapper RemoveNode(const XMLNodeWrapper& child);
  // Removes every node the expression selects from its parent, in list order.
  void RemoveNodes(std::string_view expression);
  XMLNodeListWrapper FindNodes(std::string_view expression) const;

  // Attributes. Indexed access follows the element's attribute order.
  int GetAttributesCount() const;
  bool GetAttributeName(int index, std::string* name) const;
  bool GetAttributeValue(int index, std::string* value) const;
  // The attribute's text as a VT_BSTR (attributes carry no other type); out is cleared first
  // on success and left untouched on failure.
  bool GetAttributeValue(int index, VARIANT* value) const;
  // The named attribute's text and true; when the node or the attribute is missing, value
  // receives the default and the result is false.
  bool GetAttributeValue(std::string_view name, std::string* value, std::string_view def) const;
  bool GetAttributeValue(std::string_view name, VARIANT* value) const;
  // Creates or replaces the named attribute of an element; false for any other node, a name
  // XML cannot carry, or a value that cannot be turned into text.
  bool SetAttributeValue(std::string_view name, const VARIANT& value);
  bool SetAttributeValue(std::string_view name, int value);
  bool SetAttributeValue(std::string_view name, double value);
  bool SetAttributeValue(std::string_view name, std::string_view value);
  bool SetAttributeValue(std::string_view name, const char* value) {
    return SetAttributeValue(name, std::string_view(value ? value : ""));
  }
  void RemoveAttribute(int index);
  void RemoveAllAttributes();

 private:
  friend class XMLDocumentWrapper;
  friend class XMLNodeListWrapper;
  friend struct detail::DocumentState;
  XMLNodeWrapper(std::shared_ptr<detail::DocumentState> state, qxxmldom::Node node);
  void Attach();
  void Detach();
  std::shared_ptr<detail::DocumentState> state_;
  mutable qxxmldom::Node node_;  // emptied by the document when the node leaves it
};

class XMLNodeListWrapper {
 public:
  XMLNodeListWrapper();
  XMLNodeListWrapper(const XMLNodeListWrapper& other);
  XMLNodeListWrapper& operator=(const XMLNodeListWrapper& other);
  virtual ~XMLNodeListWrapper();

  bool IsEmpty() const { return !list_; }
  int GetCount() const;
  XMLNodeWrapper GetNode(int index) const;
  // The list's own iterator, shared by the copies of a wrapper: Start goes back to the
  // beginning, Next hands out the next node and an empty one after the last.
  bool Start();
  XMLNodeWrapper Next();

 private:
  friend class XMLNodeWrapper;
  std::shared_ptr<detail::NodeListState> list_;
};

class XMLDocumentWrapper {
 public:
  // A new, empty document.
  XMLDocumentWrapper();
  // A wrapper without a document: every operation does nothing.
  explicit XMLDocumentWrapper(std::nullptr_t);
  XMLDocumentWrapper(const XMLDocumentWrapper& other);
  XMLDocumentWrapper& operator=(const XMLDocumentWrapper& other);
  virtual ~XMLDocumentWrapper();

  bool IsEmpty() const { return !state_; }

  // Replaces the document by the file's; true only when it was read and is well-formed. A
  // failure leaves the document empty and GetError saying why.
  bool Load(const std::string& path);
  // Replaces the document by the parsed text; a null text empties the document and is true.
  // The text is UTF-8 whatever encoding its declaration names (a label of how it was once
  // stored), and the document's declaration then names UTF-8.
  bool LoadXML(const char* text);
  bool LoadXML(std::string_view text);
  // The reason of the last failed Load or LoadXML ("line 3, column 7: ..."), else empty.
  std::string GetError() const;
  // Writes the document to path, or with an empty path to the file it was loaded from. The
  // text goes to a temporary file beside the target that then replaces it, so a failed save
  // leaves the old file whole; true only when all of it was written and in place.
  bool Save(const std::string& path) const;
  bool GetXML(std::string* xml) const;
  // Removes the document element.
  void Clear();
  XMLNodeWrapper GetRootNode() const;
  // A new element appended to the document, which becomes its document element; empty when
  // the document has one already.
  XMLNodeWrapper AppendNode(std::string_view name);
  // A new element that belongs to no document yet; AppendNode of a node puts a copy in place.
  XMLNodeWrapper CreateNode(std::string_view name);
  // Appends a processing instruction to the document; S_OK, or E_FAIL.
  HRESULT CreateProcessingInstruction(std::string_view target, std::string_view data);

 private:
  std::shared_ptr<detail::DocumentState> state_;
};

}  // namespace XML
