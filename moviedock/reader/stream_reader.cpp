/*
 * Delivers bytes from a file, a block in memory or a window of either, with the number readers
 * built on the one virtual Read. Each reader clamps its position to its size on every move, and
 * the subtractions of position from size rely on that to never wrap. A window holds no bytes: it
 * drives an inner reader that other windows may share, so it puts that reader in place before it
 * reads. The file reader's position is only a number until a read needs bytes outside its buffer,
 * and it delivers nothing until Open succeeds.
 */
#include "reader/stream_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "qxbytes/bytes.h"

namespace StreamReader {

// ---- shared number readers ------------------------------------------------------------------
namespace {
// A short read returns 0 just as a stored zero does, and the bytes that were left are consumed; a
// caller that must tell the two apart checks Remaining() first.
template <class T>
T ReadNumber(IStreamReader* r) {
  uint8_t bytes[sizeof(T)];
  if (r->Read(bytes, sizeof bytes) != sizeof bytes) return 0;
  return qxbytes::BeReader(bytes, sizeof bytes).At<T>(0);
}
}  // namespace

uint8_t IStreamReader::ReadByte() { return ReadNumber<uint8_t>(this); }
uint16_t IStreamReader::ReadBE16() { return ReadNumber<uint16_t>(this); }
uint32_t IStreamReader::ReadBE32() { return ReadNumber<uint32_t>(this); }
uint64_t IStreamReader::ReadBE64() { return ReadNumber<uint64_t>(this); }

bool IStreamReader::ReadBytes(size_t count, std::vector<uint8_t>* out) {
  // Never more than is left, so that a size taken from the file cannot make a huge block.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
  try {
    out->resize(n);
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  const size_t got = n ? Read(out->data(), n) : 0;
  out->resize(got);
  // Compared with the count asked for, not the clamped n: asking 100 with 40 left yields 40 bytes
  // and false.
  return got == count;
}

// ---- memory ---------------------------------------------------------------------------------
CMemoryStreamReader::CMemoryStreamReader(std::vector<uint8_t> owned)
    : owned_(std::move(owned)), data_(owned_.data()), size_(owned_.size()) {}

// A borrowed block must outlive the reader. A null pointer counts as an empty block, whatever size
// is given.
CMemoryStreamReader::CMemoryStreamReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

uint64_t CMemoryStreamReader::Seek(uint64_t position) {
  position_ = static_cast<size_t>(std::min<uint64_t>(position, size_));
  return position_;
}

uint64_t CMemoryStreamReader::Skip(int64_t distance) {
  if (distance < 0) {
    // Adding 1 before negating keeps the lowest int64_t, which has no positive counterpart, from
    // overflowing: -5 becomes 4, then 5.
    const uint64_t back = static_cast<uint64_t>(-(distance + 1)) + 1;
    position_ = back >= position_ ? 0 : position_ - static_cast<size_t>(back);
    return position_;
  }
  // The distance is cut to the size before the addition, so the sum cannot wrap; Seek then clamps
  // it.
  return Seek(position_ + std::min<uint64_t>(static_cast<uint64_t>(distance), size_));
}

size_t CMemoryStreamReader::Read(void* buffer, size_t count) {
  const size_t n = std::min(count, size_ - position_);
  if (n) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

// ---- window ---------------------------------------------------------------------------------
CStreamWraperReader::CStreamWraperReader(IStreamReader* inner, uint64_t offset, uint64_t length)
    : inner_(inner), offset_(offset), length_(length) {
  // Clamping comes before rebasing: offset 10, length 60 over a window at 100 of length 50 becomes
  // offset 110, length 40. Afterwards the outer window is no longer referred to, but the innermost
  // reader must outlive this one.
  while (inner_ && inner_->Kind() == ReaderKind::Window) {
    auto* window = static_cast<CStreamWraperReader*>(inner_);
    // The window cannot reach past the window it is made over.
    const uint64_t limit = window->length_;
    offset_ = std::min(offset_, limit);
    length_ = std::min(length_, limit - offset_);
    offset_ += window->offset_;
    inner_ = window->inner_;
  }
  const uint64_t size = inner_ ? inner_->Size() : 0;
  offset_ = std::min(offset_, size);
  length_ = std::min(length_, size - offset_);
}

uint64_t CStreamWraperReader::Seek(uint64_t position) {
  position_ = std::min(position, length_);
  if (inner_) inner_->Seek(offset_ + position_);
  return position_;
}

uint64_t CStreamWraperReader::Skip(int64_t distance) {
  if (distance < 0) {
    const uint64_t back = static_cast<uint64_t>(-(distance + 1)) + 1;
    return Seek(back >= position_ ? 0 : position_ - back);
  }
  return Seek(position_ + std::min<uint64_t>(static_cast<uint64_t>(distance), length_));
}

size_t CStreamWraperReader::Read(void* buffer, size_t count) {
  if (!inner_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, length_ - position_));
  if (!n) return 0;
  // Another user of the same inner reader may have moved it since the last call.
  if (inner_->Position() != offset_ + position_) inner_->Seek(offset_ + position_);
  const size_t got = inner_->Read(buffer, n);
  position_ += got;
  return got;
}

// ---- file -----------------------------------------------------------------------------------
CFileStreamReader::~CFileStreamReader() { Close(); }

bool CFileStreamReader::Open(const std::string& path) {
  Close();
  if (path.empty()) return false;
  // Opened without waiting: a named pipe would otherwise hold the open until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Only a regular file is accepted, since st_size serves as the bound for every later read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  position_ = 0;
  buffered_ = 0;
  bufferStart_ = 0;
  nextFill_ = kFirstFill;
  return true;
}

void CFileStreamReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  position_ = 0;
  buffered_ = 0;
  buffer_.reset();
}

uint64_t CFileStreamReader::Seek(uint64_t position) {
  position_ = std::min(position, size_);
  return position_;
}

uint64_t CFileStreamReader::Skip(int64_t distance) {
  if (distance < 0) {
    const uint64_t back = static_cast<uint64_t>(-(distance + 1)) + 1;
    return Seek(back >= position_ ? 0 : position_ - back);
  }
  return Seek(position_ + std::min<uint64_t>(static_cast<uint64_t>(distance), size_));
}

// pread may deliver less than asked, so this goes on until the count, the end of the file or an
// error; the caller sees the last two alike, as a short count. The descriptor's own position is
// not used.
size_t CFileStreamReader::ReadFile(uint8_t* to, size_t count, uint64_t at) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, to + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool CFileStreamReader::Fill() {
  if (fd_ < 0) return false;
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!buffer_) return false;
  }
  // Reading on where the last fill ended grows the fill; a jump starts small again.
  const bool onward = buffered_ > 0 && position_ == bufferStart_ + buffered_;
  // Sequential fills run 64 KiB, 128 KiB and so on to 8 MiB, then stay at 10 MiB.
  nextFill_ = onward ? std::min(nextFill_ * 2, kBufferSize) : kFirstFill;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(nextFill_, size_ - position_));
  // A failed read leaves buffered_ at 0, so old bytes are not served under the new start.
  buffered_ = ReadFile(buffer_.get(), want, position_);
  bufferStart_ = position_;
  return buffered_ > 0;
}

