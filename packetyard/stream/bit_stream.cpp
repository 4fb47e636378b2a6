// The bit reader.
#include "stream/bit_stream.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace packetyard {

// ---- CStreamReader ------------------------------------------------------------------------------
CStreamReader::CStreamReader(CStreamStorage* store) { Bind(store); }

// The held blocks are unlocked first, while store_ is still valid. The reader then leaves the
// storage's list before its reference is released, since that release may be the last one.
CStreamReader::~CStreamReader() {
  OnStorageEmptied();
  if (store_) {
    store_->RemoveReader(this);
    store_->Release();
    store_ = nullptr;
  }
}

// A null store gives the reader a new storage of its own, so other methods use store_ without a
// null check. An earlier storage is not let go here; SetStorage does that before it calls this.
void CStreamReader::Bind(CStreamStorage* store) {
  if (!store) store = new CStreamStorage();
  store_ = store;
  store_->AddRef();
  store_->AddReader(this);
}

// Walks block by block from the current one to the block that holds p, so short moves cost little.
// It sets the cursor but not position_, which the callers set themselves. On failure left_ is 0,
// which marks cursor_ as unusable.
uint32_t CStreamReader::LocateBlock(int64_t p) {
  const int32_t count = store_->block_count();
  if (current_ < 0 || current_ >= count) {
    if (count == 0) {
      current_ = -1;
      block_ = nullptr;
      left_ = 0;
      return kBitShort;
    }
    current_ = 0;
  }
  int32_t i = current_;
  CStreamAllocBlock* b = store_->block(i);
  while (p < b->position() && i > 0) b = store_->block(--i);
  while (p >= b->end() && i + 1 < count) b = store_->block(++i);
  current_ = i;
  block_ = b;
  if (p < b->position() || p >= b->end()) {
    left_ = 0;
    return kBitShort;
  }
  // The lock comes before the address is used. For a block covering 1000 to 1500 and p = 1200, the
  // cursor lands 200 bytes in and left_ becomes 300.
  const uint32_t r = HoldBlock(i);
  if (r) {
    left_ = 0;
    return r;
  }
  cursor_ = b->address() + (p - b->position());
  left_ = static_cast<int32_t>(b->end() - p);
  return kBitOk;
}

// Keeps up to two blocks locked, the latest in heldA_, so that moving back and forth over one
// boundary needs no new locks. With 4 and 3 held, asking for 5 locks 5, unlocks 3 and leaves 5 and
// 4.
uint32_t CStreamReader::HoldBlock(int32_t i) {
  if (i == heldA_) return kBitOk;
  if (i == heldB_) {
    heldB_ = heldA_;
    heldA_ = i;
    return kBitOk;
  }
  // The new lock is taken before the older one is given up, so a failure leaves both held blocks
  // as they were.
  const uint32_t r = store_->LockBlock(i);
  if (r) return r;
  if (heldB_ != -1) store_->UnlockBlock(heldB_);
  heldB_ = heldA_;
  heldA_ = i;
  return kBitOk;
}

// Block numbers drop by n when the first n blocks go. With n = 2, a held block 3 becomes 1, and a
// held block 1 is unlocked under its old number and forgotten. If the current block goes,
// position_ stays, so the place can be located again.
uint32_t CStreamReader::OnBlocksDiscarded(int32_t n) {
  for (int32_t* held : {&heldA_, &heldB_}) {
    if (*held < n) {
      if (*held >= 0) store_->UnlockBlock(*held);
      *held = -1;
    } else {
      *held -= n;
    }
  }
  if (current_ < n) {
    current_ = -1;
    block_ = nullptr;
    left_ = 0;
  } else {
    current_ -= n;
  }
  return kBitOk;
}

// Also the common release step of the destructor and SetStorage. The held numbers are checked
// against the block count because the blocks may already be gone.
uint32_t CStreamReader::OnStorageEmptied() {
  if (store_) {
    if (heldA_ >= 0 && heldA_ < store_->block_count()) store_->UnlockBlock(heldA_);
    if (heldB_ >= 0 && heldB_ < store_->block_count()) store_->UnlockBlock(heldB_);
  }
  heldA_ = heldB_ = -1;
  current_ = -1;
  block_ = nullptr;
  cursor_ = nullptr;
  left_ = 0;
  bit_ = 0;
  position_ = 0;
  return kBitOk;
}

