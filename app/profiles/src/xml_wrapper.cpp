/*
 * Wraps a qxxmldom tree in handles that become empty when their node is freed, so holding one past
 * an edit is allowed. A document wrapper and the handles to its nodes share one DocumentState, so
 * a single remaining handle keeps the whole tree alive. Each handle with a state registers its own
 * address there, and operations that free nodes must call Forget or ForgetAll first, while the
 * nodes can still be walked. Failures show as false, an empty wrapper or an empty list; Guard and
 * GuardVoid turn exceptions into those same answers.
 */
#include "orb/xml_wrapper.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace XML {
namespace detail {

// One document and the node wrappers that refer into it. The registry lets the document
// empty the wrappers of nodes it is about to free, so no wrapper ever holds a freed node.
struct DocumentState {
  qxxmldom::Document doc;
  std::string url;  // the file the document was loaded from
  // Plain addresses, not owned. A registered wrapper shares ownership of this state, so the set is
  // empty by the time the state is destroyed.
  std::unordered_set<XMLNodeWrapper*> nodes;

  // Empties every wrapper whose node is root (when withRoot) or lies inside root.
  void Forget(const qxxmldom::Node& root, bool withRoot) {
    // Only node_ changes in this loop, never the set, so the iteration stays valid; an emptied
    // wrapper stays registered until its Detach.
    for (XMLNodeWrapper* w : nodes) {
      qxxmldom::Node n = w->node_;
      if (n && !withRoot && n == root) continue;
      // Climbs from the wrapper's node to the top. With root b in a/b/c, a handle to c reaches b
      // and is emptied, while a handle to a passes only the nodes above it and is kept. The climb
      // reads parents, so it has to run before anything is freed.
      for (; n; n = n.Parent()) {
        if (n == root) {
          w->node_ = qxxmldom::Node();
          break;
        }
      }
    }
  }
  void ForgetAll() {
    for (XMLNodeWrapper* w : nodes) w->node_ = qxxmldom::Node();
  }
};

struct NodeListState {
  // When the vector grows it relocates its wrappers, and each one registers its new address and
  // drops the old one through its constructor and destructor.
  std::vector<XMLNodeWrapper> nodes;
  size_t position = 0;
};

}  // namespace detail

