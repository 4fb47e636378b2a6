// Super-sampling row kernels of the vector code (simd.h) for 8-bit samples: the vertical
// passes into the accumulator row and the horizontal pass of one destination row. The frame
// loop and the odd-width rests of the vertical passes are baseline code (simd_entry.cpp,
// simd_any.h). Built once per instruction level; nothing here is shared inline with other
// translation units.
//
// One accumulator row of the region's D columns serves every destination row. Whole ratios
// (mode 0) sum exact 32-bit integers and give type 0's bytes. Fractional ratios accumulate
// in single precision: a weighted row adds single(double(sample) * weight), and the
// horizontal runs are summed in a fixed order (blocks of four lanes from a 16-byte boundary
// for one channel, even and odd pixels in two sums for three and four), so a byte can
// differ from type 0's by one at a rounding boundary. Rows below the region and columns
// beyond D are never read; results are rounded half up and saturated.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "simd.h"
#include "simd_lanes.h"
#include "simd_taps.h"

namespace {

constexpr double kEps = 1e-7;

inline uint8_t StoreByte(double sum, double h) {
  const double t = sum * h + 0.5;
  if (t >= 255.0) return 255;
  if (!(t > 0.0)) return 0;
  return static_cast<uint8_t>(t);
}

// ---- Vertical passes over n contiguous samples. ----

// acc[k] = sum over count rows of the samples at k (32-bit, wrapping like unsigned sums).
void ColumnSums(const uint8_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  for (int32_t k = 0; k < n; k += 16) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    const uint8_t* p = src + k;
    for (int32_t r = 0; r < count; ++r, p += step) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      s0 = _mm_add_epi32(s0, WidenBytes(v));
      s1 = _mm_add_epi32(s1, WidenBytes(_mm_srli_si128(v, 4)));
      s2 = _mm_add_epi32(s2, WidenBytes(_mm_srli_si128(v, 8)));
      s3 = _mm_add_epi32(s3, WidenBytes(_mm_srli_si128(v, 12)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k + 4), s1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k + 8), s2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k + 12), s3);
  }
}

// The same sums in 16-bit lanes, for counts whose sums stay below 65536.
void ColumnSums16(const uint8_t* src, int32_t step, int32_t n, int32_t count, uint16_t* acc) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k = 0; k < n; k += 16) {
    __m128i lo = zero, hi = zero;
    const uint8_t* p = src + k;
    for (int32_t r = 0; r < count; ++r, p += step) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k + 8), hi);
  }
}

// acc = single(acc + s).
void AddWholeRow(const uint8_t* s, int32_t n, float* acc) {
  for (int32_t k = 0; k < n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    for (int q = 0; q < 4; ++q) {
      const __m128i b = WidenBytes(q == 0 ? v : q == 1 ? _mm_srli_si128(v, 4) : q == 2 ? _mm_srli_si128(v, 8)
                                                                                               : _mm_srli_si128(v, 12));
      _mm_storeu_ps(acc + k + 4 * q, _mm_add_ps(_mm_loadu_ps(acc + k + 4 * q), _mm_cvtepi32_ps(b)));
    }
  }
}

// acc = single(acc + single(double(s) * w)).
void AddWeightedRow(const uint8_t* s, int32_t n, double w, float* acc) {
  const __m128d wv = _mm_set1_pd(w);
  for (int32_t k = 0; k < n; k += 4) {
    int32_t four;
    __builtin_memcpy(&four, s + k, 4);
    const __m128i v = WidenBytes(_mm_cvtsi32_si128(four));
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), wv));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), wv));
    _mm_storeu_ps(acc + k, _mm_add_ps(_mm_loadu_ps(acc + k), _mm_movelh_ps(lo, hi)));
  }
}

// Whether w is a single-precision value: then single(double(x) * w) of a sample or a
// single-precision x is the single-precision product x * single(w), since the double product
// of the two is exact and both round it once.
inline bool SingleWeight(double w) { return static_cast<double>(static_cast<float>(w)) == w; }

// The weights of the rows of one pass, and whether each is a single-precision value.
struct PassWeights {
  PassWeights(const double* weights, int32_t count) {
    for (int32_t j = 0; j < count; ++j) {
      single[j] = static_cast<float>(weights[j]);
      exactSingle[j] = SingleWeight(weights[j]);
    }
  }
  float single[kSuperRowsAtOnce];
  bool exactSingle[kSuperRowsAtOnce];
};