// ---- CBitStream -----------------------------------------------------------------------------------
CBitStream::CBitStream(CStreamStorage* store) : CStreamReader(store) {}
CBitStream::~CBitStream() = default;

// The count is kept in a local because the object may no longer exist at the return. The
// acquire-release order makes other threads' earlier writes visible before the delete.
ULONG CBitStream::Release() {
  const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

uint32_t CBitStream::IsEndWithin(int32_t n) {
  if (left_ >= n) return 0;
  return IsEndWithin64(n);
}
// Compared against what remains, so that a huge count cannot overflow the sum.
uint32_t CBitStream::IsEndWithin64(int64_t n) { return n >= store_->size() - position_ ? 1 : 0; }

// The reading, writing and seeking methods below do not take this mutex themselves; callers that
// share a reader hold it around their calls.
uint32_t CBitStream::Lock() {
  mutex_.lock();
  return kBitOk;
}
uint32_t CBitStream::Unlock() {
  mutex_.unlock();
  return kBitOk;
}

// Returns kBitOk only when there is a byte to read at the target. In a storage of 10 bytes,
// Seek(0, 10) moves to the end yet returns kBitShort, while Seek(3, 10) changes nothing.
uint32_t CBitStream::Seek(int32_t bit, int64_t p) {
  if (bit < 0 || bit > 7 || p < 0 || p > store_->size()) return kBitShort;
  const int64_t target = 8 * p + bit;
  const int64_t limit = 8 * store_->size();
  if (target < limit) {
    bit_ = bit;
    position_ = p;
    const uint32_t r = LocateBlock(p);
    if (r) left_ = 0;
    return r;
  }
  if (target == limit) {
    bit_ = bit;
    position_ = p;
    left_ = 0;
  }
  return kBitShort;
}

uint32_t CBitStream::SeekToEnd() {
  Seek(0, store_->size());
  return kBitShort;
}

uint32_t CBitStream::SkipBytesAcross(int32_t c) {
  if (c < 0) return kBitShort;
  if (left_ == 0) return Seek(bit_, position_ + c);
  // Strictly more than c, so the cursor still points at a byte of this block. A skip that uses up
  // the block exactly goes through MoveBytes, which enters the next one.
  if (left_ > c) {
    position_ += c;
    cursor_ += c;
    left_ -= c;
    return kBitOk;
  }
  return MoveBytes(c);
}

// Moves either way and keeps the bit offset. A target outside the storage leaves the reader where
// it was; the exact end is accepted but reported as kBitShort.
uint32_t CBitStream::MoveBytes(int32_t c) {
  if (left_ == 0) return Seek(bit_, position_ + c);
  const int64_t next = position_ + c;
  const int64_t target = 8 * next + bit_;
  const int64_t limit = 8 * store_->size();
  if (target >= 0 && target < limit) {
    position_ = next;
    if (block_ && next >= block_->position() && next < block_->end()) {
      cursor_ += c;
      left_ -= c;
      return kBitOk;
    }
    const uint32_t r = LocateBlock(next);
    if (r) left_ = 0;
    return r;
  }
  if (target >= 0 && target == limit) {
    position_ = next;
    left_ = 0;
  }
  return kBitShort;
}

// A negative count can step back only within the current byte. From bit 3, skipping 14 gives 17,
// so two bytes and bit 1. The range is checked before bit_ changes, so a refused skip moves
// nothing.
uint32_t CBitStream::SkipBitsAcross(int32_t n) {
  const int64_t next = static_cast<int64_t>(bit_) + n;
  if (8 * position_ + next > 8 * store_->size() || next < 0) return kBitShort;
  if (n >= 0) {
    bit_ = static_cast<int32_t>(next % 8);
    const int64_t bytes = next / 8;
    return bytes ? SkipBytes(static_cast<int32_t>(bytes)) : kBitOk;
  }
  bit_ = static_cast<int32_t>(next);
  return kBitOk;
}

uint32_t CBitStream::AlignToByte() { return bit_ ? SkipBits(8 - bit_) : kBitOk; }

uint32_t CBitStream::AlignToBytes(int32_t m) {
  if (m < 1) return kBitShort;
  if (const uint32_t r = AlignToByte()) return r;
  // Alignment is counted from position 0 of the storage, not from a block's start: with m = 4,
  // position 10 moves to 12.
  const int64_t rest = position_ % m;
  return rest ? SkipBytes(static_cast<int32_t>(m - rest)) : kBitOk;
}

uint32_t CBitStream::SetStorage(CStreamStorage* store) {
  OnStorageEmptied();
  if (store_) {
    store_->RemoveReader(this);
    store_->Release();
    store_ = nullptr;
  }
  Bind(store);
  return kBitOk;
}

// Asks for one byte less than has been consumed, so the byte just before the reading position is
// outside the request.
uint32_t CBitStream::DiscardConsumed() { return store_->DiscardBefore(position_ - 1); }

// The fast copy needs all n bytes in the current block; the other path reads through the storage
// by position and can cross blocks. Neither moves the reader.
bool CBitStream::Gather(uint8_t* out, int32_t n, bool fast) {
  if (fast) {
    std::memcpy(out, cursor_, static_cast<size_t>(n));
    return true;
  }
  return store_->Read(out, position_, n) == kStoreOk;
}

void CBitStream::Scatter(const uint8_t* in, int32_t n, bool fast) {
  if (fast) std::memcpy(cursor_, in, static_cast<size_t>(n));
  else store_->Write(in, position_, n);
}

uint32_t CBitStream::Field(int n, uint64_t* value, bool advance) {
  // Handled apart because the shift by 64 - n below would be undefined for n = 0.
  if (n == 0) {
    *value = 0;
    return kBitOk;
  }
  if (n < 0 || n > 64) return kBitShort;
  // Here e is the field's end in bits from the current byte, k the whole bytes to step over and o
  // the new bit offset. At bit 3, n = 12 gives e = 15, k = 1 and o = 7.
  const int e = bit_ + n, k = e / 8, o = e % 8;
  const bool fast = k + 1 < left_;
  if (fast && e <= 64 && left_ >= 8) {
    // The field lies in the next eight bytes of the block: one big-endian load.
    uint64_t w;
    std::memcpy(&w, cursor_, 8);
    // The swap puts the first stream byte on top. Shifting left by bit_ then drops the bits
    // already consumed, and the right shift brings the field down to bit 0.
    w = __builtin_bswap64(w);
    *value = (w << bit_) >> (64 - n);
    if (advance) {
      bit_ = o;
      if (k) SkipBytes(k);
    }
    return kBitOk;
  }
  if (!fast) {
    Refill();
    if (8 * position_ + e > 8 * store_->size() || left_ == 0) return kBitShort;
  }
  const int32_t stored = o ? k + 1 : k;  // bytes that hold field bits
  // A 64-bit field at bit 7 ends at bit 71 and touches nine bytes, hence the buffer's size and the
  // 128-bit accumulator.
  uint8_t bytes[9] = {};
  if (!Gather(bytes, stored, fast)) return kBitShort;
  unsigned __int128 w = 0;
  // Takes k + 1 bytes even when the field ends on a byte boundary. The last one is then a zero
  // that was not read, and the shift by 8 - o = 8 removes it.
  for (int i = 0; i <= k; ++i) w = (w << 8) | bytes[i];
  w >>= (8 - o);
  *value = n == 64 ? static_cast<uint64_t>(w) : static_cast<uint64_t>(w) & ((uint64_t{1} << n) - 1);
  if (advance) {
    bit_ = o;
    if (k) SkipBytes(k);
  }
  return kBitOk;
}

// A read, change and write back of the bytes the field touches, so that neighbouring bits in the
// first and last byte keep their values.
uint32_t CBitStream::WriteBits(int n, uint64_t value) {
  if (n == 0) return kBitOk;
  if (n < 0 || n > 64) return kBitShort;
  // Only the low n bits are written; higher bits of the value never reach the neighbours.
  if (n < 64) value &= (uint64_t{1} << n) - 1;
  const int e = bit_ + n, k = e / 8, o = e % 8;
  const bool fast = k + 1 < left_;
  if (!fast) {
    Refill();
    if (8 * position_ + e > 8 * store_->size() || left_ == 0) return kBitShort;
  }
  const int32_t stored = o ? k + 1 : k;
  uint8_t bytes[9] = {};
  if (!Gather(bytes, stored, fast)) return kBitShort;
  const int width = 8 * (k + 1);
  unsigned __int128 w = 0;
  for (int i = 0; i <= k; ++i) w = (w << 8) | bytes[i];
  const unsigned __int128 ones = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  // At bit 3 with n = 12, width is 16 and e is 15, so the mask is 0xFFF << 1 = 0x1FFE: the top
  // three bits and the lowest one are kept.
  const unsigned __int128 mask = ones << (width - e);
  w = (w & ~mask) | (static_cast<unsigned __int128>(value) << (width - e));
  for (int i = k; i >= 0; --i) {
    bytes[i] = static_cast<uint8_t>(w);
    w >>= 8;
  }
  // Must come before the position moves, since Scatter writes at the current cursor or position.
  Scatter(bytes, stored, fast);
  bit_ = o;
  if (k) SkipBytes(k);
  return kBitOk;
}

// Bits are taken from the highest down. Failure goes through Latch, unlike in Field, which just
// returns it.
uint32_t CBitStream::ReadBit(uint32_t* value) {
  Refill();
  if (position_ >= store_->size() || left_ == 0) return Latch(kBitShort);
  *value = (*cursor_ & (0x80 >> bit_)) ? 1 : 0;
  if (++bit_ == 8) {
    bit_ = 0;
    // The result is ignored: the bit has been read, and stepping onto the end of the storage does
    // not make this read fail.
    SkipBytes(1);
  }
  return kBitOk;
}

uint32_t CBitStream::PeekBit(uint32_t* value) {
  Refill();
  if (position_ >= store_->size() || left_ == 0) return Latch(kBitShort);
  *value = (*cursor_ & (0x80 >> bit_)) ? 1 : 0;
  return kBitOk;
}

uint32_t CBitStream::WriteBit(uint32_t value) {
  Refill();
  if (position_ >= store_->size() || left_ == 0) return kBitShort;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> bit_);
  if (value) *cursor_ |= mask;
  else *cursor_ &= static_cast<uint8_t>(~mask);
  if (++bit_ == 8) {
    bit_ = 0;
    return SkipBytes(1);
  }
  return kBitOk;
}

