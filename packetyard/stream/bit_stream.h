#pragma once
// The bit reader over a byte store, and its start-code search.
//
// A position is a byte index into the store's content plus a bit offset 0..7 (0 = most
// significant bit); bits are taken most significant first, multi-byte values are big-endian.
// Every operation answers 0 when done and 1 when the data is too short or a position lies
// outside the data (more data may come: 1 is no error); outputs are written only on success.
// Each read and peek also records its result in a latch that keeps the first failure until it
// is cleared, so a header parser reads all its fields and tests the latch once at the end.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "stream/ref.h"
#include "stream/stream_storage.h"

namespace packetyard {

constexpr uint32_t kBitOk = 0;
constexpr uint32_t kBitShort = 1;

// The reader's operations as an interface. Every one answers a status (0, 1, or a store's
// code) except the three of IUnknown. QueryInterface finds no interface: the reader is reached
// through its class, never by identifier.
struct IBitStream : IUnknown {
  // Gives the store read, without a reference of its own.
  virtual uint32_t GetStorage(CStreamStorage** store) = 0;
  virtual uint32_t IsEndWithin(int32_t n) = 0;
  virtual uint32_t IsEndWithin64(int64_t n) = 0;
  virtual uint32_t GetSize(uint32_t* value) = 0;  // low 32 bits
  virtual uint32_t GetSize64(int64_t* value) = 0;
  virtual uint32_t GetRemaining(uint32_t* value) = 0;  // low 32 bits
  virtual uint32_t GetRemaining64(int64_t* value) = 0;
  virtual uint32_t GetPositionAndBit(int64_t* position, int32_t* bit) = 0;
  virtual uint32_t GetPosition(uint32_t* value) = 0;  // low 32 bits
  virtual uint32_t GetPosition64(int64_t* value) = 0;
  virtual uint32_t GetBitOffset8(uint8_t* value) = 0;
  virtual uint32_t GetBitOffset(int32_t* value) = 0;
  virtual uint32_t Lock() = 0;
  virtual uint32_t Unlock() = 0;
  virtual uint32_t ReadBits(int n, uint64_t* value) = 0;
  virtual uint32_t ReadBits(int n, uint32_t* value) = 0;
  virtual uint32_t ReadBits(int n, uint16_t* value) = 0;
  virtual uint32_t ReadBits(int n, uint8_t* value) = 0;
  virtual uint32_t ReadBits(int n, int32_t* value) = 0;
  virtual uint32_t ReadBit(uint32_t* value) = 0;
  virtual uint32_t ReadByte(uint8_t* value) = 0;
  virtual uint32_t ReadBytes(void* destination, int32_t count, int32_t* copied) = 0;
  virtual uint32_t ReadUInt16(uint16_t* value) = 0;
  virtual uint32_t ReadUInt24(uint32_t* value) = 0;
  virtual uint32_t ReadUInt32(uint32_t* value) = 0;
  virtual uint32_t ReadUInt64(uint64_t* value) = 0;
  virtual uint32_t PeekBits(int n, uint64_t* value) = 0;
  virtual uint32_t PeekBits(int n, uint32_t* value) = 0;
  virtual uint32_t PeekBits(int n, uint16_t* value) = 0;
  virtual uint32_t PeekBits(int n, uint8_t* value) = 0;
  virtual uint32_t PeekBits(int n, int32_t* value) = 0;
  virtual uint32_t PeekBit(uint32_t* value) = 0;
  virtual uint32_t PeekByte(uint8_t* value) = 0;
  virtual uint32_t PeekUInt16(uint16_t* value) = 0;
  virtual uint32_t PeekUInt24(uint32_t* value) = 0;
  virtual uint32_t PeekUInt32(uint32_t* value) = 0;
  virtual uint32_t PeekUInt64(uint64_t* value) = 0;
  virtual uint32_t WriteBits(int n, uint64_t value) = 0;
  virtual uint32_t WriteBit(uint32_t value) = 0;
  virtual uint32_t WriteByte(uint8_t value) = 0;
  virtual uint32_t WriteUInt16(uint16_t value) = 0;
  virtual uint32_t WriteUInt24(uint32_t value) = 0;
  virtual uint32_t WriteUInt32(uint32_t value) = 0;
  virtual uint32_t WriteUInt64(uint64_t value) = 0;
  virtual uint32_t SkipBits(int32_t n) = 0;
  virtual uint32_t MoveBytes(int32_t n) = 0;
  virtual uint32_t SkipBytes(int32_t n) = 0;
  virtual uint32_t Seek(int32_t bit, int64_t position) = 0;
  virtual uint32_t SeekToEnd() = 0;
  virtual uint32_t AlignToByte() = 0;
  virtual uint32_t AlignTo2Bytes() = 0;
  virtual uint32_t AlignTo4Bytes() = 0;
  virtual uint32_t AlignTo8Bytes() = 0;
  virtual uint32_t AlignToBytes(int32_t multiple) = 0;
  virtual uint32_t SetStorage(CStreamStorage* store) = 0;
  virtual uint32_t DiscardConsumed() = 0;
  // Kept free for later operations: they do nothing and answer 0.
  virtual uint32_t ReservedOperation1(int64_t a, int64_t b) = 0;
  virtual uint32_t ReservedOperation2(int64_t a, int64_t b) = 0;