// acc = single(...single(single(start + t0) + t1)... + t(count-1)) with tj = single(double(s)
// * wj) of row j, start 0 or acc: the rows' additions in their order, in one pass.
void AccumulateRows(const uint8_t* const* rows, const double* weights, int32_t count, bool first, int32_t n,
                    float* acc) {
  const PassWeights pw(weights, count);
  const float* single = pw.single;
  const bool* exactSingle = pw.exactSingle;
  for (int32_t k = 0; k < n; k += 16) {
    __m128 sum[4];
    for (int q = 0; q < 4; ++q) sum[q] = first ? _mm_setzero_ps() : _mm_loadu_ps(acc + k + 4 * q);
    for (int32_t j = 0; j < count; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + k));
      const __m128i b[4] = {WidenBytes(v), WidenBytes(_mm_srli_si128(v, 4)), WidenBytes(_mm_srli_si128(v, 8)),
                            WidenBytes(_mm_srli_si128(v, 12))};
      if (exactSingle[j]) {
        const __m128 wv = _mm_set1_ps(single[j]);
        for (int q = 0; q < 4; ++q) sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(_mm_cvtepi32_ps(b[q]), wv));
      } else {
        const __m128d wv = _mm_set1_pd(weights[j]);
        for (int q = 0; q < 4; ++q) {
          const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(b[q]), wv));
          const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(b[q], 8)), wv));
          sum[q] = _mm_add_ps(sum[q], _mm_movelh_ps(lo, hi));
        }
      }
    }
    for (int q = 0; q < 4; ++q) _mm_storeu_ps(acc + k + 4 * q, sum[q]);
  }
}

// 16-bit samples: acc[k] = sum over count rows of the samples at k, 32-bit and wrapping like
// unsigned sums (n a multiple of 8).
void ColumnSums16u(const uint16_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  for (int32_t k = 0; k < n; k += 8) {
    __m128i lo = _mm_setzero_si128(), hi = lo;
    const char* p = reinterpret_cast<const char*>(src + k);
    for (int32_t r = 0; r < count; ++r, p += step) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lo = _mm_add_epi32(lo, WidenWords(v));
      hi = _mm_add_epi32(hi, WidenWords(_mm_srli_si128(v, 8)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + k + 4), hi);
  }
}

// Signed 16-bit samples: out = the sums over rows rows (step bytes apart) of the sign-extended
// samples, stored as 32-bit integers; only the samples of the n columns or pixels are read.
inline __m128i WidenSignedWords(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline const int16_t* RowOf(const int16_t* src, int32_t step, int32_t r) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(src) + static_cast<ptrdiff_t>(r) * step);
}
// The sum of sample k over the rows, one sample at a time.
inline int32_t SignedColumnSum(const int16_t* src, int32_t step, int32_t rows, ptrdiff_t k) {
  uint32_t sum = 0;  // wraps like the lanes
  for (int32_t r = 0; r < rows; ++r) sum += static_cast<uint32_t>(static_cast<int32_t>(RowOf(src, step, r)[k]));
  return static_cast<int32_t>(sum);
}
// Eight samples from k: two four-lane sums.
inline void SignedEight(const int16_t* src, int32_t step, int32_t rows, ptrdiff_t k, __m128i* lo, __m128i* hi) {
  __m128i a = _mm_setzero_si128(), b = a;
  for (int32_t r = 0; r < rows; ++r) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(RowOf(src, step, r) + k));
    a = _mm_add_epi32(a, WidenSignedWords(v));
    b = _mm_add_epi32(b, WidenSignedWords(_mm_srli_si128(v, 8)));
  }
  *lo = a;
  *hi = b;
}

void SumRows16sOne(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {  // eight columns per step
    __m128i lo, hi;
    SignedEight(src, step, rows, x, &lo, &hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), hi);
  }
  for (; x < n; ++x) out[x] = SignedColumnSum(src, step, rows, x);
}

void SumRows16sFour(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out) {
  int32_t p = 0;
  for (; p + 2 <= n; p += 2) {  // two pixels per step
    __m128i lo, hi;
    SignedEight(src, step, rows, 4 * static_cast<ptrdiff_t>(p), &lo, &hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * p), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * p + 4), hi);
  }
  for (; p < n; ++p) {
    for (int c = 0; c < 4; ++c) out[4 * p + c] = SignedColumnSum(src, step, rows, 4 * static_cast<ptrdiff_t>(p) + c);
  }
}

