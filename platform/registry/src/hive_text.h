#pragma once
// The in-memory tree of one hive and its text form.
//
// The file is line based, UTF-8, and ends with a record count so that a cut-off file is
// recognised:
//
//   CLIPWAVE-REGISTRY 1
//   GENERATION 12
//   "ValueOfTheRoot"=sz:"text"
//   [Software]
//   [Software\Corvana\Clipwave]
//   "LastOutputPath"=sz:"/home/me/Videos"
//   "HtmlLoop"=dword:00000001
//   "Big"=qword:0000000100000000
//   "Blob"=hex:00,01,ff
//   "Files"=multi_sz:"a","b"
//   "Odd"=hex(1):61,62
//   END 8
//
// Values before the first key line belong to the hive's root. Key paths escape '%', '\' inside
// a name, control bytes and DEL as %HH; quoted names and strings escape '"', '\', control bytes and DEL with
// C-style escapes (\", \\, \n, \r, \t, \xHH). Data that does not have the usual shape of its
// type (a string without its terminator, a DWORD of 3 bytes, an unknown type) is written as
// hex(<type>). Every key line and value line counts as one record; blank lines and lines
// starting with ';' are ignored. The generation grows by one with every save. What Serialize
// writes, Parse reads back into the same tree, and that tree serialises to the same text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qxreg::detail {

// Deepest key path accepted (as on Windows); keeps the recursive walks bounded.
constexpr size_t kMaxKeyDepth = 512;

// ASCII lower case; names compare by it.
std::string Fold(std::string_view name);

struct Value {
  std::string name;  // as created
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// One key: values in creation order, subkeys ordered by their folded names.
class Node {
 public:
  std::string name;  // as created
  std::map<std::string, std::unique_ptr<Node>> children;  // by Fold(name)

  Node* Child(std::string_view childName) const;
  // The existing child of that name, or a new one.
  Node* AddChild(std::string_view childName, bool* created = nullptr);

  const std::vector<Value>& values() const { return values_; }
  const Value* FindValue(std::string_view valueName) const;
  // Returns whether anything changed; an existing value keeps the case of its name.
  bool SetValue(std::string_view valueName, uint32_t type, std::vector<uint8_t> data);
  bool EraseValue(std::string_view valueName);
  // Drops every value and subkey; returns whether there was any.
  bool Clear();

 private:
  std::vector<Value> values_;
  std::unordered_map<std::string, size_t> index_;  // Fold(name) -> position in values_
};

std::string Serialize(const Node& root, uint64_t generation);

// Fills *root (which must be empty) from text; on failure returns false and describes the
// fault with its line number in *error.
bool Parse(std::string_view text, Node* root, uint64_t* generation, std::string* error);

// The generation named in the first lines of a hive file; 0 when there is none.
uint64_t HeaderGeneration(std::string_view head);

}  // namespace qxreg::detail