 protected:
  ~IBitStream() = default;
};

// What the store calls on the readers registered with it.
struct IStreamReader : IBitStream {
  virtual uint32_t OnBlocksDiscarded(int32_t n) = 0;
  virtual uint32_t OnStorageEmptied() = 0;

 protected:
  ~IStreamReader() = default;
};

// Binds a cursor to one store: finds the block that holds a position and keeps up to two blocks
// locked while the cursor works in them. The store tells it of discards and of emptying.
class CStreamReader : public PoolAllocated, public IStreamReader {
 public:
  uint32_t OnBlocksDiscarded(int32_t n) override;
  uint32_t OnStorageEmptied() override;

 protected:
  explicit CStreamReader(CStreamStorage* store);
  virtual ~CStreamReader();
  CStreamReader(const CStreamReader&) = delete;
  CStreamReader& operator=(const CStreamReader&) = delete;

  uint32_t LocateBlock(int64_t position);
  uint32_t HoldBlock(int32_t index);
  void Bind(CStreamStorage* store);

  int32_t current_ = -1;   // index of the block the cursor is in
  int32_t heldA_ = -1;     // most recently locked block held by this reader
  int32_t heldB_ = -1;
  CStreamAllocBlock* block_ = nullptr;
  CStreamStorage* store_ = nullptr;  // one reference
  int32_t bit_ = 0;
  int64_t position_ = 0;
  uint8_t* cursor_ = nullptr;
  int32_t left_ = 0;  // bytes from the cursor to the block's end; 0: locate again
};

// The operations are final here, so that the parsers, which hold the class itself, call them
// directly (and inline the short paths) rather than through the table.
class CBitStream : public CStreamReader {
 public:
  // Reads the given store, or a new empty store of its own when null.
  explicit CBitStream(CStreamStorage* store = nullptr);