// Three samples of every pixel: ch = 4 two pixels per step, three sums per pixel at a stride
// of four (the fourth left as it is); any other ch four pixels of three samples per step,
// the sums packed three per pixel.
void SumRows16sThree(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out, int32_t ch) {
  int32_t p = 0;
  if (ch == 4) {
    for (; p + 2 <= n; p += 2) {
      __m128i lo, hi;
      SignedEight(src, step, rows, 4 * static_cast<ptrdiff_t>(p), &lo, &hi);
      alignas(16) int32_t sums[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(sums), lo);
      _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), hi);
      for (int c = 0; c < 3; ++c) {
        out[4 * p + c] = sums[c];
        out[4 * p + 4 + c] = sums[4 + c];
      }
    }
    for (; p < n; ++p) {
      for (int c = 0; c < 3; ++c) out[4 * p + c] = SignedColumnSum(src, step, rows, 4 * static_cast<ptrdiff_t>(p) + c);
    }
    return;
  }
  for (; p + 4 <= n; p += 4) {  // twelve samples: eight, then four
    const ptrdiff_t k = 3 * static_cast<ptrdiff_t>(p);
    __m128i lo, hi, last = _mm_setzero_si128();
    SignedEight(src, step, rows, k, &lo, &hi);
    for (int32_t r = 0; r < rows; ++r) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(RowOf(src, step, r) + k + 8));
      last = _mm_add_epi32(last, WidenSignedWords(v));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), last);
  }
  for (; p < n; ++p) {
    for (int c = 0; c < 3; ++c) out[3 * p + c] = SignedColumnSum(src, step, rows, 3 * static_cast<ptrdiff_t>(p) + c);
  }
}

// ---- Horizontal runs in single precision. ----

// One channel: m columns from b added to e. From the next 16-byte boundary on (the leading
// columns into e, which starts the first lane), blocks in four-lane sums: processor type 1
// blocks of 4 in one sum, then (first + third) + (second + fourth); the others blocks of 8 in
// two sums V and W, then U = V + W and (U0 + U1) + (U2 + U3). The columns left over, and runs
// too short for one block, one by one.
[[gnu::always_inline]] inline float RunC1(float e, const float* q, int32_t b, int32_t m) {
#if defined(RESAMPLER_SIMD_RUNS_IN_FOURS)
  constexpr int32_t kBlock = 4;
#else
  constexpr int32_t kBlock = 8;
#endif
  const int32_t h = (4 - (b & 3)) & 3;  // b >= 0
  if (m < h + kBlock) {
    for (int32_t c = b; c < b + m; ++c) e = e + q[c];
    return e;
  }
  int32_t c = b;
  for (; c < b + h; ++c) e = e + q[c];
  __m128 A = _mm_set_ss(e);
  const int32_t blocks = (m - h) / kBlock;
#if defined(RESAMPLER_SIMD_RUNS_IN_FOURS)
  for (int32_t t = 0; t < blocks; ++t, c += 4) A = _mm_add_ps(A, _mm_load_ps(q + c));
  const __m128 pairs = _mm_add_ps(A, _mm_movehl_ps(A, A));  // first + third, second + fourth
  e = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
#else
  __m128 B = _mm_setzero_ps();
  for (int32_t t = 0; t < blocks; ++t, c += 8) {
    A = _mm_add_ps(A, _mm_load_ps(q + c));
    B = _mm_add_ps(B, _mm_load_ps(q + c + 4));
  }
  e = SumLanes(_mm_add_ps(A, B));
#endif
  for (; c < b + m; ++c) e = e + q[c];
  return e;
}

// Pixels of Channels floats: even pixels into e, odd ones into a second sum, then their sum,
// and the last pixel of an odd count after it. Lanes are channels (four-channel pixels).
inline __m128 Load4(const float* q, int32_t pixel) { return _mm_loadu_ps(q + 4 * static_cast<ptrdiff_t>(pixel)); }

__m128 RunC4(__m128 e, const float* q, int32_t b, int32_t m) {
  __m128 odd = _mm_setzero_ps();
  int32_t k = 0;
  for (; k + 2 <= m; k += 2) {
    e = _mm_add_ps(e, Load4(q, b + k));
    odd = _mm_add_ps(odd, Load4(q, b + k + 1));
  }
  e = _mm_add_ps(e, odd);
  if (k < m) e = _mm_add_ps(e, Load4(q, b + k));
  return e;
}

// Three channels of pixels u (3 or 4) floats apart.
float RunC3(float e, const float* q, int32_t b, int32_t m, int c, int32_t u) {
  float odd = 0.0f;
  int32_t k = 0;
  for (; k + 2 <= m; k += 2) {
    e = e + q[u * static_cast<ptrdiff_t>(b + k) + c];
    odd = odd + q[u * static_cast<ptrdiff_t>(b + k + 1) + c];
  }
  e = e + odd;
  if (k < m) e = e + q[u * static_cast<ptrdiff_t>(b + k) + c];
  return e;
}

// single(double(q) * w), lane by lane.
inline __m128 Share4(__m128 q, double w) {
  if (SingleWeight(w)) return _mm_mul_ps(q, _mm_set1_ps(static_cast<float>(w)));
  const __m128d wv = _mm_set1_pd(w);
  const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(q), wv));
  const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(q, q)), wv));
  return _mm_movelh_ps(lo, hi);
}
inline float Share(float q, double w) {
  if (SingleWeight(w)) return q * static_cast<float>(w);
  return static_cast<float>(static_cast<double>(q) * w);
}

