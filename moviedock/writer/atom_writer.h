#pragma once
// The writing side's two byte sinks: atoms assembled big-endian in memory (the 'ftyp' and 'moov'
// atoms, whose size is then known exactly before the media data behind them is placed), and the
// temporary media data file that samples are appended to as they arrive.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QTWriter {

class CQTAtomWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U24(uint32_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Raw(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // Each UTF-16 code unit big-endian, then a 16-bit zero when asked.
  void UTF16BE(std::u16string_view text, bool terminator);
  // Version (8 bits) and flags (24 bits) of a full atom.
  void FullHeader(uint8_t version, uint32_t flags) { U32(uint32_t{version} << 24 | (flags & 0xFFFFFF)); }

  // Opens an atom: a zero size and the type, in the large form size 1, the type and a 64-bit 0.
  void Begin(uint32_t type, bool large = false);
  // Closes the innermost atom in the form it was opened in; false when none is open or a small
  // atom outgrew its 32-bit size.
  bool End();

  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool ok() const { return ok_ && open_.empty(); }

 private:
  struct Open {
    size_t start;
    bool large;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Open> open_;
  bool ok_ = true;
};

// Creates a new file for writing under `wanted`, or, when a file or a link stands there already
// (a leftover of an earlier run, a user's file, another writer's), under `wanted` with a random
// suffix. It never opens an existing file and never follows a link. *used is the name made.
FILE* CreateNewFile(const std::string& wanted, unsigned mode, std::string* used);

// The temporary file that takes the media data; offsets are positions in it.
class CQTMediaDataFile {
 public:
  ~CQTMediaDataFile() { Close(); }
  // Creates the file under the path, or beside it under another name (CreateNewFile).
  bool Open(const std::string& path);
  const std::string& Path() const { return path_; }
  bool IsOpen() const { return file_ != nullptr; }
  // Appends the bytes; *offset is where they start. After a failed write the file is broken:
  // what it holds is uncertain, so nothing more is appended and finishing is refused.
  bool Append(const void* data, size_t size, uint64_t* offset);
  uint64_t Size() const { return size_; }
  bool Broken() const { return broken_; }
  // Flushes and closes; false when the flush failed (the file is then broken too).
  bool Close();

 private:
  FILE* file_ = nullptr;
  std::string path_;
  uint64_t size_ = 0;
  bool broken_ = false;
};

}  // namespace QTWriter