size_t CFileStreamReader::Read(void* buffer, size_t count) {
  auto* to = static_cast<uint8_t*>(buffer);
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - position_));
  size_t done = 0;
  while (done < count) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + buffered_) {
      const size_t at = static_cast<size_t>(position_ - bufferStart_);
      const size_t n = std::min(count - done, buffered_ - at);
      std::memcpy(to + done, buffer_.get() + at, n);
      done += n;
      position_ += n;
      continue;
    }
    // Buffered bytes go first: 12 MiB asked with 1 MiB buffered copies that, then reads 11 MiB
    // directly. ReadFile has already tried to the end, so the loop stops after it.
    if (count - done >= kBufferSize) {
      const size_t n = fd_ >= 0 ? ReadFile(to + done, count - done, position_) : 0;
      done += n;
      position_ += n;
      break;
    }
    if (!Fill()) break;
  }
  return done;
}

size_t CFileStreamReader::ReadAt(void* buffer, size_t count, uint64_t at) {
  // Checking the offset first keeps size_ - at from wrapping.
  if (fd_ < 0 || at >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - at));
  return ReadFile(static_cast<uint8_t*>(buffer), count, at);
}

uint16_t CFileStreamReader::ReadLE16() {
  uint8_t b[2];
  return Read(b, 2) == 2 ? qxbytes::LeReader(b, 2).U16(0) : 0;
}

uint32_t CFileStreamReader::ReadLE32() {
  uint8_t b[4];
  return Read(b, 4) == 4 ? qxbytes::LeReader(b, 4).U32(0) : 0;
}

}  // namespace StreamReader