// Four conversions at once: double(sum) * h + 0.5, saturated, truncated.
inline void Store4Float(uint8_t* d, __m128 sum, double h) {
  const __m128d hv = _mm_set1_pd(h), half = _mm_set1_pd(0.5), lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
  auto convert = [&](__m128d s) { return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_add_pd(_mm_mul_pd(s, hv), half), hi), lo)); };
  const __m128i a = convert(_mm_cvtps_pd(sum));
  const __m128i b = convert(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)));
  const __m128i v = _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_setzero_si128());
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
  __builtin_memcpy(d, &bytes, 4);
}
inline void Store4Int(uint8_t* d, __m128i sum, double h) {
  const __m128d hv = _mm_set1_pd(h), half = _mm_set1_pd(0.5), lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
  auto convert = [&](__m128d s) { return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_add_pd(_mm_mul_pd(s, hv), half), hi), lo)); };
  const __m128i a = convert(_mm_cvtepi32_pd(sum));
  const __m128i b = convert(_mm_cvtepi32_pd(_mm_srli_si128(sum, 8)));
  const __m128i v = _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_setzero_si128());
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
  __builtin_memcpy(d, &bytes, 4);
}

// double(sum) * h + 0.5, limited to 0 .. 65535 and truncated: type 0's 16-bit store.
inline uint16_t StoreSample16(double sum, double h) {
  const double t = h * sum + 0.5;
  if (t >= 65535.0) return 65535;
  if (!(t > 0.0)) return 0;
  return static_cast<uint16_t>(t);
}

// Float destinations: single(double(sum) * h), no offset, truncation or limit.
inline float StoreFloat(double sum, double h) { return static_cast<float>(sum * h); }

// The conversion of one float sum, and of the four channel sums of a pixel, to samples.
inline void StoreOut(uint8_t* d, float sum, double h) { *d = StoreByte(sum, h); }
inline void StoreOut(uint16_t* d, float sum, double h) { *d = StoreSample16(sum, h); }
inline void StoreOut(float* d, float sum, double h) { *d = StoreFloat(sum, h); }
inline void Store4Out(uint8_t* d, __m128 sum, double h) { Store4Float(d, sum, h); }
inline void Store4Out(uint16_t* d, __m128 sum, double h) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sum);
  for (int c = 0; c < 4; ++c) d[c] = StoreSample16(lanes[c], h);
}
inline void Store4Out(float* d, __m128 sum, double h) {
  const __m128d hv = _mm_set1_pd(h);
  const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(sum), hv));
  const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), hv));
  _mm_storeu_ps(d, _mm_movelh_ps(lo, hi));
}

// Four 32-bit lanes (each at most INT32_MAX) stored as four 16-bit samples.
inline void Store4Int16(uint16_t* d, __m128i sum, double h) {
  const __m128d hv = _mm_set1_pd(h), half = _mm_set1_pd(0.5), lo = _mm_setzero_pd(), hi = _mm_set1_pd(65535.0);
  auto convert = [&](__m128d s) {
    return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_add_pd(_mm_mul_pd(hv, s), half), hi), lo));
  };
  const __m128i a = convert(_mm_cvtepi32_pd(sum));
  const __m128i b = convert(_mm_cvtepi32_pd(_mm_srli_si128(sum, 8)));
  // 0 .. 65535 to 16 bits without an unsigned pack: shift into the signed range and back.
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i v = _mm_packs_epi32(_mm_sub_epi32(_mm_unpacklo_epi64(a, b), bias), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))));
}

// ---- Horizontal passes and conversion of one destination row. ----

// The conversion of one sum, and of four 32-bit lane sums, to the destination's samples.
inline void StoreSum(uint8_t* d, double sum, double h) { *d = StoreByte(sum, h); }
inline void StoreSum(uint16_t* d, double sum, double h) { *d = StoreSample16(sum, h); }
inline void StoreLanes(uint8_t* d, __m128i sum, double h) { Store4Int(d, sum, h); }
inline void StoreLanes(uint16_t* d, __m128i sum, double h) { Store4Int16(d, sum, h); }