  HRESULT QueryInterface(REFIID, void** ppv) final {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() final { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() final;

  CStreamStorage* GetStorage() const { return store_; }
  uint32_t GetStorage(CStreamStorage** store) final {
    if (store) *store = store_;
    return kBitOk;
  }
  // 0 when the current block holds at least n bytes from the cursor on; otherwise 1 when the
  // position + n is at or beyond the store's size.
  uint32_t IsEndWithin(int32_t n) final;
  uint32_t IsEndWithin64(int64_t n) final;
  int64_t GetSize64() const { return store_->size(); }
  int64_t GetRemaining64() const { return store_->size() - position_; }
  int64_t GetPosition64() const { return position_; }
  int32_t GetBitOffset() const { return bit_; }
  uint32_t GetSize(uint32_t* value) final { return Out(value, static_cast<uint32_t>(GetSize64())); }
  uint32_t GetSize64(int64_t* value) final { return Out(value, GetSize64()); }
  uint32_t GetRemaining(uint32_t* value) final { return Out(value, static_cast<uint32_t>(GetRemaining64())); }
  uint32_t GetRemaining64(int64_t* value) final { return Out(value, GetRemaining64()); }
  uint32_t GetPositionAndBit(int64_t* position, int32_t* bit) final {
    Out(position, position_);
    return Out(bit, bit_);
  }
  uint32_t GetPosition(uint32_t* value) final { return Out(value, static_cast<uint32_t>(position_)); }
  uint32_t GetPosition64(int64_t* value) final { return Out(value, position_); }
  uint32_t GetBitOffset8(uint8_t* value) final { return Out(value, static_cast<uint8_t>(bit_)); }
  uint32_t GetBitOffset(int32_t* value) final { return Out(value, bit_); }
  uint32_t Lock() final;
  uint32_t Unlock() final;

  // Bit fields of 0..64 bits (other widths are refused with 1). The result is truncated to the
  // output's width.
  uint32_t ReadBits(int n, uint64_t* value) final { return TakeField(n, value, true); }
  uint32_t ReadBits(int n, uint32_t* value) final { return TakeField(n, value, true); }
  uint32_t ReadBits(int n, uint16_t* value) final { return TakeField(n, value, true); }
  uint32_t ReadBits(int n, uint8_t* value) final { return TakeField(n, value, true); }
  uint32_t ReadBits(int n, int32_t* value) final { return TakeField(n, value, true); }
  template <class T>
  uint32_t ReadBits(int n, T* value) {
    return TakeField(n, value, true);
  }
  uint32_t PeekBits(int n, uint64_t* value) final { return TakeField(n, value, false); }
  uint32_t PeekBits(int n, uint32_t* value) final { return TakeField(n, value, false); }
  uint32_t PeekBits(int n, uint16_t* value) final { return TakeField(n, value, false); }
  uint32_t PeekBits(int n, uint8_t* value) final { return TakeField(n, value, false); }
  uint32_t PeekBits(int n, int32_t* value) final { return TakeField(n, value, false); }
  template <class T>
  uint32_t PeekBits(int n, T* value) {
    return TakeField(n, value, false);
  }
  uint32_t ReadBit(uint32_t* value) final;
  uint32_t PeekBit(uint32_t* value) final;
  uint32_t ReadByte(uint8_t* value) final {
    if (left_ > 1) {
      *value = *cursor_;
      Advance(1);
      return kBitOk;
    }
    return ReadByteAcross(value);
  }
  uint32_t PeekByte(uint8_t* value) final {
    if (left_ > 0) {
      *value = *cursor_;
      return kBitOk;
    }
    return PeekByteAcross(value);
  }
  // Copies up to count bytes; 1 (and copied 0) only when the position is at the end.
  uint32_t ReadBytes(void* destination, int32_t count, int32_t* copied) final;
  uint32_t ReadUInt16(uint16_t* value) final { return ReadBE(2, value, true); }
  uint32_t ReadUInt24(uint32_t* value) final { return ReadBE(3, value, true); }
  uint32_t ReadUInt32(uint32_t* value) final { return ReadBE(4, value, true); }
  uint32_t ReadUInt64(uint64_t* value) final { return ReadBE(8, value, true); }
  uint32_t PeekUInt16(uint16_t* value) final { return ReadBE(2, value, false); }
  uint32_t PeekUInt24(uint32_t* value) final { return ReadBE(3, value, false); }
  uint32_t PeekUInt32(uint32_t* value) final { return ReadBE(4, value, false); }
  uint32_t PeekUInt64(uint64_t* value) final { return ReadBE(8, value, false); }

  // Overwrites the n-bit field at the position with the value's low n bits and moves past it.
  uint32_t WriteBits(int n, uint64_t value) final;
  uint32_t WriteBit(uint32_t value) final;
  uint32_t WriteByte(uint8_t value) final;
  uint32_t WriteUInt16(uint16_t value) final { return WriteBE(2, value); }
  uint32_t WriteUInt24(uint32_t value) final { return WriteBE(3, value & 0xFFFFFF); }
  uint32_t WriteUInt32(uint32_t value) final { return WriteBE(4, value); }
  uint32_t WriteUInt64(uint64_t value) final { return WriteBE(8, value); }

  uint32_t SkipBits(int32_t n) final {
    if (n >= 0) {
      const int64_t next = int64_t{bit_} + n;
      if ((next >> 3) < left_) {
        bit_ = static_cast<int32_t>(next & 7);
        Advance(static_cast<int32_t>(next >> 3));
        return kBitOk;
      }
    }
    return SkipBitsAcross(n);
  }
  uint32_t MoveBytes(int32_t n) final;
  uint32_t SkipBytes(int32_t n) final {
    if (n >= 0 && left_ > n) {
      Advance(n);
      return kBitOk;
    }
    return SkipBytesAcross(n);
  }
  uint32_t Seek(int32_t bit, int64_t position) final;
  uint32_t SeekToEnd() final;
  uint32_t AlignToByte() final;
  uint32_t AlignTo2Bytes() final { return AlignToBytes(2); }
  uint32_t AlignTo4Bytes() final { return AlignToBytes(4); }
  uint32_t AlignTo8Bytes() final { return AlignToBytes(8); }
  uint32_t AlignToBytes(int32_t multiple) final;
  // Reads from the given store (a new empty one when null) from position 0.
  uint32_t SetStorage(CStreamStorage* store) final;
  // Lets the store drop every block that ends at or before the byte before the position.
  uint32_t DiscardConsumed() final;
  uint32_t ReservedOperation1(int64_t, int64_t) final { return kBitOk; }
  uint32_t ReservedOperation2(int64_t, int64_t) final { return kBitOk; }

  // The latch: the first failure of a read or peek since the last clear (0 when none).
  uint32_t LastResult() const { return latch_; }
  void ClearLatch() { latch_ = 0; }

 protected:
  ~CBitStream() override;
  uint32_t Latch(uint32_t r) {
    latch_ |= r;
    return r;
  }
  // Moves n bytes on inside the current block, which holds more than n bytes from the cursor.
  void Advance(int32_t n) {
    position_ += n;
    cursor_ += n;
    left_ -= n;
  }

 private:
  template <class T>
  static uint32_t Out(T* to, T value) {
    if (to) *to = value;
    return kBitOk;
  }
  // A bit field into the output (read moves past it, peek stays).
  template <class T>
  uint32_t TakeField(int n, T* value, bool advance) {
    uint64_t v = 0;
    if (InBlockField(n, &v, advance)) {
      *value = static_cast<T>(v);
      return kBitOk;
    }
    const uint32_t r = Latch(Field(n, &v, advance));
    if (r == 0) *value = static_cast<T>(v);
    return r;
  }
  // A field of 1..64 bits whose bytes, and two more, lie in the current block (at least ten
  // bytes left): one big-endian load from the cursor. False when the field is not served so.
  bool InBlockField(int n, uint64_t* value, bool advance) {
    const int e = bit_ + n;
    if (n < 1 || e > 64 || left_ < 10) return false;
    uint64_t w;
    std::memcpy(&w, cursor_, 8);
    *value = (__builtin_bswap64(w) << bit_) >> (64 - n);
    if (advance) {
      bit_ = e & 7;
      Advance(e >> 3);
    }
    return true;
  }
  uint32_t ReadByteAcross(uint8_t* value);
  uint32_t PeekByteAcross(uint8_t* value);
  uint32_t SkipBitsAcross(int32_t n);
  uint32_t SkipBytesAcross(int32_t n);
  // The bytes [position, position + n) into out, from the cursor or from the store.
  bool Gather(uint8_t* out, int32_t n, bool fast);
  void Scatter(const uint8_t* in, int32_t n, bool fast);
  void Refill() {
    if (left_ == 0) Seek(bit_, position_);
  }
  uint32_t Field(int n, uint64_t* value, bool advance);
  template <class T>
  uint32_t ReadBE(int w, T* value, bool advance) {
    uint64_t v = 0;
    if (w < 8 && left_ >= w + 1) {
      for (int i = 0; i < w; ++i) v = (v << 8) | cursor_[i];
      *value = static_cast<T>(v);
      if (advance) Advance(w);
      return kBitOk;
    }
    const uint32_t r = Latch(BigEndian(w, &v, advance));
    if (r == 0) *value = static_cast<T>(v);
    return r;
  }
  uint32_t BigEndian(int w, uint64_t* value, bool advance);
  uint32_t WriteBE(int w, uint64_t value);

  std::atomic<int32_t> refs_{0};
  std::mutex mutex_;
  uint32_t latch_ = 0;
};

namespace detail {
// The scans beneath the start-code search, each giving the first j in [0, n - 4] where the
// bytes p[j..j+2] are 00 00 01, or -1: byte by byte, with SSE2, and with AVX2 (only where the
// processor has it, HasAvx2). The search uses the widest the processor has.
int32_t FindPrefixPlain(const uint8_t* p, int32_t n);
int32_t FindPrefixSse2(const uint8_t* p, int32_t n);
int32_t FindPrefixAvx2(const uint8_t* p, int32_t n);
bool HasAvx2();
}  // namespace detail

// A set of start codes (the byte after a 00 00 01 prefix).
class StartCodeSet {
 public:
  constexpr StartCodeSet(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) bits_[c >> 6] |= uint64_t{1} << (c & 63);
  }
  static constexpr StartCodeSet All() {
    StartCodeSet all;
    for (uint64_t& b : all.bits_) b = ~uint64_t{0};
    return all;
  }
  constexpr bool has(uint8_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

 private:
  constexpr StartCodeSet() = default;
  uint64_t bits_[4] = {};
};

// The bit reader with the start-code search of the program-stream and elementary-stream parsers.
class CBitStreamFind : public CBitStream {
 public:
  using CBitStream::CBitStream;
  // From the next byte boundary, finds the first 00 00 01 prefix whose code byte is stored,
  // moves just after the code byte and gives the code. When none is found the reader moves to
  // the last three bytes (which may begin a prefix the next data completes) and answers 1, so
  // that the result never depends on how the data arrived.
  uint32_t FindStartCode(uint8_t* code);
  // FindStartCode until a code of the set: the prefixes of other codes are passed over.
  uint32_t FindStartCodeIn(const StartCodeSet& codes, uint8_t* code);
};

}  // namespace packetyard
