#pragma once
// Bounds-checked reading and writing of fixed-width integers and doubles in byte buffers, in
// little-endian (RIFF headers, serialised frames, registry data) or big-endian order (DVD
// navigation data, MPEG and movie atoms).
//
// A layout is written once as named fields; reads and writes go through those names:
//
//   constexpr qxbytes::Field<uint16_t> kFormatTag{0};
//   constexpr qxbytes::Field<uint32_t> kSampleRate{4};
//   qxbytes::LeReader r(data, size);
//   if (!r.Has(kSampleRate)) return E_INVALIDARG;
//   uint32_t rate = r.Get(kSampleRate);
//
// A read outside the buffer gives 0 and never touches memory outside it; every offset sum is
// checked for overflow. `Cursor` reads one value after another and remembers the first read that
// ran past the end (`ok()` turns false, later reads give 0).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

namespace qxbytes {

enum class Order { Little, Big };

// A value of type T at a fixed byte offset of a layout.
template <class T>
struct Field {
  static_assert(std::is_integral_v<T> || std::is_same_v<T, double> || std::is_same_v<T, float>);
  size_t offset;
  static constexpr size_t size = sizeof(T);
  constexpr size_t end() const { return offset + sizeof(T); }
};

namespace detail {

template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
             std::conditional_t<sizeof(T) == 2, uint16_t,
             std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

template <class T, Order O>
T Decode(const uint8_t* p) {
  using U = Bits<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    const size_t shift = O == Order::Little ? 8 * i : 8 * (sizeof(T) - 1 - i);
    u |= static_cast<U>(static_cast<U>(p[i]) << shift);
  }
  return std::bit_cast<T>(u);
}

template <class T, Order O>
void Encode(uint8_t* p, T value) {
  using U = Bits<T>;
  const U u = std::bit_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    const size_t shift = O == Order::Little ? 8 * i : 8 * (sizeof(T) - 1 - i);
    p[i] = static_cast<uint8_t>(u >> shift);
  }
}

// Whether [at, at + n) lies inside `size` bytes, without overflow.
constexpr bool Fits(size_t size, size_t at, size_t n) { return at <= size && n <= size - at; }

}  // namespace detail

// Reads fixed-width values at offsets of a byte buffer it does not own.
template <Order O>
class Reader {
 public:
  Reader() = default;
  Reader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
  explicit Reader(std::span<const uint8_t> bytes) : Reader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool Has(size_t at, size_t n) const { return detail::Fits(size_, at, n); }
  template <class T>
  bool Has(Field<T> f) const {
    return Has(f.offset, sizeof(T));
  }

  // The value at `at`, or 0 when it does not lie wholly inside the buffer.
  template <class T>
  T At(size_t at) const {
    if (!Has(at, sizeof(T))) return T{};
    return detail::Decode<T, O>(data_ + at);
  }
  template <class T>
  T Get(Field<T> f) const {
    return At<T>(f.offset);
  }
  uint8_t U8(size_t at) const { return At<uint8_t>(at); }
  uint16_t U16(size_t at) const { return At<uint16_t>(at); }
  uint32_t U32(size_t at) const { return At<uint32_t>(at); }
  uint64_t U64(size_t at) const { return At<uint64_t>(at); }
  // The bytes [at, at + n), or an empty span when they do not lie inside the buffer.
  std::span<const uint8_t> Bytes(size_t at, size_t n) const {
    if (!Has(at, n)) return {};
    return {data_ + at, n};
  }
  // The reader of the bytes [at, at + n), empty when they do not lie inside the buffer.
  Reader Sub(size_t at, size_t n) const {
    if (!Has(at, n)) return Reader();
    return Reader(data_ + at, n);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Reads one value after another; the first read past the end clears ok() for good.
template <Order O>
class Cursor {
 public:
  Cursor() = default;
  Cursor(const void* data, size_t size) : r_(data, size) {}
  explicit Cursor(Reader<O> r) : r_(r) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? r_.size() - pos_ : 0; }

  template <class T>
  T Next() {
    if (!ok_ || !r_.Has(pos_, sizeof(T))) {
      ok_ = false;
      return T{};
    }
    const T v = r_.template At<T>(pos_);
    pos_ += sizeof(T);
    return v;
  }
  uint8_t U8() { return Next<uint8_t>(); }
  uint16_t U16() { return Next<uint16_t>(); }
  uint32_t U32() { return Next<uint32_t>(); }
  uint64_t U64() { return Next<uint64_t>(); }
  std::span<const uint8_t> Bytes(size_t n) {
    if (!ok_ || !r_.Has(pos_, n)) {
      ok_ = false;
      return {};
    }
    auto b = r_.Bytes(pos_, n);
    pos_ += n;
    return b;
  }
  bool Skip(size_t n) {
    Bytes(n);
    return ok_;
  }

 private:
  Reader<O> r_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Writes fixed-width values at offsets of a caller's buffer; writes outside it are dropped and
// reported by ok().
template <Order O>
class Writer {
 public:
  Writer(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(data ? size : 0) {}
  explicit Writer(std::span<uint8_t> bytes) : Writer(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }

  template <class T>
  void At(size_t at, T value) {
    if (!detail::Fits(size_, at, sizeof(T))) {
      ok_ = false;
      return;
    }
    detail::Encode<T, O>(data_ + at, value);
  }
  template <class T>
  void Put(Field<T> f, T value) {
    At<T>(f.offset, value);
  }
  void U8(size_t at, uint8_t v) { At<uint8_t>(at, v); }
  void U16(size_t at, uint16_t v) { At<uint16_t>(at, v); }
  void U32(size_t at, uint32_t v) { At<uint32_t>(at, v); }
  void U64(size_t at, uint64_t v) { At<uint64_t>(at, v); }
  void Bytes(size_t at, std::span<const uint8_t> bytes) {
    if (!detail::Fits(size_, at, bytes.size())) {
      ok_ = false;
      return;
    }
    if (!bytes.empty()) std::memcpy(data_ + at, bytes.data(), bytes.size());
  }

 private:
  uint8_t* data_;
  size_t size_;
  bool ok_ = true;
};

// Appends fixed-width values to a growing byte vector.
template <Order O>
class Appender {
 public:
  explicit Appender(std::vector<uint8_t>& out) : out_(out) {}
  template <class T>
  void Put(T value) {
    const size_t at = out_.size();
    out_.resize(at + sizeof(T));
    detail::Encode<T, O>(out_.data() + at, value);
  }
  void U8(uint8_t v) { Put(v); }
  void U16(uint16_t v) { Put(v); }
  void U32(uint32_t v) { Put(v); }
  void U64(uint64_t v) { Put(v); }
  void Bytes(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  size_t size() const { return out_.size(); }
  // Writes over bytes already appended (a size field filled in afterwards).
  template <class T>
  bool Patch(size_t at, T value) {
    if (!detail::Fits(out_.size(), at, sizeof(T))) return false;
    detail::Encode<T, O>(out_.data() + at, value);
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

using LeReader = Reader<Order::Little>;
using BeReader = Reader<Order::Big>;
using LeCursor = Cursor<Order::Little>;
using BeCursor = Cursor<Order::Big>;
using LeWriter = Writer<Order::Little>;
using BeWriter = Writer<Order::Big>;
using LeAppender = Appender<Order::Little>;
using BeAppender = Appender<Order::Big>;

}  // namespace qxbytes