// Returns the whole byte under the cursor and takes no account of bit_, so callers align first.
uint32_t CBitStream::ReadByteAcross(uint8_t* value) {
  Refill();
  if (position_ >= store_->size() || left_ == 0) return Latch(kBitShort);
  *value = *cursor_;
  SkipBytes(1);
  return kBitOk;
}

uint32_t CBitStream::PeekByteAcross(uint8_t* value) {
  Refill();
  if (position_ >= store_->size() || left_ == 0) return Latch(kBitShort);
  *value = *cursor_;
  return kBitOk;
}

uint32_t CBitStream::WriteByte(uint8_t value) {
  Refill();
  if (position_ >= store_->size() || left_ == 0) return kBitShort;
  *cursor_ = value;
  return SkipBytes(1);
}

// A short read still succeeds. With 10 bytes left and c = 16, it copies 10, sets copied to 10 and
// returns kBitOk, so callers must compare copied with c. Only a read that finds nothing at the
// position gives kBitShort.
uint32_t CBitStream::ReadBytes(void* destination, int32_t c, int32_t* copied) {
  if (c < 0) return Latch(kBitShort);
  auto* d = static_cast<uint8_t*>(destination);
  if (left_ >= c) {
    if (c) std::memcpy(d, cursor_, static_cast<size_t>(c));
    position_ += c;
    cursor_ += c;
    left_ -= c;
    *copied = c;
    return kBitOk;
  }
  Refill();
  *copied = 0;
  while (c > 0) {
    if (left_ == 0) return Latch(kBitShort);
    const int32_t k = std::min(c, left_);
    std::memcpy(d, cursor_, static_cast<size_t>(k));
    *copied += k;
    d += k;
    c -= k;
    if (SkipBytes(k)) return kBitOk;
  }
  return kBitOk;
}

