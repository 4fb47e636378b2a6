/*
 * Checks the resampler's row kernels one call at a time on tiny buffers, with no image or resize
 * around them. Expected values come from three places: constants worked out by hand, the
 * double-precision formulas in the ref namespace, and marker values that must survive a call.
 * Float intermediates are compared with a tolerance, while 8-bit and 16-bit results must match
 * exactly, since rounding and clamping are part of what is tested. The linear test feeds the
 * output of the row pass into the column pass, so the two must agree on the scale of the
 * intermediate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lanczos.h"
#include "passes.h"
#include "reference.h"

namespace {

TEST(LanczosWindow, TableFollowsTheWindowFunction) {
  for (int i = 0; i <= 300; ++i) {
    // Entry i holds the window at distance i / 100, so index 150 is distance 1.5.
    ASSERT_NEAR(LanczosWindowTable[i], ref::Window(i / 100.0), 1e-7) << i;
  }
  EXPECT_EQ(LanczosWindowTable[0], 1.0f);
  EXPECT_EQ(LanczosWindowTable[100], 0.0f);
  // The entry at distance 1 is negative zero. EXPECT_EQ treats both zeros as equal, so the sign
  // needs a check of its own.
  EXPECT_TRUE(std::signbit(LanczosWindowTable[100]));
  EXPECT_EQ(LanczosWindowTable[200], 0.0f);
  EXPECT_EQ(LanczosWindowTable[300], 0.0f);
  for (int i = 301; i < kLanczosWindowTableSize; ++i) EXPECT_EQ(LanczosWindowTable[i], 0.0f);
  // Pairs of table index and literal value. They do not go through ref::Window, so an error shared
  // by the table and the reference would still show.
  const std::pair<int, double> telling[] = {{1, 0.99981719},    {25, 0.89006704},  {50, 0.60792708},
                                            {75, 0.27018979},   {125, -0.13287102}, {150, -0.13509491},
                                            {175, -0.06779135}, {225, 0.03002109},  {250, 0.024317089},
                                            {275, 0.00735592},  {299, 0.00001118}};
  for (const auto& [i, v] : telling) EXPECT_NEAR(LanczosWindowTable[i], v, 1e-7) << i;
}

TEST(LanczosWindow, WeightsOfAPosition) {
  const float fractions[] = {0.0f, 0.5f, 0.25f, 0.75f, 0.1f, -1e-7f};
  float w[6 * 6];
  LanczosWeights_Type0(fractions, 6, w);
  const float* w0 = w;
  // Tap k lies at distance |k - 2 - f|. For f = 0 the distances are 2, 1, 0, 1, 2, 3, and the
  // window is zero at each whole distance but 0, so tap 2 takes everything.
  EXPECT_EQ(std::vector<float>(w0, w0 + 6), std::vector<float>({0, 0, 1, 0, 0, 0}));
  // For f = 0.5 the distances are 2.5, 1.5, 0.5, 0.5, 1.5, 2.5. The window values there sum to
  // about 0.9942986, and dividing by that sum turns 0.6079271 into 0.6114131.
  const double half[] = {0.0244565, -0.1358696, 0.6114131, 0.6114131, -0.1358696, 0.0244565};
  const double quarter[] = {0.0301123, -0.1332746, 0.8927708, 0.2710105, -0.0679973, 0.0073783};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(w[6 + k], half[k], 1e-7) << k;
    EXPECT_NEAR(w[12 + k], quarter[k], 1e-7) << k;
    // Fraction 0.75 is 0.25 seen from the other side, so its weights are the same six in reverse
    // order.
    EXPECT_NEAR(w[18 + k], quarter[5 - k], 1e-7) << k;
  }
  EXPECT_EQ(w[6], w[11]);
  EXPECT_EQ(w[7], w[10]);
  EXPECT_EQ(w[8], w[9]);
  for (int p = 0; p < 6; ++p) {
    double sum = 0, expect[6];
    ref::LanczosWeights(fractions[p], expect);
    for (int k = 0; k < 6; ++k) {
      sum += w[6 * p + k];
      EXPECT_NEAR(w[6 * p + k], expect[k], 1e-7) << p << " " << k;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  float untouched[6] = {7, 7, 7, 7, 7, 7};
  // A count of zero must write nothing.
  LanczosWeights_Type0(fractions, 0, untouched);
  EXPECT_EQ(untouched[0], 7.0f);
}

// The cubic of the column pass through four intermediate values, converted to 8 bits.
uint8_t Cubic8(float q0, float q1, float q2, float q3, float t) {
  uint8_t out;
  // Each row pointer refers to a single float, so the count has to stay 1.
  CubicColumn8u_Type0(&out, 1, t, &q0, &q1, &q2, &q3);
  return out;
}

TEST(CubicPasses, LagrangeValuesAndConversion) {
  // At t = 0.5 the weights are -0.0625, 0.5625, 0.5625, -0.0625. The inner pair gives 1.125 * 255
  // = 286.875, which clamps to 255; the outer pair gives -31.875, which clamps to 0.
  EXPECT_EQ(Cubic8(0, 255, 255, 0, 0.5f), 255);  // 286.875
  EXPECT_EQ(Cubic8(255, 0, 0, 255, 0.5f), 0);    // -31.875
  EXPECT_EQ(Cubic8(0, 0, 255, 255, 0.5f), 128);  // 127.5
  for (float t : {-1.0f, 0.0f, 1.0f, 1.5f, 2.0f}) EXPECT_EQ(Cubic8(77, 77, 77, 77, t), 77) << t;
  // The curve passes through its samples at t = -1, 0, 1 and 2, so these results are exact.
  EXPECT_EQ(Cubic8(10, 20, 40, 80, 0.0f), 20);
  EXPECT_EQ(Cubic8(10, 20, 40, 80, 1.0f), 40);
  EXPECT_EQ(Cubic8(10, 20, 40, 80, 2.0f), 80);
  EXPECT_EQ(Cubic8(10, 20, 40, 80, -1.0f), 10);
  // Rounding: k + 0.5 goes up, k + 0.49999 down, (-1, 0) gives 0. A constant run has all
  // differences zero, so the value is the sample itself.
  EXPECT_EQ(Cubic8(3.5f, 3.5f, 3.5f, 3.5f, 0.3f), 4);
  EXPECT_EQ(Cubic8(3.49999f, 3.49999f, 3.49999f, 3.49999f, 0.3f), 3);
  EXPECT_EQ(Cubic8(-0.7f, -0.7f, -0.7f, -0.7f, 0.3f), 0);

  // Row pass against the Lagrange form on random samples and fractions.
  std::mt19937 rng(5);
  std::vector<uint8_t> row(64);
  for (auto& b : row) b = static_cast<uint8_t>(rng());
  std::vector<int32_t> offsets;
  std::vector<float> fractions;
  for (int i = 0; i < 20; ++i) {
    // Offsets count bytes to the second tap. Pixels 1 to 12 keep all four taps, from one pixel
    // before to two after, inside the 16-pixel row.
    offsets.push_back(4 * (1 + static_cast<int32_t>(rng() % 12)));
    // Fractions run from -1 to 1.999, the whole span of the four samples, and not just the middle
    // interval.
    fractions.push_back(static_cast<float>((rng() % 3000) / 1000.0 - 1.0));
  }
  std::vector<float> out(80);
  CubicRow8uC4_Type0(row.data(), 20, offsets.data(), fractions.data(), out.data());
  for (int i = 0; i < 20; ++i) {
    for (int c = 0; c < 4; ++c) {
      const uint8_t* p = row.data() + offsets[i] + c;
      EXPECT_NEAR(out[4 * i + c], ref::Lagrange(p[-4], p[0], p[4], p[8], fractions[i]), 2e-4);
    }
  }
  // Three of four channels: the fourth destination byte stays.
  float r[6] = {1, 2, 3, 4, 5, 6};
  uint8_t dst[8] = {0, 0, 0, 99, 0, 0, 0, 98};
  // The source rows are packed three floats to a pixel while the destination steps four bytes, so
  // r[3] lands in dst[4].
  CubicColumn8uC3in4_Type0(dst, 2, 0.0f, r, r, r, r);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), std::vector<uint8_t>({1, 2, 3, 99, 4, 5, 6, 98}));
}

TEST(LinearPasses, FixedPointValues) {
  const uint8_t row[] = {255, 0, 255};
  const int32_t offsets[] = {0, 1};
  // One pair of 14-bit weights per output, left then right, adding up to 16384.
  const uint16_t leftOnly[] = {16384, 0, 8192, 8192};
  uint16_t h[2];
  LinearRow8uC1_Type0(row, 2, offsets, leftOnly, h);
  EXPECT_EQ(h[0], 16320);  // the sample times 64
  uint8_t out;
  LinearColumn8u_Type0(&out, 1, 0, &h[0], &h[0]);
  EXPECT_EQ(out, 255);
  const uint8_t ramp[] = {0, 255};
  const int32_t zero[] = {0};
  const uint16_t halfway[] = {8192, 8192};
  LinearRow8uC1_Type0(ramp, 1, zero, halfway, h);
  EXPECT_EQ(h[0], 8160);
  for (uint16_t a : {0, 5000, 8192, 16384}) {
    LinearColumn8u_Type0(&out, 1, a, &h[0], &h[0]);
    // 8160 is 127.5 * 64. With equal rows the column weight cancels out, and (8160 * 16384 +
    // 524288) >> 20 is exactly 128, so a half rounds up.
    EXPECT_EQ(out, 128) << a;
  }
  const uint16_t full[] = {65535, 65535};
  const uint16_t pair[] = {3, 16381};
  uint16_t h16;
  LinearRow16uC1_Type0(full, 1, zero, pair, &h16);
  // Full-scale input must stay at 65535 for an uneven split of the weights, without wrapping in 16
  // bits.
  EXPECT_EQ(h16, 65535);
  uint16_t o16;
  LinearColumn16u_Type0(&o16, 1, 7777, &h16, &h16);
  EXPECT_EQ(o16, 65535);
  uint16_t up[3] = {100 * 64, 200 * 64, 50 * 64}, lo[3] = {100 * 64, 0, 250 * 64};
  uint8_t px[8] = {0, 0, 0, 7, 1, 1, 1, 1};
  LinearColumn8uC3in4_Type0(px, 1, 8192, up, lo);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 8), std::vector<uint8_t>({100, 100, 150, 7, 1, 1, 1, 1}));
}

TEST(LanczosPasses, EdgeColumnsTakeTheWeightsOfTheTapsBeyondThem) {
  const float w[6] = {0.02f, -0.1f, 0.7f, 0.4f, -0.05f, 0.03f};
  std::vector<uint8_t> row = {5, 7, 10, 20, 30, 40, 50, 60, 70, 80};
  const uint8_t* start = row.data() + 2;  // two image columns left of the row pointer
  // left is the number of readable columns before the row pointer and width the number from it
  // onwards. Taps sit at base - 2 to base + 3.
  auto pass = [&](int32_t base, int32_t left, int32_t width) {
    const int32_t offsets[] = {base};
    float out;
    LanczosRow8uC1_Type0(start, offsets, w, &out, 1, left, width);
    return static_cast<double>(out);
  };
  auto dot = [&](std::initializer_list<double> weights, std::initializer_list<double> samples) {
    double s = 0;
    auto ws = weights.begin();
    for (double v : samples) s += *ws++ * v;
    return s;
  };
  // With no columns on the left, taps -2 and -1 fall back on column 0, which gets w[0] + w[1] +
  // w[2] = 0.62. The result is 6.2 + 8 - 1.5 + 1.2 = 13.9.
  EXPECT_NEAR(pass(0, 0, 8), dot({w[0] + w[1] + w[2], w[3], w[4], w[5]}, {10, 20, 30, 40}), 1e-4);
  EXPECT_NEAR(pass(0, 1, 8), dot({w[0] + w[1], w[2], w[3], w[4], w[5]}, {7, 10, 20, 30, 40}), 1e-4);
  EXPECT_NEAR(pass(0, 2, 8), dot({w[0], w[1], w[2], w[3], w[4], w[5]}, {5, 7, 10, 20, 30, 40}), 1e-4);
  // Base 7 is the last column, so taps 8, 9 and 10 add their weights to the sample 80.
  EXPECT_NEAR(pass(7, 2, 8), dot({w[0], w[1], w[2] + w[3] + w[4] + w[5]}, {60, 70, 80}), 1e-4);
  EXPECT_NEAR(pass(6, 2, 8), dot({w[0], w[1], w[2], w[3] + w[4] + w[5]}, {50, 60, 70, 80}), 1e-4);
  EXPECT_NEAR(pass(5, 2, 8), dot({w[0], w[1], w[2], w[3], w[4] + w[5]}, {40, 50, 60, 70, 80}), 1e-4);
  EXPECT_NEAR(pass(3, 2, 8), dot({w[0], w[1], w[2], w[3], w[4], w[5]}, {20, 30, 40, 50, 60, 70}), 1e-4);

  uint8_t out[3];
  const float r[6][3] = {{254.6f, -3.2f, 300}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const float one[6] = {1, 0, 0, 0, 0, 0};
  // All the weight is on the first row, which leaves only the conversion: 254.6 rounds to 255,
  // -3.2 clamps to 0 and 300 to 255.
  LanczosColumn8u_Type0(out, 3, one, r[0], r[1], r[2], r[3], r[4], r[5]);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>({255, 0, 255}));
}

TEST(RowSums, AddRowsIntoTheAccumulator) {
  const uint8_t rows[2][8] = {{255, 255, 255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255, 255, 255}};
  int32_t acc[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Zero rows, and then zero width, must leave the accumulator alone.
  SuperSampleSum8uC1_Type0(rows[0], 8, 8, 0, acc);
  SuperSampleSum8uC1_Type0(rows[0], 8, 0, 2, acc);
  for (int32_t v : acc) EXPECT_EQ(v, 1);
  SuperSampleSum8uC4_Type0(rows[0], 8, 2, 2, acc);
  // The kernel adds to what is already there: 1 + 255 + 255 = 511.
  for (int32_t v : acc) EXPECT_EQ(v, 511);
  int32_t cn[8] = {};
  // Three channels are summed per pixel while the pixel step is four, so every fourth accumulator
  // entry stays 0.
  SuperSampleSum8uCn_Type0(rows[0], 8, 2, 2, cn, 4);
  EXPECT_EQ(std::vector<int32_t>(cn, cn + 8), std::vector<int32_t>({510, 510, 510, 0, 510, 510, 510, 0}));
  const float f[2] = {0.1f, 0.2f};
  float facc[2] = {0, 0};
  // The row step is in bytes: 4 moves on by one float, making f two rows of one sample.
  SuperSampleSum32fC1_Type0(f, 4, 1, 2, facc);
  EXPECT_EQ(facc[0], static_cast<float>(0.1f + 0.2f));
}

}  // namespace
