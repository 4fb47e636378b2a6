// The four-tap and six-tap kernels and the signed 16-bit Lanczos column passes against a
// straightforward weighted sum and the worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "driver.h"
#include "kernels_type0.h"
#include "passes.h"

namespace {

// The conversion of the column kernels written out.
double Convert8u(double v) { return std::min(255.0, std::max(0.0, std::trunc(v + 0.5000001))); }
// Reference for the signed conversion: half is added away from zero, the fraction is cut off, and
// only then is the result clamped. For -2.5 that is trunc(-3.0000001) = -3. Zero takes the
// negative branch and still gives 0, because trunc(-0.5000001) drops the fraction.
double Convert16s(double v) {
  const double t = std::trunc(v > 0 ? v + 0.5000001 : v - 0.0000001 - 0.5);
  return std::min(32767.0, std::max(-32768.0, t));
}

TEST(FixedTaps, ColumnConversionsOfTheWorkedValues) {
  // Signed 16-bit: -2.5 gives -3, 2.5 gives 3, -0.4 gives 0 (a single weight of 1 on row 0).
  // These are the generic kernels' conversions; processor types 1 to 3 add 0.5 + 2^-23 and
  // truncate for either sign in their four-weight columns (fixed_taps_simd_tests.cpp).
  const float one4[4] = {1, 0, 0, 0};
  const float one6[6] = {1, 0, 0, 0, 0, 0};
  const float values[] = {-2.5f, 2.5f, -0.4f, 40000.0f, -40000.0f};
  const int16_t expected[] = {-3, 3, 0, 32767, -32768};
  // Shared by all the rows whose weight is 0, so each input value reaches the conversion unchanged
  // by the sum.
  const float zero[5] = {};
  int16_t d4[5], d6[5];
  Taps4Column16s_Type0(d4, 5, one4, values, zero, zero, zero);
  LanczosColumn16s_Type0(d6, 5, one6, values, zero, zero, zero, zero, zero);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d4[i], expected[i]) << values[i];
    EXPECT_EQ(d6[i], expected[i]) << values[i];
  }
  // 8-bit: 254.6 gives 255, -3.2 gives 0, 300 gives 255; 127.5 (half of 255) gives 128.
  const float v8[] = {254.6f, -3.2f, 300.0f, 127.5f};
  // Clamping follows rounding: 300 ends at 255 and -3.2 at 0, while 127.5 becomes
  // trunc(128.0000001) = 128.
  const uint8_t e8[] = {255, 0, 255, 128};
  uint8_t b[4];
  Taps4Column8u_Type0(b, 4, one4, v8, zero, zero, zero);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], e8[i]) << v8[i];
}

// Random samples and weights go through the row kernels for one, three and four channels, then
// through the column kernels, and each output is compared with the same sum computed in double.
TEST(FixedTaps, RowAndColumnKernelsAreTheWeightedSums) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(-300, 300);
  std::uniform_real_distribution<float> weight(-0.3f, 0.8f);
  constexpr int kWidth = 24, kOut = 9;
  // Sized for four channels; the runs with one and three channels read a shorter prefix of the
  // same samples.
  std::vector<int16_t> src(4 * kWidth);
  for (auto& s : src) s = static_cast<int16_t>(sample(rng));
  std::vector<float> w4(4 * kOut), w6(6 * kOut);
  for (auto& w : w4) w = weight(rng);
  for (auto& w : w6) w = weight(rng);
  std::vector<int32_t> base(kOut);
  // The bases run from 2 to 18, so six taps reach pixels 0 to 21 of the 24.
  for (int x = 0; x < kOut; ++x) base[x] = 2 + 2 * x;  // taps -2 .. +3 stay inside the row
  for (int channels : {1, 3, 4}) {
    const int stride = channels;
    std::vector<int32_t> offsets(kOut);
    // The kernels take offsets in samples, not pixels or bytes: base 4 with three channels becomes
    // offset 12.
    for (int x = 0; x < kOut; ++x) offsets[x] = base[x] * stride;
    std::vector<float> out4(channels * kOut), out6(channels * kOut);
    const int16_t* s = src.data();
    if (channels == 4) {
      Taps4Row16sC4_Type0(s, kOut, offsets.data(), w4.data(), out4.data());
      Taps6Row16sC4_Type0(s, offsets.data(), w6.data(), out6.data(), kOut);
    } else if (channels == 3) {
      Taps4Row16sC3_Type0(s, kOut, 3, offsets.data(), w4.data(), out4.data());
      Taps6Row16sC3_Type0(s, 3, offsets.data(), w6.data(), out6.data(), kOut);
    } else {
      Taps4Row16sC1_Type0(s, kOut, offsets.data(), w4.data(), out4.data());
      Taps6Row16sC1_Type0(s, offsets.data(), w6.data(), out6.data(), kOut);
    }
    for (int x = 0; x < kOut; ++x)
      for (int c = 0; c < channels; ++c) {
        double r4 = 0, r6 = 0;
        // Four taps start one pixel before the base and six taps start two before it. With base 2
        // they cover pixels 1 to 4 and 0 to 5.
        for (int t = 0; t < 4; ++t) r4 += double(w4[4 * x + t]) * s[(base[x] - 1 + t) * stride + c];
        for (int t = 0; t < 6; ++t) r6 += double(w6[6 * x + t]) * s[(base[x] - 2 + t) * stride + c];
        // The kernels sum in float. With sums of up to about 1440, a float step is near 0.0001, so
        // 1e-3 leaves room for a few rounding steps.
        EXPECT_NEAR(out4[channels * x + c], r4, 1e-3) << channels << " " << x;
        EXPECT_NEAR(out6[channels * x + c], r6, 1e-3) << channels << " " << x;
      }
  }
  // Columns, with C3in4 leaving the fourth sample of every pixel.
  std::vector<float> rows[6];
  // Twelve samples serve both as a plain row and as four pixels of three samples. The factor 0.7
  // gives fractions, so rounding is exercised too.
  for (auto& r : rows) {
    r.resize(12);
    for (auto& v : r) v = static_cast<float>(sample(rng)) * 0.7f;
  }
  int16_t plain[12], packed[16];
  for (auto& p : packed) p = 77;
  LanczosColumn16s_Type0(plain, 12, w6.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                         rows[4].data(), rows[5].data());
  LanczosColumn16sC3in4_Type0(packed, 4, w6.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                              rows[4].data(), rows[5].data());
  for (int i = 0; i < 12; ++i) {
    double v = 0;
    for (int t = 0; t < 6; ++t) v += double(w6[t]) * rows[t][i];
    EXPECT_EQ(plain[i], Convert16s(v)) << i;
    // Sample i moves to pixel i / 3 of a four-sample layout: i = 7 is sample 1 of pixel 2 and
    // lands at index 9.
    EXPECT_EQ(packed[4 * (i / 3) + i % 3], plain[i]) << i;
  }
  for (int p = 0; p < 4; ++p) EXPECT_EQ(packed[4 * p + 3], 77);
  uint8_t bytes[12];
  // Uses the first four weights and rows only. Negative sums are possible here, and both sides
  // must turn them into 0.
  Taps4Column8u_Type0(bytes, 12, w4.data(), rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data());
  for (int i = 0; i < 12; ++i) {
    double v = 0;
    for (int t = 0; t < 4; ++t) v += double(w4[t]) * rows[t][i];
    EXPECT_EQ(bytes[i], Convert8u(v)) << i;
  }
}