namespace {

// Runs f and answers fallback for anything it throws (allocation failures of the DOM).
template <class R, class F>
R Guard(R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Steps finished before the exception stay done, so f must leave things consistent at each point
// where it can throw.
template <class F>
void GuardVoid(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

// Passes over comments, processing instructions and other nodes that may stand before the element
// at the top level.
qxxmldom::Node DocumentElementOf(const qxxmldom::Node& document) {
  for (qxxmldom::Node n = document.FirstChild(); n; n = n.NextSibling())
    if (n.Type() == qxxmldom::NodeType::Element) return n;
  return qxxmldom::Node();
}

// A document node takes one element only.
bool RefusesElement(const qxxmldom::Node& parent) {
  return parent.Type() == qxxmldom::NodeType::Document && DocumentElementOf(parent);
}

}  // namespace

// ---- XMLNodeWrapper ---------------------------------------------------------------------------
XMLNodeWrapper::XMLNodeWrapper() = default;

// With either part missing, both members stay empty and nothing is registered. That lets callers
// pass the result of a failed lookup straight in and get an empty wrapper back.
XMLNodeWrapper::XMLNodeWrapper(std::shared_ptr<detail::DocumentState> state, qxxmldom::Node node) {
  if (state && node) {
    state_ = std::move(state);
    node_ = node;
    Attach();
  }
}

// The registry goes by address, so a copy needs its own entry; copying the members alone would
// leave it out of reach of Forget.
XMLNodeWrapper::XMLNodeWrapper(const XMLNodeWrapper& other) : state_(other.state_), node_(other.node_) { Attach(); }

XMLNodeWrapper& XMLNodeWrapper::operator=(const XMLNodeWrapper& other) {
  // Without this test a self-assignment would empty the wrapper in Detach before its members were
  // read.
  if (this != &other) {
    Detach();
    state_ = other.state_;
    node_ = other.node_;
    Attach();
  }
  return *this;
}

XMLNodeWrapper::~XMLNodeWrapper() { Detach(); }

void XMLNodeWrapper::Attach() {
  if (!state_) return;
  try {
    state_->nodes.insert(this);
  } catch (...) {
    // Unregistered it could outlive its node: it stays empty instead.
    state_.reset();
    node_ = qxxmldom::Node();
  }
}

void XMLNodeWrapper::Detach() {
  // The entry goes first: the reset may drop the last reference and destroy the state together
  // with its set.
  if (state_) state_->nodes.erase(this);
  state_.reset();
  node_ = qxxmldom::Node();
}

// Both parts count: after Forget a wrapper still has its state but no node.
bool XMLNodeWrapper::IsEmpty() const { return !state_ || !node_; }
bool XMLNodeWrapper::IsElement() const { return !IsEmpty() && node_.Type() == qxxmldom::NodeType::Element; }
// Two empty wrappers are the same node; an empty one and a filled one never are.
bool XMLNodeWrapper::SameNode(const XMLNodeWrapper& other) const {
  if (IsEmpty() || other.IsEmpty()) return IsEmpty() && other.IsEmpty();
  return node_ == other.node_;
}

int XMLNodeWrapper::GetNodesCount() const { return IsEmpty() ? 0 : static_cast<int>(node_.ChildCount()); }

XMLNodeWrapper XMLNodeWrapper::GetParent() const {
  if (IsEmpty()) return {};
  return XMLNodeWrapper(state_, node_.Parent());
}

bool XMLNodeWrapper::GetName(std::string* name) const {
  if (IsEmpty() || !name) return false;
  return Guard(false, [&] {
    *name = node_.BaseName();
    return true;
  });
}

XMLNodeWrapper XMLNodeWrapper::GetNode(std::string_view expression) const {
  if (IsEmpty()) return {};
  return Guard(XMLNodeWrapper(), [&] { return XMLNodeWrapper(state_, node_.SelectSingleNode(expression)); });
}

XMLNodeWrapper XMLNodeWrapper::GetNode(int index) const {
  // A negative index has to be refused before the cast, where -1 would turn into the largest
  // size_t.
  if (IsEmpty() || index < 0) return {};
  return XMLNodeWrapper(state_, node_.Child(static_cast<size_t>(index)));
}

XMLNodeWrapper XMLNodeWrapper::GetPreviousSibling() const {
  if (IsEmpty()) return {};
  return XMLNodeWrapper(state_, node_.PreviousSibling());
}

XMLNodeWrapper XMLNodeWrapper::GetNextSibling() const {
  if (IsEmpty()) return {};
  return XMLNodeWrapper(state_, node_.NextSibling());
}

bool XMLNodeWrapper::GetXML(std::string* xml) const {
  if (IsEmpty() || !xml) return false;
  return Guard(false, [&] {
    *xml = node_.Xml();
    return true;
  });
}

bool XMLNodeWrapper::GetText(std::string* text) const {
  if (IsEmpty() || !text) return false;
  return Guard(false, [&] {
    *text = node_.Text();
    return true;
  });
}

bool XMLNodeWrapper::SetText(std::string_view text) {
  if (!IsElement()) return false;
  return Guard(false, [&] {
    // Handles to nodes inside the element are emptied before its content changes; withRoot is
    // false, so this handle and others to the element itself stay usable.
    state_->Forget(node_, false);
    return node_.SetText(text);
  });
}

XMLNodeWrapper XMLNodeWrapper::AppendNode(std::string_view name) {
  if (IsEmpty() || RefusesElement(node_)) return {};
  return Guard(XMLNodeWrapper(), [&] { return XMLNodeWrapper(state_, node_.AppendElement(name)); });
}

// Appends a copy and returns the handle to that copy, so other may belong to a different document
// and keeps its own node. The one-element rule applies only when other is an element: a comment
// may still join a document that has its root.
XMLNodeWrapper XMLNodeWrapper::AppendNode(const XMLNodeWrapper& other) {
  if (IsEmpty() || other.IsEmpty()) return {};
  if (other.node_.Type() == qxxmldom::NodeType::Element && RefusesElement(node_)) return {};
  return Guard(XMLNodeWrapper(), [&] { return XMLNodeWrapper(state_, node_.AppendCopy(other.node_)); });
}

XMLNodeWrapper XMLNodeWrapper::RemoveNode(const XMLNodeWrapper& child) {
  if (IsEmpty() || child.IsEmpty() || child.state_ != state_) return {};
  // Held by value because Forget empties child as well, and the node is still needed for
  // RemoveChild.
  const qxxmldom::Node target = child.node_;
  // Only a direct child is taken; a grandchild gives an empty wrapper and the tree stays as it is.
  if (!(target.Parent() == node_)) return {};
  return Guard(XMLNodeWrapper(), [&] {
    // The removed node lives on as a copy in a document of its own.
    auto copyState = std::make_shared<detail::DocumentState>();
    qxxmldom::Node root = copyState->doc.Root();
    // The copy is made before anything is freed, so an exception here leaves the tree untouched.
    // Its wrapper is registered with copyState, which keeps it out of the Forget below and keeps
    // the new document alive after the return.
    XMLNodeWrapper copy(copyState, root.AppendCopy(target));
    state_->Forget(target, true);
    node_.RemoveChild(target);
    return copy;
  });
}

void XMLNodeWrapper::RemoveNodes(std::string_view expression) {
  if (IsEmpty()) return;
  GuardVoid([&] {
    const qxxmldom::NodeList selected = node_.SelectNodes(expression);
    // A node inside another selected node goes with it; its handle is not touched again.
    // Whether a node lies in a chosen one is remembered for every node on the way up, so
    // deeply nested selections cost one walk per node, not one per level.
    std::unordered_map<size_t, bool> covered;  // node: it or an ancestor is chosen
    // Climbs until it meets a node with a known answer, then stores that answer for the nodes
    // passed on the way. If a and its child b are both chosen, a is recorded as true, the query
    // for b stops at a, and only a is put in removals.
    auto inChosen = [&](qxxmldom::Node n) {
      std::vector<size_t> path;
      bool result = false;
      for (; n; n = n.Parent()) {
        const auto it = covered.find(n.Raw().hash_value());
        if (it != covered.end()) {
          result = it->second;
          break;
        }
        path.push_back(n.Raw().hash_value());
      }
      for (size_t key : path) covered[key] = result;
      return result;
    };
    // Choosing is finished before the first removal, since the climbs need the tree whole.
    std::vector<qxxmldom::Node> removals;
    for (const qxxmldom::Node& n : selected) {
      // Selections come in document order: no later node is an ancestor of an earlier one.
      const bool inside = inChosen(n.Parent());
      covered[n.Raw().hash_value()] = true;
      if (!inside) removals.push_back(n);
    }
    for (const qxxmldom::Node& n : removals) {
      qxxmldom::Node parent = n.Parent();
      // A node without a parent, such as the document node, cannot be removed this way, and the
      // loop ends there.
      if (!parent) break;
      // This may empty the wrapper the method was called on. The loop goes on using only its local
      // nodes and state_, which Forget leaves set.
      state_->Forget(n, true);
      if (!parent.RemoveChild(n)) break;
    }
  });
}

// The list is a snapshot taken at the call. An entry whose node is removed later becomes an empty
// wrapper but still counts.
XMLNodeListWrapper XMLNodeWrapper::FindNodes(std::string_view expression) const {
  XMLNodeListWrapper result;
  if (IsEmpty()) return result;
  GuardVoid([&] {
    auto list = std::make_shared<detail::NodeListState>();
    for (const qxxmldom::Node& n : node_.SelectNodes(expression)) list->nodes.push_back(XMLNodeWrapper(state_, n));
    // Handed over only when complete, so an exception gives an empty result and not a partial
    // list. An expression without matches still gives a list, of length 0, for which Start answers
    // true.
    result.list_ = std::move(list);
  });
  return result;
}

int XMLNodeWrapper::GetAttributesCount() const {
  return IsEmpty() ? 0 : static_cast<int>(node_.AttributeCount());
}

bool XMLNodeWrapper::GetAttributeName(int index, std::string* name) const {
  // An empty wrapper has a count of 0, so the range test refuses it too.
  if (!name || index < 0 || index >= GetAttributesCount()) return false;
  return Guard(false, [&] {
    *name = node_.AttributeName(static_cast<size_t>(index));
    return true;
  });
}

bool XMLNodeWrapper::GetAttributeValue(int index, std::string* value) const {
  if (!value || index < 0 || index >= GetAttributesCount()) return false;
  return Guard(false, [&] {
    *value = node_.AttributeValue(static_cast<size_t>(index));
    return true;
  });
}

namespace {
bool TextToVariant(const std::string& text, VARIANT* value) {
  // Allocated before value is cleared, so a failure leaves the caller's value as it was.
  // VariantClear releases the old content, which means value must be an initialised VARIANT; the
  // caller then owns the new string.
  BSTR b = qxcom::AllocBstrUtf8(text);
  if (!b) return false;
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = b;
  return true;
}
}  // namespace

bool XMLNodeWrapper::GetAttributeValue(int index, VARIANT* value) const {
  std::string text;
  return value && GetAttributeValue(index, &text) && Guard(false, [&] { return TextToVariant(text, value); });
}

// The result tells whether the attribute exists, not whether value was filled: with def "0" and no
// such attribute, value becomes "0" and the answer is false. An empty wrapper counts as having no
// attributes.
bool XMLNodeWrapper::GetAttributeValue(std::string_view name, std::string* value, std::string_view def) const {
  if (!value) return false;
  return Guard(false, [&] {
    std::optional<std::string> found;
    if (!IsEmpty()) found = node_.Attribute(name);
    if (found) {
      *value = std::move(*found);
      return true;
    }
    *value = std::string(def);
    return false;
  });
}

// There is no default here: when the attribute is absent, value keeps its content.
bool XMLNodeWrapper::GetAttributeValue(std::string_view name, VARIANT* value) const {
  if (!value || !IsElement()) return false;
  return Guard(false, [&] {
    const std::optional<std::string> found = node_.Attribute(name);
    return found && TextToVariant(*found, value);
  });
}

bool XMLNodeWrapper::SetAttributeValue(std::string_view name, const VARIANT& value) {
  if (!IsElement()) return false;
  return Guard(false, [&] {
    qxcom::Variant text;
    // Converts into a local variant, so the caller's value is not changed; the integer 42 is
    // stored as the text 42. A type with no text form returns false before the attribute is
    // touched.
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return false;
    return node_.SetAttribute(name, qxcom::ToUtf8(text.bstrVal));
  });
}

bool XMLNodeWrapper::SetAttributeValue(std::string_view name, int value) {
  // The cast selects the VARIANT overload, which does the conversion to text; the temporary lives
  // until that call returns.
  return SetAttributeValue(name, static_cast<const VARIANT&>(qxcom::Variant(static_cast<int32_t>(value))));
}

bool XMLNodeWrapper::SetAttributeValue(std::string_view name, double value) {
  return SetAttributeValue(name, static_cast<const VARIANT&>(qxcom::Variant(value)));
}

bool XMLNodeWrapper::SetAttributeValue(std::string_view name, std::string_view value) {
  if (!IsElement()) return false;
  return Guard(false, [&] { return node_.SetAttribute(name, value); });
}

void XMLNodeWrapper::RemoveAttribute(int index) {
  std::string name;
  if (GetAttributeName(index, &name)) GuardVoid([&] { node_.RemoveAttribute(name); });
}

void XMLNodeWrapper::RemoveAllAttributes() {
  if (!IsEmpty()) node_.RemoveAllAttributes();
}

// ---- XMLNodeListWrapper -----------------------------------------------------------------------
XMLNodeListWrapper::XMLNodeListWrapper() = default;
// Copies share one list and one position, so Start or Next on a copy also moves the original.
XMLNodeListWrapper::XMLNodeListWrapper(const XMLNodeListWrapper& other) = default;
XMLNodeListWrapper& XMLNodeListWrapper::operator=(const XMLNodeListWrapper& other) = default;
XMLNodeListWrapper::~XMLNodeListWrapper() = default;

int XMLNodeListWrapper::GetCount() const { return list_ ? static_cast<int>(list_->nodes.size()) : 0; }

XMLNodeWrapper XMLNodeListWrapper::GetNode(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return list_->nodes[static_cast<size_t>(index)];
}

bool XMLNodeListWrapper::Start() {
  if (!list_) return false;
  list_->position = 0;
  return true;
}

// Returns the current entry, then advances. With two entries the third call gives an empty wrapper
// and the position stays at 2 until Start.
XMLNodeWrapper XMLNodeListWrapper::Next() {
  if (!list_ || list_->position >= list_->nodes.size()) return {};
  return list_->nodes[list_->position++];
}

// ---- XMLDocumentWrapper -----------------------------------------------------------------------
XMLDocumentWrapper::XMLDocumentWrapper() {
  // If the allocation fails, state_ stays null and the object behaves like one built from nullptr:
  // its operations fail or return empty results.
  GuardVoid([&] { state_ = std::make_shared<detail::DocumentState>(); });
}
XMLDocumentWrapper::XMLDocumentWrapper(std::nullptr_t) {}
// A copy refers to the same document, so a load or edit through one is seen through the other.
XMLDocumentWrapper::XMLDocumentWrapper(const XMLDocumentWrapper& other) = default;
XMLDocumentWrapper& XMLDocumentWrapper::operator=(const XMLDocumentWrapper& other) = default;
XMLDocumentWrapper::~XMLDocumentWrapper() = default;

bool XMLDocumentWrapper::Load(const std::string& path) {
  if (!state_) return false;
  return Guard(false, [&] {
    // Loading replaces the tree, so the handles are emptied first, and they stay empty even when
    // the load fails.
    state_->ForgetAll();
    state_->url.clear();
    if (!state_->doc.LoadFile(path)) return false;
    // Set only after success; after a failed load, Save with an empty path has no target and
    // returns false.
    state_->url = path;
    return true;
  });
}

bool XMLDocumentWrapper::LoadXML(const char* text) {
  if (!state_) return false;
  // A string_view must not be built from a null pointer, so null is handled here and means an
  // empty document.
  if (!text) {
    Clear();
    return true;
  }
  return LoadXML(std::string_view(text));
}

bool XMLDocumentWrapper::LoadXML(std::string_view text) {
  if (!state_) return false;
  return Guard(false, [&] {
    state_->ForgetAll();
    state_->url.clear();
    return state_->doc.LoadText(text);
  });
}

std::string XMLDocumentWrapper::GetError() const {
  if (!state_) return "no document";
  return Guard(std::string(), [&] { return state_->doc.Error(); });
}

bool XMLDocumentWrapper::Save(const std::string& path) const {
  if (!state_) return false;
  // An empty path means the file last loaded. Saving under another path does not change url.
  const std::string& target = path.empty() ? state_->url : path;
  if (target.empty()) return false;
  return Guard(false, [&] { return state_->doc.Save(target); });
}

bool XMLDocumentWrapper::GetXML(std::string* xml) const {
  if (!state_ || !xml) return false;
  return Guard(false, [&] {
    *xml = state_->doc.Xml();
    return true;
  });
}

// Removes only the document element and what is inside it; other top-level nodes and url stay.
void XMLDocumentWrapper::Clear() {
  if (!state_) return;
  const qxxmldom::Node element = state_->doc.DocumentElement();
  if (!element) return;
  state_->Forget(element, true);
  state_->doc.Root().RemoveChild(element);
}

XMLNodeWrapper XMLDocumentWrapper::GetRootNode() const {
  if (!state_) return {};
  return XMLNodeWrapper(state_, state_->doc.DocumentElement());
}

XMLNodeWrapper XMLDocumentWrapper::AppendNode(std::string_view name) {
  if (!state_ || state_->doc.DocumentElement()) return {};
  return Guard(XMLNodeWrapper(), [&] { return XMLNodeWrapper(state_, state_->doc.AppendElement(name)); });
}

// The element is created in a document of its own, kept alive by the returned wrapper. Passing it
// to XMLNodeWrapper::AppendNode puts a copy into a tree.
XMLNodeWrapper XMLDocumentWrapper::CreateNode(std::string_view name) {
  if (!state_) return {};
  return Guard(XMLNodeWrapper(), [&] {
    auto scratch = std::make_shared<detail::DocumentState>();
    return XMLNodeWrapper(scratch, scratch->doc.AppendElement(name));
  });
}

HRESULT XMLDocumentWrapper::CreateProcessingInstruction(std::string_view target, std::string_view data) {
  if (!state_) return E_FAIL;
  return Guard(E_FAIL, [&] { return state_->doc.AppendProcessingInstruction(target, data) ? S_OK : E_FAIL; });
}

}  // namespace XML
