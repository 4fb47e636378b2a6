/*
 * Tests the aligned allocator and the zero-fill and copy services down to the single byte. The
 * allocator tests install recording functions through a fixture, then compare the raw blocks
 * handed out with those given back. The service tests call each implementation directly from a
 * table, so all of them run whatever processor type is detected. The bulk test first installs a
 * fake processor description, because the reported cache size affects how large blocks are
 * written, and takes it out at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory.h"
#include "processor.h"

namespace {

struct Recorder {
  static inline std::vector<void*> allocated;
  static inline std::vector<void*> released;
  static inline size_t lastRequest = 0;
  static void* Allocate(size_t n) {
    lastRequest = n;
    void* p = std::malloc(n);
    allocated.push_back(p);
    return p;
  }
  static void Release(void* p) {
    released.push_back(p);
    std::free(p);
  }
  static void* Fail(size_t) { return nullptr; }
};

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::allocated.clear();
    Recorder::released.clear();
    ResamplerSetMemoryFunctions(Recorder::Allocate, Recorder::Release);
  }
  void TearDown() override { ResamplerSetMemoryFunctions(nullptr, nullptr); }
};

TEST_F(MemoryTest, BlocksAreAlignedAndReleaseTheirRawBlock) {
  // The sizes lie on both sides of the 32-byte alignment, where rounding errors would show.
  for (int32_t n : {1, 2, 31, 32, 33, 1000}) {
    void* a = ResamplerAlloc8(n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    // The block lies inside the raw block, with a whole pointer's room before it.
    const auto raw = reinterpret_cast<uintptr_t>(Recorder::allocated.back());
    EXPECT_GE(reinterpret_cast<uintptr_t>(a), raw + sizeof(void*));
    EXPECT_LE(reinterpret_cast<uintptr_t>(a) + n, raw + Recorder::lastRequest);
    // Filling the whole block before freeing it proves that whatever ResamplerFree needs to find
    // the raw block lies outside the caller's bytes.
    std::memset(a, 0xAB, static_cast<size_t>(n));
    ResamplerFree(a);
    // This must be an ASSERT: if nothing had been released, back() on the empty log would be
    // undefined.
    ASSERT_EQ(Recorder::released.size(), Recorder::allocated.size());
    EXPECT_EQ(Recorder::released.back(), Recorder::allocated.back());
  }
  void* b16 = ResamplerAlloc16(10);
  void* b32 = ResamplerAlloc32(10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b16) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b32) % 32, 0u);
  ResamplerFree(b16);
  ResamplerFree(b32);
  // Freeing null must not reach Release, or the two logs would differ in length.
  ResamplerFree(nullptr);
  EXPECT_EQ(Recorder::released.size(), Recorder::allocated.size());
}

TEST_F(MemoryTest, RefusedRequestsDoNotReachTheAllocator) {
  EXPECT_EQ(ResamplerAlloc16(0), nullptr);
  EXPECT_EQ(ResamplerAlloc32(-1), nullptr);
  EXPECT_EQ(ResamplerAlignedAlloc(0), nullptr);
  EXPECT_EQ(ResamplerAlloc8(-5), nullptr);
  // Byte counts that do not fit a 32-bit count with the alignment room.
  EXPECT_EQ(ResamplerAlloc8(INT32_MAX), nullptr);
  // 2^30 elements of two bytes make 2^31 bytes, one more than INT32_MAX. The next line reaches the
  // same total with 2^29 elements of four bytes.
  EXPECT_EQ(ResamplerAlloc16(INT32_MAX / 2 + 1), nullptr);
  EXPECT_EQ(ResamplerAlloc32(INT32_MAX / 4 + 1), nullptr);
  // Has to come before Fail is installed, since Fail logs nothing and the check would no longer
  // tell whether the allocator was reached.
  EXPECT_TRUE(Recorder::allocated.empty());
  ResamplerSetMemoryFunctions(Recorder::Fail, Recorder::Release);
  // A valid request whose allocation fails returns null, with no attempt to align the null
  // pointer.
  EXPECT_EQ(ResamplerAlloc8(16), nullptr);
}

using ZeroFn = ResamplerStatus (*)(void*, int32_t);
using CopyFn = ResamplerStatus (*)(const void*, void*, int32_t);
const ZeroFn kZero[] = {ZeroBytes_Type0, ZeroBytes_SSE2};
const CopyFn kCopy[] = {CopyFloats_Type0, CopyFloats_SSE2, CopyFloats_SSE3, CopyFloats_SSSE3, CopyFloats_SSE41};

// An Intel processor whose leaf 2 reports a 512 KiB cache, so that large blocks stream.
int32_t Yes() { return 1; }
void SmallCacheIntel(CpuidRegisters* r, uint32_t leaf, uint32_t) {
  *r = {};
  // The vendor string is read in the order EBX, EDX, ECX, which is why the words look shuffled
  // here. EAX = 2 makes leaf 2 the highest, so there is no leaf 4 to take a cache size from.
  if (leaf == 0) *r = {2, 0x756E6547, 0x6C65746E, 0x49656E69};  // "GenuineIntel"
  if (leaf == 2) *r = {0x00008001, 0, 0, 0};                      // descriptor 0x80
}
uint64_t NoAvx(uint32_t) { return 0; }
const ResamplerCpuInterface kSmallCacheIntel = {Yes, SmallCacheIntel, NoAvx};

TEST(RowServices, StatusesOfEveryMember) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float src[5] = {1, 2, 3, 4, 5};
  for (ZeroFn zero : kZero) {
    // Both arguments are bad here, and the null pointer is reported ahead of the size.
    EXPECT_EQ(zero(nullptr, 0), kResamplerNullPointer);
    EXPECT_EQ(zero(buf, 0), kResamplerBadSize);
    EXPECT_EQ(zero(buf, -3), kResamplerBadSize);
  }
  for (CopyFn copy : kCopy) {
    EXPECT_EQ(copy(src, nullptr, 5), kResamplerNullPointer);
    EXPECT_EQ(copy(nullptr, buf, 0), kResamplerNullPointer);
    EXPECT_EQ(copy(src, buf, 0), kResamplerBadSize);
  }
  EXPECT_EQ(buf[0], 1);
}

// Every length and alignment gives exactly the bytes of a plain loop and writes nothing
// outside; so do blocks large enough to be written with streaming stores.
TEST(RowServices, EveryMemberWritesExactlyItsBytes) {
  ResamplerSetCpuInterface(&kSmallCacheIntel);
  std::vector<int32_t> lengths;
  for (int n = 1; n <= 100; ++n) lengths.push_back(n);
  // 400,000 and 1,200,000 bytes lie on either side of the 512 KiB (524,288 byte) cache.
  for (int n : {100000, 300000}) lengths.push_back(n);  // 400 KiB and 1.2 MiB of elements
  for (int32_t n : lengths) {
    // Sixteen consecutive offsets meet every position relative to a 16-byte boundary, wherever the
    // vector's storage starts. Large blocks try only two, to limit the work.
    const int alignments = n <= 100 ? 16 : 2;
    for (int offset = 0; offset < alignments; ++offset) {
      // Zero-fill counts bytes and copy counts floats, so small n is used directly as a byte
      // count, while large n is scaled to cover the same size as the copy.
      const int64_t bytes = n <= 100 ? n : int64_t{n} * 4;
      for (ZeroFn zero : kZero) {
        // The 32 spare bytes leave at least 17 after the block even at offset 15, and their 0x5A
        // pattern exposes a write on either side.
        std::vector<uint8_t> z(static_cast<size_t>(bytes) + 32, 0x5A), expect = z;
        std::fill(expect.begin() + offset, expect.begin() + offset + bytes, 0);
        ASSERT_EQ(zero(z.data() + offset, static_cast<int32_t>(bytes)), kResamplerOk);
        ASSERT_TRUE(z == expect) << n << " " << offset;
      }
      std::vector<uint8_t> from(static_cast<size_t>(n) * 4 + 32);
      // Neighbouring bytes differ and the pattern repeats only after 256, so a copy shifted by a
      // few bytes cannot match.
      for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 1);
      // Source offsets move by whole floats while the destination moves by single bytes, which
      // varies the alignment of one against the other.
      for (int srcOffset : {0, 4, 12}) {
        for (CopyFn copy : kCopy) {
          std::vector<uint8_t> to(static_cast<size_t>(n) * 4 + 32, 0xEE), expect = to;
          std::copy(from.begin() + srcOffset, from.begin() + srcOffset + n * 4, expect.begin() + offset);
          ASSERT_EQ(copy(from.data() + srcOffset, to.data() + offset, n), kResamplerOk);
          ASSERT_TRUE(to == expect) << n << " " << offset << " " << srcOffset;
        }
      }
    }
  }
  ResamplerSetCpuInterface(nullptr);
}

}  // namespace