// Whole ratios: each destination sample the exact sum of its m column sums (read as unsigned
// 32-bit, added in 64 bits) times h; pixels stride samples apart in the accumulator row and
// in d. Four channels add whole pixels in lanes when fitsLanes (no pixel sum past INT32_MAX).
template <class T, int Channels>
void WholeInteger(const SuperSampleArgs& a, const int32_t* acc, int32_t stride, bool fitsLanes, T* d) {
  const int32_t D = a.columns;
  const int32_t m = a.m;
  for (int32_t o = 0; o < a.dstWidth; ++o) {
    const int64_t first64 = static_cast<int64_t>(o) * m;
    const int32_t first = first64 < D ? static_cast<int32_t>(first64) : D;
    const int32_t end = first64 + m < D ? static_cast<int32_t>(first64 + m) : D;
    T* out = d + static_cast<ptrdiff_t>(o) * stride;
    if (Channels == 4 && fitsLanes) {
      __m128i s = _mm_setzero_si128();
      for (int32_t c = first; c < end; ++c) {
        s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4 * static_cast<ptrdiff_t>(c))));
      }
      StoreLanes(out, s, a.h);
      continue;
    }
    for (int ch = 0; ch < Channels; ++ch) {
      uint64_t s = 0;
      for (int32_t c = first; c < end; ++c) s += static_cast<uint32_t>(acc[static_cast<ptrdiff_t>(c) * stride + ch]);
      StoreSum(out + ch, static_cast<double>(s), a.h);
    }
  }
}

// Four channels, whole ratios, pixel sums below 65536: 16-bit sums, two pixels converted
// at a time (the values lie in 0.5 .. 65535.5, so no limit is needed before the
// truncation, and the packs saturate to 255).
void WholeInteger16C4(const SuperSampleArgs& a, const uint16_t* acc, uint8_t* d) {
  const int32_t D = a.columns;
  const int32_t m = a.m;
  const int32_t W = a.dstWidth;
  const __m128d hv = _mm_set1_pd(a.h), half = _mm_set1_pd(0.5);
  auto group = [&](int32_t first, int32_t end) {
    __m128i s = _mm_setzero_si128();
    for (int32_t c = first; c < end; ++c) s = _mm_add_epi16(s, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + 4 * static_cast<ptrdiff_t>(c))));
    return s;
  };
  auto convert = [&](__m128i sums) {  // eight 16-bit sums of two pixels to eight bytes
    const __m128i lo = WidenWords(sums), hi = WidenWords(_mm_srli_si128(sums, 8));
    auto half2 = [&](__m128i v) { return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), hv), half)); };
    const __m128i a32 = _mm_unpacklo_epi64(half2(lo), half2(_mm_srli_si128(lo, 8)));
    const __m128i b32 = _mm_unpacklo_epi64(half2(hi), half2(_mm_srli_si128(hi, 8)));
    const __m128i w = _mm_packs_epi32(a32, b32);
    return _mm_packus_epi16(w, w);
  };
  const int32_t inside = D / m < W ? D / m : W;  // pixels whose group lies inside the D columns
  int32_t o = 0;
  for (; o + 2 <= inside; o += 2) {
    const int32_t f = o * m;
    const __m128i v = _mm_unpacklo_epi64(group(f, f + m), group(f + m, f + 2 * m));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * static_cast<ptrdiff_t>(o)), convert(v));
  }
  for (; o < W; ++o) {
    const int64_t f = static_cast<int64_t>(o) * m;
    const int32_t first = f < D ? static_cast<int32_t>(f) : D;
    const int32_t end = f + m < D ? static_cast<int32_t>(f + m) : D;
    const int32_t bytes = _mm_cvtsi128_si32(convert(group(first, end)));
    __builtin_memcpy(d + 4 * static_cast<ptrdiff_t>(o), &bytes, 4);
  }
}

// Float sums, whole horizontal ratio: each pixel the run of its m columns from 0 (one
// channel: one by one, or blocked as the fractional runs when blocked); pixels u floats apart
// in q and u samples apart in d.
template <class T, int Channels>
void WholeFloat(const SuperSampleArgs& a, const float* q, int32_t u, bool blocked, T* d) {
  const int32_t D = a.columns;
  const int32_t m = a.m;
  int64_t first64 = 0;
  for (int32_t o = 0; o < a.dstWidth; ++o, first64 += m) {
    const int32_t first = first64 < D ? static_cast<int32_t>(first64) : D;
    const int32_t count = (first64 + m < D ? static_cast<int32_t>(first64 + m) : D) - first;
    if constexpr (Channels == 4) {
      Store4Out(d + 4 * static_cast<ptrdiff_t>(o), RunC4(_mm_setzero_ps(), q, first, count), a.h);
    } else if constexpr (Channels == 3) {
      for (int c = 0; c < 3; ++c) StoreOut(d + u * static_cast<ptrdiff_t>(o) + c, RunC3(0.0f, q, first, count, c, u), a.h);
    } else if (blocked) {
      StoreOut(d + o, RunC1(0.0f, q, first, count), a.h);
    } else {
      float e = 0.0f;
      for (int32_t c = first; c < first + count; ++c) e = e + q[c];
      StoreOut(d + o, e, a.h);
    }
  }
}

template <int Channels>
struct RunSum {
  using Type = float;
};
template <>
struct RunSum<4> {
  using Type = __m128;  // the four channels of a pixel
};

