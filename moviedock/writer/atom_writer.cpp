/*
 * Assembles atoms as big-endian bytes in memory and appends samples to a newly created temporary
 * file. Begin remembers where an atom starts and writes a placeholder for its size; End patches
 * the size in once the contents are known, so the calls must pair up and the innermost atom closes
 * first. CQTMediaDataFile gets its file from CreateNewFile and takes no more data after a failed
 * write.
 */
#include "writer/atom_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "qxbytes/bytes.h"

namespace QTWriter {

void CQTAtomWriter::U16(uint16_t v) { qxbytes::BeAppender(bytes_).U16(v); }
void CQTAtomWriter::U24(uint32_t v) {
  U8(static_cast<uint8_t>(v >> 16));
  U16(static_cast<uint16_t>(v));
}
void CQTAtomWriter::U32(uint32_t v) { qxbytes::BeAppender(bytes_).U32(v); }
void CQTAtomWriter::U64(uint64_t v) { qxbytes::BeAppender(bytes_).U64(v); }

void CQTAtomWriter::UTF16BE(std::u16string_view text, bool terminator) {
  for (char16_t c : text) U16(static_cast<uint16_t>(c));
  if (terminator) U16(0);
}

void CQTAtomWriter::Begin(uint32_t type, bool large) {
  open_.push_back({bytes_.size(), large});
  U32(large ? 1 : 0);
  U32(type);
  if (large) U64(0);
}

bool CQTAtomWriter::End() {
  if (open_.empty()) {
    ok_ = false;
    return false;
  }
  const Open atom = open_.back();
  open_.pop_back();
  const uint64_t size = bytes_.size() - atom.start;
  qxbytes::BeAppender a(bytes_);
  // In the large form the 32-bit size stays 1 and the real one goes behind the type. Sizes include
  // the header: an atom closed at once gets 16 here and 8 in the small form.
  if (atom.large) return a.Patch<uint64_t>(atom.start + 8, size);
  if (size > UINT32_MAX) {
    ok_ = false;
    return false;
  }
  return a.Patch<uint32_t>(atom.start, static_cast<uint32_t>(size));
}

FILE* CreateNewFile(const std::string& wanted, unsigned mode, std::string* used) {
  if (wanted.empty()) return nullptr;
  std::random_device random;
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string name = wanted;
    if (attempt > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
      name += suffix;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      // With O_EXCL a taken name, a dangling link included, fails with EEXIST and leads to the
      // next suffix; other errors end the search.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      ::close(fd);
      ::unlink(name.c_str());
      return nullptr;
    }
    *used = name;
    return file;
  }
  return nullptr;
}

bool CQTMediaDataFile::Open(const std::string& path) {
  Close();
  broken_ = false;
  size_ = 0;
  path_.clear();
  // Only this writer reads the media data back.
  file_ = CreateNewFile(path, 0600, &path_);
  if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  return file_ != nullptr;
}

bool CQTMediaDataFile::Append(const void* data, size_t size, uint64_t* offset) {
  *offset = size_;
  if (!file_ || broken_) return false;
  if (size == 0) return true;
  if (std::fwrite(data, 1, size, file_) != size) {
    broken_ = true;
    return false;
  }
  size_ += size;
  return true;
}

bool CQTMediaDataFile::Close() {
  if (!file_) return !broken_;
  // The stream is closed even when the flush failed, since only fclose releases it.
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) broken_ = true;
  return !broken_;
}

}  // namespace QTWriter
