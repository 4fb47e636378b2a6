#pragma once
// Every byte the reader takes from a movie goes through IStreamReader: the movie file through a
// large buffer (CFileStreamReader), a block in memory such as a decompressed movie header
// (CMemoryStreamReader), or a window of another reader such as one atom's payload
// (CStreamWraperReader). Numbers of the movie format are big-endian.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace StreamReader {

enum class ReaderKind : int { File = 1, Memory = 2, Window = 3 };

class IStreamReader {
 public:
  virtual ~IStreamReader() = default;
  virtual ReaderKind Kind() const = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;
  // The new position; a position beyond the size goes to the size.
  virtual uint64_t Seek(uint64_t position) = 0;
  virtual uint64_t Skip(int64_t distance) = 0;
  // The bytes delivered, fewer than asked only at the end (or when the file cannot be read).
  virtual size_t Read(void* buffer, size_t count) = 0;

  uint64_t Remaining() const { return Size() - Position(); }
  // 0 when the value's bytes are not all there (the reader then stands at its end).
  uint8_t ReadByte();
  uint16_t ReadBE16();
  uint32_t ReadBE32();
  uint64_t ReadBE64();
  // Reads `count` bytes into `out`; false when fewer were there (out holds what was read).
  bool ReadBytes(size_t count, std::vector<uint8_t>* out);
};

// A block in memory, owned or borrowed.
class CMemoryStreamReader final : public IStreamReader {
 public:
  explicit CMemoryStreamReader(std::vector<uint8_t> owned);
  CMemoryStreamReader(const uint8_t* data, size_t size);
  ReaderKind Kind() const override { return ReaderKind::Memory; }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return size_; }
  uint64_t Seek(uint64_t position) override;
  uint64_t Skip(int64_t distance) override;
  size_t Read(void* buffer, size_t count) override;

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// A window [offset, offset + length) of another reader, presented as a stream of its own. A
// window over a window is rebased onto the innermost reader, so windows never nest. Reads place
// the inner reader at the window's position first.
class CStreamWraperReader final : public IStreamReader {
 public:
  CStreamWraperReader(IStreamReader* inner, uint64_t offset, uint64_t length);
  ReaderKind Kind() const override { return ReaderKind::Window; }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return length_; }
  uint64_t Seek(uint64_t position) override;
  uint64_t Skip(int64_t distance) override;
  size_t Read(void* buffer, size_t count) override;
  IStreamReader* Inner() const { return inner_; }
  uint64_t Offset() const { return offset_; }

 private:
  IStreamReader* inner_;
  uint64_t offset_;
  uint64_t length_;
  uint64_t position_ = 0;
};

// The movie file, read with pread through a buffer of up to 10 MiB. Short moves inside the
// buffered bytes touch no file; reads of at least the buffer's size go straight to the caller.
// The buffer grows from 64 KiB while reading goes on where the last fill ended, so that reading
// scattered small samples does not fill 10 MiB each time.
class CFileStreamReader final : public IStreamReader {
 public:
  static constexpr size_t kBufferSize = 0xA00000;
  static constexpr size_t kFirstFill = 0x10000;

  CFileStreamReader() = default;
  ~CFileStreamReader() override;
  CFileStreamReader(const CFileStreamReader&) = delete;
  CFileStreamReader& operator=(const CFileStreamReader&) = delete;

  // Opens an existing file for reading (UTF-8 path); false when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  ReaderKind Kind() const override { return ReaderKind::File; }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return size_; }
  uint64_t Seek(uint64_t position) override;
  uint64_t Skip(int64_t distance) override;
  size_t Read(void* buffer, size_t count) override;
  // Little-endian numbers, for callers that need them.
  uint16_t ReadLE16();
  uint32_t ReadLE32();
  // Reads up to `count` bytes at a file offset straight from the file, leaving the position and
  // the buffer as they are: for small reads scattered over the file.
  size_t ReadAt(void* buffer, size_t count, uint64_t at);

 private:
  size_t ReadFile(uint8_t* to, size_t count, uint64_t at);
  bool Fill();

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t buffered_ = 0;       // valid bytes in buffer_
  size_t nextFill_ = kFirstFill;
};

}  // namespace StreamReader