// The takes of the destination pixels at a fractional horizontal ratio, one after the other.
// s is the column shared between the pixel just taken and the next; r the share of it that
// pixel took.
class ColumnTakes {
 public:
  // zeroShareAtFirst: the first pixel takes its right column also with a share of 0 (float
  // samples of three and four channels, where an infinite or NaN column then reaches it).
  explicit ColumnTakes(const SuperSampleArgs& a, bool zeroShareAtFirst = false)
      : D_(a.columns), m_(a.m), gx_(a.gx), zeroShareAtFirst_(zeroShareAtFirst) {}

  SuperColumnTake Next() {
    SuperColumnTake t{};
    if (first_) {
      first_ = false;
      t.left = -1;
      t.runBegin = 0;
      t.runCount = m_ < D_ ? m_ : D_;
      r_ = gx_ - m_;
      s_ = m_;
      t.right = (r_ != 0.0 || zeroShareAtFirst_) && s_ < D_ ? s_ : -1;
    } else {
      const double left = 1.0 - r_;
      t.left = left > kEps && s_ < D_ ? s_ : -1;
      t.leftWeight = left;
      // The shared column is done, also when nothing of it remained.
      const int32_t k = static_cast<int32_t>(__builtin_floor(gx_ - left + kEps));
      r_ = gx_ - left - k;
      const int64_t last = static_cast<int64_t>(s_) + k;  // the run is s + 1 .. s + k
      const int32_t end = last < D_ ? static_cast<int32_t>(last) : D_ - 1;
      t.runBegin = s_ + 1;
      t.runCount = end - s_;
      s_ = last + 1 < INT32_MAX ? static_cast<int32_t>(last + 1) : INT32_MAX;
      t.right = r_ > kEps && s_ < D_ ? s_ : -1;
    }
    t.rightWeight = r_;
    return t;
  }

 private:
  int32_t D_, m_;
  double gx_;
  bool zeroShareAtFirst_;
  bool first_ = true;
  int32_t s_ = 0;
  double r_ = 0.0;
};

// One pixel's sum: share(left), the run added to it, + share(right).
template <int Channels>
typename RunSum<Channels>::Type Take(const SuperColumnTake& t, const float* q, int c, int32_t u = Channels) {
  using Sum = typename RunSum<Channels>::Type;
  auto share = [&](int32_t column, double w) -> Sum {
    if constexpr (Channels == 4) return Share4(Load4(q, column), w);
    else return Share(q[u * static_cast<ptrdiff_t>(column) + c], w);
  };
  Sum e;
  if (t.left >= 0) {
    e = share(t.left, t.leftWeight);
  } else if constexpr (Channels == 4) {
    e = _mm_setzero_ps();
  } else {
    e = 0.0f;
  }
  if (t.runCount > 0) {
    if constexpr (Channels == 4) e = RunC4(e, q, t.runBegin, t.runCount);
    else if constexpr (Channels == 3) e = RunC3(e, q, t.runBegin, t.runCount, c, u);
    else e = RunC1(e, q, t.runBegin, t.runCount);
  }
  if (t.right >= 0) {
    if constexpr (Channels == 4) e = _mm_add_ps(e, share(t.right, t.rightWeight));
    else e = e + share(t.right, t.rightWeight);
  }
  return e;
}

// Float sums, fractional horizontal ratio, the takes worked out pixel by pixel; pixels u
// floats apart in q and u samples apart in d.
template <class T, int Channels>
void Fractional(const SuperSampleArgs& a, const float* q, int32_t u, T* d) {
  constexpr bool kFloat = std::is_same_v<T, float>;
  for (int c = 0; c < (Channels == 4 ? 1 : Channels); ++c) {
    ColumnTakes takes(a, kFloat && Channels != 1);
    for (int32_t o = 0; o < a.dstWidth; ++o) {
      const auto e = Take<Channels>(takes.Next(), q, c, u);
      if constexpr (Channels == 4) Store4Out(d + 4 * static_cast<ptrdiff_t>(o), e, a.h);
      else StoreOut(d + u * static_cast<ptrdiff_t>(o) + c, e, a.h);
    }
  }
}

// Fractional, four channels, from the frame's plan: the sums of Fractional<4>, converted two
// pixels at a time. The values converted lie in 0.5 .. 255.5 (a mean of bytes plus a half),
// so the truncation needs no limits and the packs saturate.
void Planned4(const SuperColumnTake* plan, int32_t width, const float* q, double h, uint8_t* d) {
  auto pixel = [&](const SuperColumnTake& t) { return Take<4>(t, q, 0); };
  const __m128d hv = _mm_set1_pd(h), half = _mm_set1_pd(0.5);
  auto convert = [&](__m128 sum) {
    const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(sum), hv), half));
    const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), hv), half));
    return _mm_unpacklo_epi64(lo, hi);
  };
  int32_t o = 0;
  for (; o + 2 <= width; o += 2) {
    const __m128i w = _mm_packs_epi32(convert(pixel(plan[o])), convert(pixel(plan[o + 1])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * static_cast<ptrdiff_t>(o)), _mm_packus_epi16(w, w));
  }
  if (o < width) {
    const __m128i w = _mm_packs_epi32(convert(pixel(plan[o])), _mm_setzero_si128());
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    __builtin_memcpy(d + 4 * static_cast<ptrdiff_t>(o), &bytes, 4);
  }
}

