/*
 * Turns a tree of keys and values into the line-based hive text and back, and implements the
 * tree's own operations. Writing walks the tree depth first, putting a key line ahead of its
 * values and subkeys and counting a record for each of those lines. Reading replays the lines in
 * order: a key line selects the node that the following value lines fill, and the END count must
 * match. What counts as a record therefore has to change in both directions together. Lookups use
 * folded names, while the names themselves keep their case.
 */
#include "hive_text.h"

#include <charconv>

#include "qxbytes/bytes.h"

namespace qxreg::detail {

namespace {

// Parse wants this as the whole first line, so changing the text makes the files already written
// unreadable.
constexpr std::string_view kHeader = "CLIPWAVE-REGISTRY 1";
constexpr std::string_view kGeneration = "GENERATION ";
constexpr std::string_view kEnd = "END ";
constexpr char kHex[] = "0123456789abcdef";

// The same numbers as the REG_ constants of registry.h. They also appear in files inside
// hex(<type>), so they are part of the format.
constexpr uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7, kQword = 11;

void AppendHexByte(std::string& out, uint8_t b) {
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// `digits` hex digits of value, most significant first.
void AppendHexNumber(std::string& out, uint64_t value, int digits) {
  // The first shift is 4 * (digits - 1): with 8 digits the value 1 starts at shift 28 and gives
  // 00000001.
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (4 * i)) & 15];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes from 0x80 up are not control bytes, so UTF-8 text passes through both escapers unchanged.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// '\' separates the components of a key line, so inside a name it is escaped like '%'.
void AppendKeyComponent(std::string& out, std::string_view name) {
  for (unsigned char c : name) {
    // A name a\b becomes a%5cb, which ParseKeyLine keeps as one component. Escaping control bytes
    // also keeps a newline in a name from ending the line.
    if (c == '%' || c == '\\' || IsControl(c)) {
      out += '%';
      AppendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Two digits are written even for small bytes and the reader takes exactly two, so byte 1
        // followed by the letter a, written \x01a, is not misread.
        if (IsControl(c)) {
          out += "\\x";
          AppendHexByte(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string_view AsText(const std::vector<uint8_t>& data, size_t from, size_t count) {
  return std::string_view(reinterpret_cast<const char*>(data.data()) + from, count);
}

// A string value in its usual shape: text, one terminating NUL, no other NUL.
bool IsPlainString(const std::vector<uint8_t>& d) {
  // The sz form leaves the terminator out and ParseValueLine adds exactly one, so empty or
  // unterminated data must take the hex form to come back unchanged.
  if (d.empty() || d.back() != 0) return false;
  for (size_t i = 0; i + 1 < d.size(); ++i)
    if (d[i] == 0) return false;
  return true;
}

// Non-empty NUL-terminated strings followed by one more NUL (a lone NUL is the empty list):
// the only two NULs in a row are the last two bytes.
bool IsPlainMultiString(const std::vector<uint8_t>& d) {
  if (d.size() == 1) return d[0] == 0;
  // A leading NUL would be an empty first string, which the multi_sz reader refuses; such data is
  // written as hex.
  if (d.size() < 3 || d[0] == 0 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) return false;
  for (size_t i = 1; i + 1 < d.size(); ++i)
    if (d[i] == 0 && d[i - 1] == 0) return false;
  return true;
}

// Uses a readable form where the exact bytes can be rebuilt from it, and falls back to hex
// otherwise. A REG_DWORD holding the bytes 01 02 03 becomes hex(4):01,02,03.
void AppendValue(std::string& out, const Value& v) {
  AppendQuoted(out, v.name);
  out += '=';
  const auto& d = v.data;
  if ((v.type == kSz || v.type == kExpandSz) && IsPlainString(d)) {
    out += v.type == kSz ? "sz:" : "expand_sz:";
    AppendQuoted(out, AsText(d, 0, d.size() - 1));
  } else if (v.type == kDword && d.size() == 4) {
    out += "dword:";
    // The stored bytes are little-endian but the text reads as a number: 01 00 00 00 is written as
    // 00000001.
    AppendHexNumber(out, qxbytes::LeReader(d.data(), d.size()).U32(0), 8);
  } else if (v.type == kQword && d.size() == 8) {
    out += "qword:";
    AppendHexNumber(out, qxbytes::LeReader(d.data(), d.size()).U64(0), 16);
  } else if (v.type == kMultiSz && IsPlainMultiString(d)) {
    out += "multi_sz:";
    size_t start = 0;
    // Stops before the list's closing NUL. For a 0 b 0 0 the starts are 0 and 2, then 4 + 1 < 5
    // fails. A lone NUL writes nothing after the colon, which reads back as the empty list.
    while (start + 1 < d.size()) {
      size_t end = start;
      while (d[end] != 0) ++end;
      if (start != 0) out += ',';
      AppendQuoted(out, AsText(d, start, end - start));
      start = end + 1;
    }
  } else {
    if (v.type == kBinary) {
      out += "hex:";
    } else {
      out += "hex(" + std::to_string(v.type) + "):";
    }
    for (size_t i = 0; i < d.size(); ++i) {
      if (i) out += ',';
      AppendHexByte(out, d[i]);
    }
  }
  out += '\n';
}

// `records` runs through the whole walk by reference, so the END line gets one total for the tree.
void AppendValues(std::string& out, const Node& node, size_t& records) {
  for (const Value& v : node.values()) {
    AppendValue(out, v);
    ++records;
  }
}

void AppendChildren(std::string& out, const Node& node, const std::string& path, size_t& records) {
  // The map's order makes the text independent of the order in which subkeys were created. A key
  // without values still gets its line, or it would be lost on reading.
  for (const auto& [folded, child] : node.children) {
    std::string childPath = path;
    if (!childPath.empty()) childPath += '\\';
    AppendKeyComponent(childPath, child->name);
    out += '[';
    out += childPath;
    out += "]\n";
    ++records;
    AppendValues(out, *child, records);
    AppendChildren(out, *child, childPath, records);
  }
}

// Reads the pieces of one line from left to right.
class LineReader {
 public:
  // Keeps a view, not a copy: the line's text must outlive the reader.
  explicit LineReader(std::string_view line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }

  bool Take(std::string_view literal) {
    // Nothing is consumed on a mismatch, so a caller can try one literal after another at the same
    // place.
    if (rest_.substr(0, literal.size()) != literal) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // Succeeds at the closing quote and leaves what follows for the caller. After a failure *out may
  // hold part of the text.
  bool Quoted(std::string* out) {
    if (!Take("\"")) return false;
    out->clear();
    while (!rest_.empty()) {
      char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (rest_.empty()) return false;
      char e = rest_.front();
      rest_.remove_prefix(1);
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'x': {
          int byte = HexBytePrefix();
          if (byte < 0) return false;
          *out += static_cast<char>(byte);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Exactly `digits` (at most 16) hex digits, most significant first: the number they spell.
  bool HexNumber(size_t digits, uint64_t* value) {
    if (rest_.size() < digits) return false;
    *value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const int d = HexDigit(rest_[i]);
      if (d < 0) return false;
      *value = *value << 4 | static_cast<uint64_t>(d);
    }
    rest_.remove_prefix(digits);
    return true;
  }

  // "01,ab,ff" up to the end of the line; empty means no bytes.
  bool HexList(std::vector<uint8_t>* out) {
    out->clear();
    while (!rest_.empty()) {
      // The comma is demanded before each byte but the first. A trailing one, as in 01, fails
      // because no digits follow it.
      if (!out->empty() && !Take(",")) return false;
      int byte = HexBytePrefix();
      if (byte < 0) return false;
      out->push_back(static_cast<uint8_t>(byte));
    }
    return true;
  }

  bool Decimal(uint64_t* value) {
    auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), *value);
    // A number too large for 64 bits is an error here, not a wrapped value.
    if (ec != std::errc() || end == rest_.data()) return false;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    return true;
  }

 private:
  int HexBytePrefix() {
    if (rest_.size() < 2) return -1;
    int hi = HexDigit(rest_[0]), lo = HexDigit(rest_[1]);
    if (hi < 0 || lo < 0) return -1;
    rest_.remove_prefix(2);
    return hi * 16 + lo;
  }

  std::string_view rest_;
};

bool ParseKeyLine(std::string_view line, Node* root, Node** current) {
  // line is "[...]": components separated by '\', empty ones skipped.
  std::string_view path = line.substr(1, line.size() - 2);
  // Parse has already checked both brackets, which the length arithmetic above relies on. An empty
  // path, from [], selects the root.
  Node* node = root;
  size_t depth = 0;
  while (!path.empty()) {
    size_t cut = path.find('\\');
    std::string_view raw = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (raw.empty()) continue;
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        name += raw[i];
        continue;
      }
      // Both digits must lie inside the component: in a%5c the last digit is at 3 of 4 characters,
      // while a%5 is refused.
      if (i + 2 >= raw.size()) return false;
      int hi = HexDigit(raw[i + 1]), lo = HexDigit(raw[i + 2]);
      if (hi < 0 || lo < 0) return false;
      name += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (++depth > kMaxKeyDepth) return false;
    // Parents without a line of their own are created on the way, and a repeated key line selects
    // the node that exists already.
    node = node->AddChild(name);
  }
  *current = node;
  return true;
}

bool ParseValueLine(std::string_view line, Node* key) {
  LineReader r(line);
  std::string name, text;
  if (!r.Quoted(&name) || !r.Take("=")) return false;
  // 0 means that neither string form matched; the string branch below depends on it.
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (r.Take("sz:")) {
    type = kSz;
  } else if (r.Take("expand_sz:")) {
    type = kExpandSz;
  }
  if (type != 0) {
    if (!r.Quoted(&text)) return false;
    data.assign(text.begin(), text.end());
    data.push_back(0);
  } else if (r.Take("dword:")) {
    type = kDword;
    uint64_t number = 0;
    if (!r.HexNumber(8, &number)) return false;
    qxbytes::LeAppender(data).U32(static_cast<uint32_t>(number));
  } else if (r.Take("qword:")) {
    type = kQword;
    uint64_t number = 0;
    if (!r.HexNumber(16, &number)) return false;
    qxbytes::LeAppender(data).U64(number);
  } else if (r.Take("multi_sz:")) {
    type = kMultiSz;
    while (!r.AtEnd()) {
      if (!data.empty() && !r.Take(",")) return false;
      // An empty string or an embedded NUL (possible through \x00) would move the end of the list
      // once the strings are joined with NULs.
      if (!r.Quoted(&text) || text.empty() || text.find('\0') != std::string::npos) return false;
      data.insert(data.end(), text.begin(), text.end());
      data.push_back(0);
    }
    // Closes the list: "a","b" becomes a 0 b 0 0, and no strings at all become a single NUL.
    data.push_back(0);
  } else if (r.Take("hex:")) {
    type = kBinary;
    if (!r.HexList(&data)) return false;
  } else if (r.Take("hex(")) {
    uint64_t number = 0;
    // A type beyond 32 bits is refused, since the cast below would turn it into a different type.
    if (!r.Decimal(&number) || number > UINT32_MAX || !r.Take("):")) return false;
    type = static_cast<uint32_t>(number);
    if (!r.HexList(&data)) return false;
  } else {
    return false;
  }
  // The value is stored after the whole line has been accepted, so a bad line leaves the key as it
  // was.
  if (!r.AtEnd()) return false;
  key->SetValue(name, type, std::move(data));
  return true;
}

}  // namespace

std::string Fold(std::string_view name) {
  // Non-ASCII letters are left alone, so names that differ in the case of such a letter are
  // different names.
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Node* Node::Child(std::string_view childName) const {
  auto it = children.find(Fold(childName));
  return it == children.end() ? nullptr : it->second.get();
}

Node* Node::AddChild(std::string_view childName, bool* created) {
  auto [it, inserted] = children.try_emplace(Fold(childName));
  // A found child keeps the spelling it was created with; a new entry starts as a null pointer and
  // gets its node here.
  if (inserted) {
    it->second = std::make_unique<Node>();
    it->second->name = std::string(childName);
  }
  if (created) *created = inserted;
  return it->second.get();
}

// The pointer leads into values_, so it is good until the node's values next change.
const Value* Node::FindValue(std::string_view valueName) const {
  auto it = index_.find(Fold(valueName));
  return it == index_.end() ? nullptr : &values_[it->second];
}

bool Node::SetValue(std::string_view valueName, uint32_t type, std::vector<uint8_t> data) {
  // The current size is the position push_back is about to fill; it is ignored when the name
  // exists already.
  auto [it, inserted] = index_.try_emplace(Fold(valueName), values_.size());
  if (inserted) {
    values_.push_back(Value{std::string(valueName), type, std::move(data)});
    return true;
  }
  Value& v = values_[it->second];
  // Writing identical data reports no change, which spares the caller a save of the hive.
  if (v.type == type && v.data == data) return false;
  v.type = type;
  v.data = std::move(data);
  return true;
}

bool Node::EraseValue(std::string_view valueName) {
  auto it = index_.find(Fold(valueName));
  if (it == index_.end()) return false;
  size_t pos = it->second;
  index_.erase(it);
  values_.erase(values_.begin() + static_cast<ptrdiff_t>(pos));
  // Erasing moved the later values down by one, so their positions must follow: after removing 1
  // from 0, 1, 2, the value at 2 is found at 1.
  for (auto& [folded, at] : index_)
    if (at > pos) --at;
  return true;
}

bool Node::Clear() {
  bool had = !values_.empty() || !children.empty();
  values_.clear();
  index_.clear();
  children.clear();
  return had;
}

std::string Serialize(const Node& root, uint64_t generation) {
  std::string out(kHeader);
  out += '\n';
  out += kGeneration;
  out += std::to_string(generation);
  out += '\n';
  size_t records = 0;
  // The root has no key line, so its values must come before the first one; Parse starts with the
  // root as the current key for this reason.
  AppendValues(out, root, records);
  AppendChildren(out, root, std::string(), records);
  out += kEnd;
  out += std::to_string(records);
  out += '\n';
  return out;
}

bool Parse(std::string_view text, Node* root, uint64_t* generation, std::string* error) {
  *generation = 0;
  if (text.empty()) {
    *error = "the file is empty";
    return false;
  }
  // Besides showing a cut, this guarantees that the search for a newline below finds one for the
  // last line.
  if (text.back() != '\n') {
    *error = "the file is cut off (its last line is incomplete)";
    return false;
  }
  size_t lineNo = 0, records = 0, pos = 0;
  Node* current = root;
  bool ended = false;
  auto fail = [&](const char* what) {
    *error = std::string(what) + " at line " + std::to_string(lineNo);
    return false;
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before blank lines are skipped, so even an empty line after END is refused.
    if (ended) return fail("text after the END line");
    if (lineNo == 1) {
      if (line != kHeader) return fail("no \"CLIPWAVE-REGISTRY 1\" header");
      continue;
    }
    if (lineNo == 2 && line.starts_with(kGeneration)) {
      LineReader r(line.substr(kGeneration.size()));
      if (!r.Decimal(generation) || !r.AtEnd()) return fail("bad generation");
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.starts_with(kEnd)) {
      LineReader r(line.substr(kEnd.size()));
      uint64_t count = 0;
      if (!r.Decimal(&count) || !r.AtEnd()) return fail("bad END line");
      // Catches a file that lost whole lines in the middle and still has its ending.
      if (count != records) return fail("record count of the END line does not match");
      ended = true;
    } else if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']' || !ParseKeyLine(line, root, &current))
        return fail("bad key line");
      ++records;
    } else if (line.front() == '"') {
      if (!ParseValueLine(line, current)) return fail("bad value line");
      ++records;
    } else {
      return fail("unrecognised line");
    }
  }
  if (!ended) {
    *error = "the file is cut off (no END line)";
    return false;
  }
  return true;
}

// Needs just the beginning of a file and does no validation beyond it, so that checking for a
// change costs no full parse.
uint64_t HeaderGeneration(std::string_view head) {
  if (!head.starts_with(kHeader)) return 0;
  head.remove_prefix(kHeader.size());
  if (head.starts_with("\r")) head.remove_prefix(1);
  if (!head.starts_with("\n")) return 0;
  head.remove_prefix(1);
  if (!head.starts_with(kGeneration)) return 0;
  head.remove_prefix(kGeneration.size());
  uint64_t generation = 0;
  LineReader r(head);
  // Decimal stops at the line's end, so the text behind the number does no harm; an unreadable
  // number counts as 0.
  return r.Decimal(&generation) ? generation : 0;
}

}  // namespace qxreg::detail
