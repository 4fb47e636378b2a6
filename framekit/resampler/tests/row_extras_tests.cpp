// The further row routines of the vector code (masked copies and fills, fills of repeated units,
// three-of-four copies, channel insert and extract, reversals) of every build against their
// effect written out unit by unit, at every count up to past two blocks and every alignment,
// with guard bytes around the destination that must keep their values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "row_extras.h"

// Every build's routines by name.
RESAMPLER_DECLARE_ROW_EXTRAS(_SSE2);
RESAMPLER_DECLARE_ROW_EXTRAS(_SSE3);
RESAMPLER_DECLARE_ROW_EXTRAS(_SSSE3);
RESAMPLER_DECLARE_ROW_EXTRAS(_SSE41);

namespace {

using Masked = void (*)(const uint8_t*, uint8_t*, int32_t, const uint8_t*);
using Fill = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t);
using InPlace = void (*)(uint8_t*, uint8_t*, int32_t);
using Mirror = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t);
using Bytes = void (*)(const uint8_t*, uint8_t*, int32_t);

// One build's routines behind plain function pointers, so each test can loop over builds and unit
// sizes. Array positions carry the unit size: copy[3] is the 4-byte routine because the masked
// test's units array holds 4 at index 3. Reordering one without the other would test a routine
// against the wrong size.
struct Build {
  const char* name;
  bool runnable;
  Masked copy[6], fill[6];  // units of 1, 3, 2, 4, 6, 12 bytes
  Fill fills[8];            // units of 1, 2, 3, 4, 6, 8, 12, 16 bytes
  Bytes three8, insert, extract;
  void (*three16)(const uint16_t*, uint16_t*, int32_t);
  InPlace inPlace[3];  // 4, 8, 16
  Mirror mirror[2];    // 8, 16
};
// The suffix S is pasted onto each routine name, and the braces initialise Build by position. A
// new field in Build therefore needs its routine at the same place here.
#define BUILD(NAME, S, RUNS)                                                                                         \
  Build {                                                                                                           \
    NAME, RUNS,                                                                                                     \
        {MaskedCopy8u##S, MaskedCopy8uC3##S, MaskedCopyUnits2##S, MaskedCopyUnits4##S, MaskedCopyUnits6##S,          \
         MaskedCopyUnits12##S},                                                                                     \
        {MaskedFill8u##S, MaskedFill8uC3##S, MaskedFillUnits2##S, MaskedFillUnits4##S, MaskedFillUnits6##S,          \
         MaskedFillUnits12##S},                                                                                     \
        {FillUnits1##S, FillUnits2##S, FillUnits3##S, FillUnits4##S, FillUnits6##S, FillUnits8##S, FillUnits12##S,  \
         FillUnits16##S},                                                                                           \
        CopyThreeOfFour8u##S, InsertChannel8u##S, ExtractChannel8u##S, CopyThreeOfFour16u##S,                       \
        {ReverseInPlace4b##S, ReverseInPlace8b##S, ReverseInPlace16b##S}, {MirrorRow8b##S, MirrorRow16b##S},         \
  }
// The routines of all four builds are linked in, but calling one whose instructions the processor
// lacks would end the test run. Tests skip entries whose runnable flag is false.
const Build kBuilds[] = {
    BUILD("sse2", _SSE2, true),
    BUILD("sse3", _SSE3, __builtin_cpu_supports("sse3") != 0),
    BUILD("ssse3", _SSSE3, __builtin_cpu_supports("ssse3") != 0),
    BUILD("sse41", _SSE41, __builtin_cpu_supports("sse4.1") != 0),
};

// Elements kept around a destination to catch stray writes. They are bytes for the 8-bit buffers
// and samples for the 16-bit ones.
constexpr int kGuard = 32;

// The generator is taken by reference, so successive buffers differ, while each test's fixed seed
// repeats the same sequence on every run.
std::vector<uint8_t> Random(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(RowExtras, MaskedCopiesAndFillsTakeTheSelectedUnits) {
  std::mt19937 rng(61);
  const int units[6] = {1, 3, 2, 4, 6, 12};
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    for (int u = 0; u < 6; ++u) {
      const int unit = units[u];
      for (int32_t count = 0; count <= 40; ++count) {
        for (int offset = 0; offset < 4; ++offset) {
          const size_t bytes = static_cast<size_t>(count) * unit;
          // The 16 extra bytes keep a full vector load that starts at the last unit inside the
          // buffer; the mask gets the same slack.
          const std::vector<uint8_t> src = Random(rng, bytes + 16);
          std::vector<uint8_t> mask(count + 16);
          // About a third of the units are deselected. The others mix 0x80, which is negative as a
          // signed byte, with arbitrary values, since any nonzero mask byte has to select its
          // unit.
          for (auto& m : mask) m = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng() % 4 == 0 ? 0x80 : rng());
          // Fill values: 16 bytes of one value (1-byte units), 8 equal pixels, four equal units.
          std::vector<uint8_t> value(48);
          const std::vector<uint8_t> one = Random(rng, unit);
          // 48 is a multiple of 16 and of all six unit sizes, so the repeated unit runs through
          // three whole vectors without a break.
          for (size_t k = 0; k < value.size(); ++k) value[k] = one[k % unit];
          for (int fill = 0; fill < 2; ++fill) {
            std::vector<uint8_t> dst = Random(rng, bytes + 2 * kGuard + offset);
            std::vector<uint8_t> expect = dst;
            // The buffer grew by offset too, so 32 guard bytes remain on both sides wherever the
            // destination starts.
            uint8_t* d = dst.data() + kGuard + offset;
            for (int32_t i = 0; i < count; ++i) {
              // Skipped units keep the random bytes copied from dst, so the comparison of whole
              // buffers also catches writes to deselected units and guards.
              if (mask[i] == 0) continue;
              std::memcpy(expect.data() + kGuard + offset + static_cast<size_t>(i) * unit,
                          fill ? value.data() : src.data() + static_cast<size_t>(i) * unit, unit);
            }
            (fill ? b.fill[u] : b.copy[u])(fill ? value.data() : src.data(), d, count, mask.data());
            ASSERT_TRUE(dst == expect) << b.name << " unit " << unit << " count " << count << " offset " << offset
                                       << (fill ? " fill" : " copy");
          }
        }
      }
    }
  }
}

TEST(RowExtras, FillsRepeatTheirPattern) {
  std::mt19937 rng(62);
  const int units[8] = {1, 2, 3, 4, 6, 8, 12, 16};
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    for (int u = 0; u < 8; ++u) {
      const int unit = units[u];
      // The shortest run of whole vectors that is also whole units: 48 bytes hold sixteen 3-byte,
      // eight 6-byte or four 12-byte units, while 16 divides evenly by the other sizes.
      const int period = unit == 3 || unit == 6 || unit == 12 ? 48 : 16;
      // The pattern is random over its full period rather than one unit repeated, so starting at
      // the wrong phase shows up even for 1-byte units.
      const std::vector<uint8_t> pattern = Random(rng, period);
      for (int32_t bytes = 0; bytes <= 200; bytes += 1 + static_cast<int32_t>(rng() % 5)) {
        for (int streaming = 0; streaming < 2; ++streaming) {
          for (int offset : {0, 1, 16}) {
            std::vector<uint8_t> store = Random(rng, static_cast<size_t>(bytes) + 2 * kGuard + 32);
            // The destination offset bytes past a 16-byte boundary.
            const size_t align = (16 - reinterpret_cast<uintptr_t>(store.data() + kGuard) % 16) % 16;
            // Offsets 0 and 16 give an aligned destination, 1 a misaligned one. Alignment and
            // offset add at most 15 + 16 = 31 bytes, which the extra 32 in store cover.
            uint8_t* d = store.data() + kGuard + align + offset;
            std::vector<uint8_t> expect = store;
            const size_t at = static_cast<size_t>(d - store.data());
            // Only whole units are written: 50 bytes of 12-byte units fill 48 and leave the last
            // two alone.
            for (int32_t k = 0; k < bytes / unit * unit; ++k) expect[at + k] = pattern[k % period];
            // The streaming flag must not change the result, so both settings share one
            // expectation.
            b.fills[u](pattern.data(), d, bytes, streaming);
            ASSERT_TRUE(store == expect) << b.name << " unit " << unit << " bytes " << bytes << " streaming "
                                         << streaming << " offset " << offset;
          }
        }
      }
    }
  }
}

TEST(RowExtras, ThreeOfFourAndChannels) {
  std::mt19937 rng(63);
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    for (int32_t n = 0; n <= 70; ++n) {
      const std::vector<uint8_t> src = Random(rng, 4 * static_cast<size_t>(n) + 16);
      // Three of four bytes, and of four 16-bit samples (n samples).
      std::vector<uint8_t> dst = Random(rng, n + kGuard), expect = dst;
      // n counts samples, not pixels, so a row may end inside a pixel: n = 6 copies samples 0, 1,
      // 2, 4 and 5 and keeps sample 3.
      for (int32_t k = 0; k < n; ++k) {
        if (k % 4 < 3) expect[k] = src[k];
      }
      b.three8(src.data(), dst.data(), n);
      ASSERT_TRUE(dst == expect) << b.name << " 8-bit " << n;
      std::vector<uint16_t> s16(n + 8), d16(n + kGuard), e16;
      for (auto& v : s16) v = static_cast<uint16_t>(rng());
      for (auto& v : d16) v = static_cast<uint16_t>(rng());
      e16 = d16;
      for (int32_t k = 0; k < n; ++k) {
        if (k % 4 < 3) e16[k] = s16[k];
      }
      b.three16(s16.data(), d16.data(), n);
      ASSERT_TRUE(d16 == e16) << b.name << " 16-bit " << n;
      // Insert into byte 0 of 4-byte pixels; extract it.
      std::vector<uint8_t> wide = Random(rng, 4 * static_cast<size_t>(n) + kGuard), wideExpect = wide;
      // Here n counts pixels. Bytes 1 to 3 of each pixel must survive the insert.
      for (int32_t k = 0; k < n; ++k) wideExpect[4 * k] = src[k];
      b.insert(src.data(), wide.data(), n);
      ASSERT_TRUE(wide == wideExpect) << b.name << " insert " << n;
      std::vector<uint8_t> narrow = Random(rng, n + kGuard), narrowExpect = narrow;
      for (int32_t k = 0; k < n; ++k) narrowExpect[k] = src[4 * k];
      b.extract(src.data(), narrow.data(), n);
      ASSERT_TRUE(narrow == narrowExpect) << b.name << " extract " << n;
    }
  }
}

TEST(RowExtras, ReversalsInPlaceAndOfWideUnits) {
  std::mt19937 rng(64);
  const int inPlaceUnits[3] = {4, 8, 16};
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    for (int u = 0; u < 3; ++u) {
      const int unit = inPlaceUnits[u];
      // Odd counts leave the middle unit in place: n = 5 swaps two pairs and unit 2 stays. With n
      // = 0 both pointers are equal and the pair count is 0.
      for (int32_t n = 0; n <= 21; ++n) {
        std::vector<uint8_t> row = Random(rng, static_cast<size_t>(n) * unit + 2 * kGuard), expect = row;
        for (int32_t k = 0; k < n; ++k) {
          std::memcpy(expect.data() + kGuard + static_cast<size_t>(n - 1 - k) * unit,
                      row.data() + kGuard + static_cast<size_t>(k) * unit, unit);
        }
        uint8_t* start = row.data() + kGuard;
        // Takes the start, the end one past the last unit, and the number of pairs to swap, not
        // the number of units.
        b.inPlace[u](start, start + static_cast<size_t>(n) * unit, n / 2);
        ASSERT_TRUE(row == expect) << b.name << " in place " << unit << " " << n;
      }
    }
    for (int u = 0; u < 2; ++u) {
      const int unit = u == 0 ? 8 : 16;
      for (int32_t n = 1; n <= 21; ++n) {
        for (int streaming = 0; streaming < 2; ++streaming) {
          for (int offset : {0, 4, 8}) {
            const std::vector<uint8_t> src = Random(rng, static_cast<size_t>(n) * unit);
            std::vector<uint8_t> dst = Random(rng, static_cast<size_t>(n) * unit + 2 * kGuard + 16);
            const size_t align = (16 - reinterpret_cast<uintptr_t>(dst.data() + kGuard) % 16) % 16;
            // Alignment and offset use up to 15 + 8 = 23 bytes, so at least 25 guard bytes remain
            // after the last unit.
            uint8_t* first = dst.data() + kGuard + align + offset;
            std::vector<uint8_t> expect = dst;
            for (int32_t k = 0; k < n; ++k) {
              std::memcpy(expect.data() + (first - dst.data()) + static_cast<size_t>(n - 1 - k) * unit,
                          src.data() + static_cast<size_t>(k) * unit, unit);
            }
            // The destination is passed as its end, one past the last unit, because source unit 0
            // lands in the last place and later units go downwards from there.
            b.mirror[u](src.data(), first + static_cast<size_t>(n) * unit, n, streaming);
            ASSERT_TRUE(dst == expect) << b.name << " mirror " << unit << " " << n << " " << streaming;
          }
        }
      }
    }
  }
}