// One destination row from the accumulator row in the given form; three channels of pixels
// a.pixelStride samples apart.
template <int Channels>
void HorizontalPass(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  const int32_t u = Channels == 3 ? a.pixelStride : Channels;
  switch (form) {
    case SuperRowForm::kSums16:
      if constexpr (Channels == 4) WholeInteger16C4(a, static_cast<const uint16_t*>(acc), d);
      return;
    case SuperRowForm::kSums:
    case SuperRowForm::kSumsInLanes:
      return WholeInteger<uint8_t, Channels>(a, static_cast<const int32_t*>(acc), u,
                                              form == SuperRowForm::kSumsInLanes, d);
    case SuperRowForm::kWholeFloat:
    case SuperRowForm::kWholeFloatSums:
      return WholeFloat<uint8_t, Channels>(a, static_cast<const float*>(acc), u, false, d);
    default:
      return Fractional<uint8_t, Channels>(a, static_cast<const float*>(acc), u, d);
  }
}

// The same from single-precision sums into 16-bit or float samples: float column sums of
// whole ratios (one channel: blocked runs), whole rows of fractional vertical ratios (one
// channel: one by one), or a fractional horizontal ratio.
template <class T, int Channels>
void FloatHorizontalPass(const SuperSampleArgs& a, const float* acc, SuperRowForm form, T* d) {
  const int32_t u = Channels == 3 ? a.pixelStride : Channels;
  if (form == SuperRowForm::kFractional) return Fractional<T, Channels>(a, acc, u, d);
  WholeFloat<T, Channels>(a, acc, u, form == SuperRowForm::kWholeFloatSums, d);
}

// ---- Vertical passes of 16-bit and float samples into single-precision sums (any n). ----

// acc = single(...single(start + t0)... + t(count-1)), tj = single(double(s) * wj).
template <class T>
void AccumulateRowsWide(const T* const* rows, const double* weights, int32_t count, bool first, int32_t n,
                        float* acc) {
  const PassWeights pw(weights, count);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128 sum = first ? _mm_setzero_ps() : _mm_loadu_ps(acc + k);
    for (int32_t j = 0; j < count; ++j) {
      const __m128 s = Tap4(rows[j] + k);
      if (pw.exactSingle[j]) {
        sum = _mm_add_ps(sum, _mm_mul_ps(s, _mm_set1_ps(pw.single[j])));
      } else {
        sum = _mm_add_ps(sum, Share4(s, weights[j]));
      }
    }
    _mm_storeu_ps(acc + k, sum);
  }
  for (; k < n; ++k) {
    float e = first ? 0.0f : acc[k];
    for (int32_t j = 0; j < count; ++j) e = e + static_cast<float>(static_cast<double>(rows[j][k]) * weights[j]);
    acc[k] = e;
  }
}

// Float column sums of count rows from +0, in single precision row by row; the columns from
// wideFrom on are summed in double and rounded once.
void ColumnSums32f(const float* src, int32_t step, int32_t n, int32_t count, int32_t wideFrom, float* acc) {
  int32_t k = 0;
  for (; k + 16 <= wideFrom; k += 16) {  // 16 columns, 64 bytes of every row, per step
    __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    const char* p = reinterpret_cast<const char*>(src + k);
    for (int32_t r = 0; r < count; ++r, p += step) {
      const float* f = reinterpret_cast<const float*>(p);
      s0 = _mm_add_ps(s0, _mm_loadu_ps(f));
      s1 = _mm_add_ps(s1, _mm_loadu_ps(f + 4));
      s2 = _mm_add_ps(s2, _mm_loadu_ps(f + 8));
      s3 = _mm_add_ps(s3, _mm_loadu_ps(f + 12));
    }
    _mm_storeu_ps(acc + k, s0);
    _mm_storeu_ps(acc + k + 4, s1);
    _mm_storeu_ps(acc + k + 8, s2);
    _mm_storeu_ps(acc + k + 12, s3);
  }
  for (; k + 4 <= wideFrom; k += 4) {
    __m128 s = _mm_setzero_ps();
    const char* p = reinterpret_cast<const char*>(src + k);
    for (int32_t r = 0; r < count; ++r, p += step) s = _mm_add_ps(s, _mm_loadu_ps(reinterpret_cast<const float*>(p)));
    _mm_storeu_ps(acc + k, s);
  }
  for (; k < n; ++k) {
    const bool wide = k >= wideFrom;
    float e = 0.0f;
    double w = 0.0;
    const char* p = reinterpret_cast<const char*>(src + k);
    for (int32_t r = 0; r < count; ++r, p += step) {
      const float v = *reinterpret_cast<const float*>(p);
      if (wide) w += v;
      else e = e + v;
    }
    acc[k] = wide ? static_cast<float>(w) : e;
  }
}

}  // namespace