// Through the kernel table: a whole image from interior bases with the caller's weights.
TEST(FixedTaps, TableEntriesRunTheFixedTapKernels) {
  for (int e : {26, 27, 28, 29, 30, 31, 32, 33, 40, 41, 42, 43, 44, 45, 46, 47})
    EXPECT_NE(ResizeKernelTable_Type0.entries[e], nullptr) << e;
  constexpr int kW = 16, kH = 12, kOutW = 5, kOutH = 4;
  std::vector<uint8_t> src(kW * kH);
  std::mt19937 rng(3);
  for (auto& s : src) s = static_cast<uint8_t>(rng());
  for (int taps : {4, 6}) {
    std::vector<int32_t> rowOffset(kOutH), colOffset(kOutW);
    std::vector<float> rowW(taps * kOutH), colW(taps * kOutW);
    // Row offsets are already multiplied by the row length. The base rows are 2, 4, 6 and 8, so
    // six taps read rows 0 to 11, exactly the image height.
    for (int i = 0; i < kOutH; ++i) rowOffset[i] = (2 + 2 * i) * kW;
    for (int x = 0; x < kOutW; ++x) colOffset[x] = 2 + 2 * x;
    // Equal weights adding up to 1 make each output the mean of a square block, 16 samples for
    // four taps and 36 for six.
    for (auto& w : rowW) w = 1.0f / taps;
    for (auto& w : colW) w = 1.0f / taps;
    std::vector<float> buffers[6];
    ResizeKernelArgs a;
    // All six row buffers are supplied for both tap counts, although four taps combine only four
    // rows.
    for (int b = 0; b < 6; ++b) {
      buffers[b].resize(kOutW + 4);
      a.buffers[b] = buffers[b].data();
    }
    std::vector<uint8_t> dst(kOutW * kOutH, 0);
    a.src = src.data();
    a.dst = dst.data();
    a.srcStep = kW;
    a.dstStep = kOutW;
    a.dstWidth = kOutW;
    a.dstHeight = kOutH;
    a.rowOffset = rowOffset.data();
    a.colOffset = colOffset.data();
    a.rowWeights = rowW.data();
    a.colWeights = colW.data();
    ResizeKernelTable_Type0.entries[taps == 4 ? 30 : 44](a);
    const int first = taps == 4 ? -1 : -2;
    for (int i = 0; i < kOutH; ++i)
      for (int x = 0; x < kOutW; ++x) {
        double v = 0;
        for (int r = 0; r < taps; ++r) {
          double h = 0;
          for (int t = 0; t < taps; ++t)
            h += double(colW[taps * x + t]) * src[(2 + 2 * i + first + r) * kW + 2 + 2 * x + first + t];
          // The horizontal sum is narrowed to float before the vertical pass because the kernels
          // keep their intermediate rows in float buffers. The final comparison is exact, so the
          // reference has to follow that.
          v += double(rowW[taps * i + r]) * static_cast<float>(h);
        }
        EXPECT_EQ(dst[i * kOutW + x], Convert8u(v)) << taps << " " << i << " " << x;
      }
  }
}

}  // namespace