// The buffer limits w to 8. The bytes 00 00 01 B3 give 0x1B3, the form in which the parsers
// compare start codes. As in ReadByteAcross, bit_ plays no part.
uint32_t CBitStream::BigEndian(int w, uint64_t* value, bool advance) {
  const bool fast = w < 8 && left_ >= w + 1;
  if (!fast) {
    Refill();
    if (position_ + w > store_->size() || left_ == 0) return kBitShort;
  }
  uint8_t bytes[8];
  if (!Gather(bytes, w, fast)) return kBitShort;
  uint64_t v = 0;
  for (int i = 0; i < w; ++i) v = (v << 8) | bytes[i];
  *value = v;
  if (advance) SkipBytes(w);
  return kBitOk;
}

uint32_t CBitStream::WriteBE(int w, uint64_t value) {
  const bool fast = w < 8 && left_ >= w + 1;
  if (!fast) {
    Refill();
    if (position_ + w > store_->size() || left_ == 0) return kBitShort;
  }
  uint8_t bytes[8];
  // Filled from the last byte back, so the lowest byte of the value comes last in the stream and
  // bytes above w are dropped.
  for (int i = w - 1; i >= 0; --i) {
    bytes[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  Scatter(bytes, w, fast);
  SkipBytes(w);
  return kBitOk;
}

// ---- the start-code search ------------------------------------------------------------------------
// The prefix scans give the first j in [0, n - 4] where p[j..j+2] is 00 00 01 (its code byte
// p[j+3] inside the n bytes too), or -1. The wide ones test 32 or 64 positions at a time for a
// 00 followed by 01 and look at the byte before only where both are found.
namespace detail {

namespace {
// Byte by byte from j.
int32_t FindPrefixFrom(const uint8_t* p, int32_t n, int32_t j) {
  for (; j + 4 <= n; ++j)
    if (p[j + 2] == 1 && p[j + 1] == 0 && p[j] == 0) return j;
  return -1;
}

// The first candidate in the mask (bit t: position j + t) that has its leading 00, or -1.
template <class Mask>
int32_t FirstWhole(const uint8_t* p, int32_t j, Mask m) {
  while (m) {
    const int t = sizeof(Mask) == 8 ? __builtin_ctzll(m) : __builtin_ctz(static_cast<uint32_t>(m));
    if (p[j + t] == 0) return j + t;
    // Clears the lowest set bit, so candidates are tried in stream order and the first whole
    // prefix wins. The bytes 05 00 01 make a candidate that fails on its 05.
    m &= m - 1;
  }
  return -1;
}
}  // namespace

int32_t FindPrefixPlain(const uint8_t* p, int32_t n) { return FindPrefixFrom(p, n, 0); }

#if defined(__x86_64__) || defined(__i386__)
// 00 01 at positions k + 1 and k + 2 for the 32 candidates from k.
__attribute__((target("avx2"))) inline __m256i ZeroOneAvx2(const uint8_t* p, int32_t k) {
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 1));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 2));
  return _mm256_and_si256(_mm256_cmpeq_epi8(b, _mm256_setzero_si256()), _mm256_cmpeq_epi8(c, _mm256_set1_epi8(1)));
}