TEST(RowExtras, SelectMasks) {
  const ResamplerSelectMasks& m = SelectMasks_SSE2;
  EXPECT_EQ(m.bytes012[0], 0xFF);
  EXPECT_EQ(m.bytes012[3], 0);
  EXPECT_EQ(m.byte3[7], 0xFF);
  EXPECT_EQ(m.byte3[6], 0);
  // Three 16-bit words cover bytes 0 to 5, so byte 6 is the first one cleared.
  EXPECT_EQ(m.words012[5], 0xFF);
  EXPECT_EQ(m.words012[6], 0);
  // Adding 0x7F to a byte sets its top bit exactly when the byte was 1 to 0x80, and with
  // saturation for larger values too; 0 gives 0x7F, top bit clear.
  EXPECT_EQ(m.signFromNonZero[15], 0x7F);
  // The index is a bit mask of pixels: bit 1 selects pixel 1, which occupies bytes 3 to 5 of
  // packed 3-byte pixels.
  EXPECT_EQ(m.pixels3[0b0010][3], 0xFF);
  EXPECT_EQ(m.pixels3[0b0010][2], 0);
  EXPECT_EQ(m.pixels3[0b1111][12], 0);  // four pixels fill 12 of the 16 bytes
  // Bit 3 selects the fourth 4-byte unit, which starts at byte 12.
  EXPECT_EQ(m.units4[0b1000][12], 0xFF);
  EXPECT_EQ(std::memcmp(&SelectMasks_SSE2, &SelectMasks_SSSE3, sizeof(ResamplerSelectMasks)), 0);
}

}  // namespace