void SIMD(SuperColumnSums8u)(const uint8_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  ColumnSums(src, step, n, count, acc);
}
void SIMD(SuperColumnSums8uTo16)(const uint8_t* src, int32_t step, int32_t n, int32_t count, uint16_t* acc) {
  ColumnSums16(src, step, n, count, acc);
}
void SIMD(SuperAddRow8u)(const uint8_t* src, int32_t n, float* acc) { AddWholeRow(src, n, acc); }
void SIMD(SuperAddWeightedRow8u)(const uint8_t* src, int32_t n, double w, float* acc) {
  AddWeightedRow(src, n, w, acc);
}
void SIMD(SuperAccumulateRows8u)(const uint8_t* const* rows, const double* weights, int32_t count, bool first,
                                 int32_t n, float* acc) {
  AccumulateRows(rows, weights, count, first, n, acc);
}
void SIMD(SuperPlanColumns)(const SuperSampleArgs& a, SuperColumnTake* plan) {
  ColumnTakes takes(a);
  for (int32_t o = 0; o < a.dstWidth; ++o) plan[o] = takes.Next();
}
void SIMD(SuperRowPlanned8uC4)(const SuperColumnTake* plan, int32_t width, const float* acc, double h,
                               uint8_t* d) {
  Planned4(plan, width, acc, h, d);
}
void SIMD(SuperRow8uC1)(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  HorizontalPass<1>(a, acc, form, d);
}
void SIMD(SuperRow8uC3)(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  HorizontalPass<3>(a, acc, form, d);
}
void SIMD(SuperRow8uC4)(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  HorizontalPass<4>(a, acc, form, d);
}

void SIMD(SumRows16sC1)(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out) {
  SumRows16sOne(src, step, n, rows, out);
}
void SIMD(SumRows16sC4)(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out) {
  SumRows16sFour(src, step, n, rows, out);
}
void SIMD(SumRows16sCn)(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out, int32_t ch) {
  SumRows16sThree(src, step, n, rows, out, ch);
}
void SIMD(SuperColumnSums16u)(const uint16_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  ColumnSums16u(src, step, n, count, acc);
}
void SIMD(SuperRowSums16uC1)(const SuperSampleArgs& a, const int32_t* acc, uint16_t* d) {
  WholeInteger<uint16_t, 1>(a, acc, 1, false, d);
}
void SIMD(SuperRowSums16uC3)(const SuperSampleArgs& a, const int32_t* acc, int32_t stride, uint16_t* d) {
  WholeInteger<uint16_t, 3>(a, acc, stride, false, d);
}
void SIMD(SuperRowSums16uC4)(const SuperSampleArgs& a, const int32_t* acc, bool fitsLanes, uint16_t* d) {
  WholeInteger<uint16_t, 4>(a, acc, 4, fitsLanes, d);
}

void SIMD(SuperAccumulateRows)(const uint16_t* const* rows, const double* weights, int32_t count, bool first,
                               int32_t n, float* acc) {
  AccumulateRowsWide(rows, weights, count, first, n, acc);
}
void SIMD(SuperAccumulateRows)(const float* const* rows, const double* weights, int32_t count, bool first,
                               int32_t n, float* acc) {
  AccumulateRowsWide(rows, weights, count, first, n, acc);
}
void SIMD(SuperColumnSums32f)(const float* src, int32_t step, int32_t n, int32_t count, int32_t wideFrom,
                              float* acc) {
  ColumnSums32f(src, step, n, count, wideFrom, acc);
}
#define RESAMPLER_FLOAT_SUPER_ROWS(T)                                                                 \
  void SIMD(SuperRowFloatC1)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, T* d) {   \
    FloatHorizontalPass<T, 1>(a, acc, form, d);                                                       \
  }                                                                                                   \
  void SIMD(SuperRowFloatC3)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, T* d) {   \
    FloatHorizontalPass<T, 3>(a, acc, form, d);                                                       \
  }                                                                                                   \
  void SIMD(SuperRowFloatC4)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, T* d) {   \
    FloatHorizontalPass<T, 4>(a, acc, form, d);                                                       \
  }
RESAMPLER_FLOAT_SUPER_ROWS(uint16_t)
RESAMPLER_FLOAT_SUPER_ROWS(float)
#undef RESAMPLER_FLOAT_SUPER_ROWS