// Compiled for AVX2 whatever the rest of the build targets, so it may run only where HasAvx2 is
// true.
__attribute__((target("avx2"))) int32_t FindPrefixAvx2(const uint8_t* p, int32_t n) {
  int32_t j = 0;
  // Candidates j..j+63 need the bytes up to j+66, all of them before p + n - 1.
  for (; j + 67 <= n; j += 64) {
    const __m256i lo = ZeroOneAvx2(p, j), hi = ZeroOneAvx2(p, j + 32);
    if (_mm256_testz_si256(_mm256_or_si256(lo, hi), _mm256_or_si256(lo, hi))) continue;
    // The mask comes back as a signed int. Without the cast to uint32_t, a set bit 31 would spread
    // over the upper half and give false candidates.
    const uint64_t m = static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    const int32_t found = FirstWhole(p, j, m);
    if (found >= 0) return found;
  }
  return FindPrefixFrom(p, n, j);
}
#endif

int32_t FindPrefixSse2(const uint8_t* p, int32_t n) {
  int32_t j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  auto at = [&](int32_t k) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 2));
    return _mm_and_si128(_mm_cmpeq_epi8(b, zero), _mm_cmpeq_epi8(c, one));
  };
  // Candidates j..j+31 need the bytes up to j+34, all of them before p + n - 1.
  for (; j + 35 <= n; j += 32) {
    const __m128i lo = at(j), hi = at(j + 16);
    const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(lo)) | static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
    if (m == 0) continue;
    const int32_t found = FirstWhole(p, j, m);
    if (found >= 0) return found;
  }
#endif
  return FindPrefixFrom(p, n, j);
}

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // FindPrefix calls this during static initialisation, so the processor data is set up explicitly
  // before it is queried.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

#if !defined(__x86_64__) && !defined(__i386__)
// Keeps the name defined on other processors, where the choice below still refers to it.
int32_t FindPrefixAvx2(const uint8_t* p, int32_t n) { return FindPrefixSse2(p, n); }
#endif

namespace {
using FindPrefixFn = int32_t (*)(const uint8_t*, int32_t);
// Chosen once at start-up. The pointer is null until then, so static constructors in other source
// files must not search.
const FindPrefixFn FindPrefix = HasAvx2() ? &FindPrefixAvx2 : &FindPrefixSse2;
}  // namespace

}  // namespace detail

uint32_t CBitStreamFind::FindStartCode(uint8_t* code) { return FindStartCodeIn(StartCodeSet::All(), code); }

// Looks for a prefix within a block where it can and pieces together those that cross a boundary.
// On success the reader stands just after the code byte; on failure, where a search can resume
// once more data has arrived.
uint32_t CBitStreamFind::FindStartCodeIn(const StartCodeSet& codes, uint8_t* code) {
  if (bit_ && AlignToByte()) return Latch(kBitShort);
  int64_t start = position_;  // the search's start, or just after the last code passed over
  const int64_t size = store_->size();
  int64_t i = std::max(start, store_->first());
  while (size - i >= 4) {
    if (left_ == 0 || position_ != i) {
      if (Seek(0, i) != kBitOk) break;
    }
    if (left_ >= 4) {
      // Within the current block: a prefix whose code byte lies in the block too.
      int32_t from = 0;
      while (left_ - from >= 4) {
        const int32_t j = detail::FindPrefix(cursor_ + from, left_ - from);
        if (j < 0) break;
        const int32_t at = from + j;
        const uint8_t c = cursor_[at + 3];
        // An unwanted code is passed over with its code byte, so that byte cannot serve as the
        // first 00 of another prefix.
        from = at + 4;
        if (codes.has(c)) {
          *code = c;
          if (from < left_) Advance(from);
          else Seek(0, i + from);
          return kBitOk;
        }
        start = i + from;
      }
      // The last three bytes stay unsearched, as a prefix may start there and end in the next
      // block. With 100 bytes and no prefix, i moves on by 97; a code passed over near the end can
      // take it further.
      i += std::max(from, left_ - 3);
      continue;
    }
    // The last bytes of a block: a prefix that may run on into the next blocks. The bytes from
    // here on, up to six, give every prefix that starts in them.
    const int32_t tail = left_;
    uint8_t b[6];
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(6, size - i));
    if (store_->Read(b, i, n) != kStoreOk) break;
    int32_t next = tail;
    for (int32_t j = 0; j < tail && j + 4 <= n; ++j) {
      if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1) {
        if (codes.has(b[j + 3])) {
          *code = b[j + 3];
          Seek(0, i + j + 4);
          return kBitOk;
        }
        next = j + 4;
        start = i + next;
        break;
      }
    }
    i += next;
  }
  // Stops three bytes before the end, since those may begin a prefix still to be completed, but
  // not before a code already passed over. With 1000 bytes and no code, the reader is left at 997.
  Seek(0, std::max(start, std::min(i, size - 3)));
  return Latch(kBitShort);
}

}  // namespace packetyard
