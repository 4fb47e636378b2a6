// Super-sampling row kernels of the SSE4.1 code (processor types 4 and 5) for 8-bit samples:
// the vertical passes into the accumulator row and the horizontal pass of one destination row.
// The frame loop and the odd-width rests of the vertical passes are baseline code
// (sse41_entry.cpp, sse41_any.h). Built with -msse4.1; nothing here is shared inline with
// other translation units.
//
// One accumulator row of the region's D columns serves every destination row. Whole ratios
// (mode 0) sum exact 32-bit integers and give type 0's bytes. Fractional ratios accumulate
// in single precision: a weighted row adds single(double(sample) * weight), and the
// horizontal runs are summed in a fixed order (blocks of four lanes from a 16-byte boundary
// for one channel, even and odd pixels in two sums for three and four), so a byte can
// differ from type 0's by one at a rounding boundary. Rows below the region and columns
// beyond D are never read; results are rounded half up and saturated.
#include <smmintrin.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "sse41.h"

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
      s0 = _mm_add_epi32(s0, _mm_cvtepu8_epi32(v));
      s1 = _mm_add_epi32(s1, _mm_cvtepu8_epi32(_mm_srli_si128(v, 4)));
      s2 = _mm_add_epi32(s2, _mm_cvtepu8_epi32(_mm_srli_si128(v, 8)));
      s3 = _mm_add_epi32(s3, _mm_cvtepu8_epi32(_mm_srli_si128(v, 12)));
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
      const __m128i b = _mm_cvtepu8_epi32(q == 0 ? v : q == 1 ? _mm_srli_si128(v, 4) : q == 2 ? _mm_srli_si128(v, 8)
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
    const __m128i v = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), wv));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), wv));
    _mm_storeu_ps(acc + k, _mm_add_ps(_mm_loadu_ps(acc + k), _mm_movelh_ps(lo, hi)));
  }
}

// ---- Horizontal runs in single precision. ----

// One channel: m columns from b added to e; from the next 16-byte boundary on, blocks of 8
// in two four-lane sums, then (V0 + V1) + (V2 + V3).
float RunC1(float e, const float* q, int32_t b, int32_t m) {
  const int32_t h = (4 - b % 4) % 4;
  if (m < h + 8) {
    for (int32_t c = b; c < b + m; ++c) e = e + q[c];
    return e;
  }
  int32_t c = b;
  for (; c < b + h; ++c) e = e + q[c];
  __m128 A = _mm_set_ss(e);
  __m128 B = _mm_setzero_ps();
  const int32_t blocks = (m - h) / 8;
  for (int32_t t = 0; t < blocks; ++t, c += 8) {
    A = _mm_add_ps(A, _mm_load_ps(q + c));
    B = _mm_add_ps(B, _mm_load_ps(q + c + 4));
  }
  __m128 V = _mm_add_ps(A, B);
  V = _mm_hadd_ps(V, V);
  V = _mm_hadd_ps(V, V);
  e = _mm_cvtss_f32(V);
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

float RunC3(float e, const float* q, int32_t b, int32_t m, int c) {
  float odd = 0.0f;
  int32_t k = 0;
  for (; k + 2 <= m; k += 2) {
    e = e + q[3 * static_cast<ptrdiff_t>(b + k) + c];
    odd = odd + q[3 * static_cast<ptrdiff_t>(b + k + 1) + c];
  }
  e = e + odd;
  if (k < m) e = e + q[3 * static_cast<ptrdiff_t>(b + k) + c];
  return e;
}

// single(double(q) * w), lane by lane.
inline __m128 Share4(__m128 q, double w) {
  const __m128d wv = _mm_set1_pd(w);
  const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(q), wv));
  const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(q, q)), wv));
  return _mm_movelh_ps(lo, hi);
}
inline float Share(float q, double w) { return static_cast<float>(static_cast<double>(q) * w); }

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

// ---- Horizontal passes and conversion of one destination row. ----

template <int Channels>
void WholeInteger(const SuperSampleArgs& a, const int32_t* acc, bool fitsLanes, uint8_t* d) {
  const int32_t D = a.columns;
  const int32_t m = a.m;
  for (int32_t o = 0; o < a.dstWidth; ++o) {
    const int64_t first64 = static_cast<int64_t>(o) * m;
    const int32_t first = first64 < D ? static_cast<int32_t>(first64) : D;
    const int32_t end = first64 + m < D ? static_cast<int32_t>(first64 + m) : D;
    if (Channels == 4 && fitsLanes) {
      __m128i s = _mm_setzero_si128();
      for (int32_t c = first; c < end; ++c) {
        s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4 * static_cast<ptrdiff_t>(c))));
      }
      Store4Int(d + 4 * static_cast<ptrdiff_t>(o), s, a.h);
      continue;
    }
    for (int ch = 0; ch < Channels; ++ch) {
      uint64_t s = 0;
      for (int32_t c = first; c < end; ++c) s += static_cast<uint32_t>(acc[Channels * static_cast<ptrdiff_t>(c) + ch]);
      d[Channels * static_cast<ptrdiff_t>(o) + ch] = StoreByte(static_cast<double>(s), a.h);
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
    const __m128i lo = _mm_cvtepu16_epi32(sums), hi = _mm_cvtepu16_epi32(_mm_srli_si128(sums, 8));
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

// Float sums, whole horizontal ratio: each pixel the run of its m columns from 0.
template <int Channels>
void WholeFloat(const SuperSampleArgs& a, const float* q, uint8_t* d) {
  const int32_t D = a.columns;
  const int32_t m = a.m;
  for (int32_t o = 0; o < a.dstWidth; ++o) {
    const int64_t first64 = static_cast<int64_t>(o) * m;
    const int32_t first = first64 < D ? static_cast<int32_t>(first64) : D;
    const int32_t count = (first64 + m < D ? static_cast<int32_t>(first64 + m) : D) - first;
    if constexpr (Channels == 4) {
      Store4Float(d + 4 * static_cast<ptrdiff_t>(o), RunC4(_mm_setzero_ps(), q, first, count), a.h);
    } else if constexpr (Channels == 3) {
      for (int c = 0; c < 3; ++c) d[3 * static_cast<ptrdiff_t>(o) + c] = StoreByte(RunC3(0.0f, q, first, count, c), a.h);
    } else {
      float e = 0.0f;
      for (int32_t c = first; c < first + count; ++c) e = e + q[c];
      d[o] = StoreByte(e, a.h);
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

// Float sums, fractional horizontal ratio. s is the column shared between the pixel just
// computed and the next; r the share of it that pixel took.
template <int Channels>
void Fractional(const SuperSampleArgs& a, const float* q, uint8_t* d) {
  const int32_t D = a.columns;
  const int32_t m = a.m;
  const double gx = a.gx;
  using Sum = typename RunSum<Channels>::Type;
  for (int c = 0; c < (Channels == 4 ? 1 : Channels); ++c) {
    auto zero = []() -> Sum {
      if constexpr (Channels == 4) return _mm_setzero_ps(); else return 0.0f;
    };
    auto run = [&](Sum e, int32_t b, int32_t count) -> Sum {
      if (count <= 0) return e;
      if constexpr (Channels == 4) return RunC4(e, q, b, count);
      else if constexpr (Channels == 3) return RunC3(e, q, b, count, c);
      else return RunC1(e, q, b, count);
    };
    auto share = [&](int32_t column, double w) -> Sum {
      if constexpr (Channels == 4) return Share4(Load4(q, column), w);
      else return Share(q[Channels * static_cast<ptrdiff_t>(column) + c], w);
    };
    auto add = [](Sum x, Sum y) -> Sum {
      if constexpr (Channels == 4) return _mm_add_ps(x, y); else return x + y;
    };
    auto store = [&](int32_t o, Sum e) {
      if constexpr (Channels == 4) Store4Float(d + 4 * static_cast<ptrdiff_t>(o), e, a.h);
      else d[Channels * static_cast<ptrdiff_t>(o) + c] = StoreByte(e, a.h);
    };
    int32_t s = 0;
    double r = 0.0;
    for (int32_t o = 0; o < a.dstWidth; ++o) {
      Sum e = zero();
      if (o == 0) {
        e = run(e, 0, m < D ? m : D);
        r = gx - m;
        s = m;
        if (r != 0.0 && s < D) e = add(e, share(s, r));
      } else {
        const double left = 1.0 - r;
        if (left > kEps && s < D) e = share(s, left);
        // The shared column is done, also when nothing of it remained.
        const int32_t k = static_cast<int32_t>(__builtin_floor(gx - left + kEps));
        r = gx - left - k;
        const int64_t last = static_cast<int64_t>(s) + k;  // the run is s + 1 .. s + k
        const int32_t end = last < D ? static_cast<int32_t>(last) : D - 1;
        e = run(e, s + 1, end - s);
        s = last + 1 < INT32_MAX ? static_cast<int32_t>(last + 1) : INT32_MAX;
        if (r > kEps && s < D) e = add(e, share(s, r));
      }
      store(o, e);
    }
  }
}

// One destination row from the accumulator row in the given form.
template <int Channels>
void HorizontalPass(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  switch (form) {
    case SuperRowForm::kSums16:
      if constexpr (Channels == 4) WholeInteger16C4(a, static_cast<const uint16_t*>(acc), d);
      return;
    case SuperRowForm::kSums:
    case SuperRowForm::kSumsInLanes:
      return WholeInteger<Channels>(a, static_cast<const int32_t*>(acc), form == SuperRowForm::kSumsInLanes, d);
    case SuperRowForm::kWholeFloat:
      return WholeFloat<Channels>(a, static_cast<const float*>(acc), d);
    default:
      return Fractional<Channels>(a, static_cast<const float*>(acc), d);
  }
}

}  // namespace

void SuperColumnSums8u_SSE41(const uint8_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  ColumnSums(src, step, n, count, acc);
}
void SuperColumnSums8uTo16_SSE41(const uint8_t* src, int32_t step, int32_t n, int32_t count, uint16_t* acc) {
  ColumnSums16(src, step, n, count, acc);
}
void SuperAddRow8u_SSE41(const uint8_t* src, int32_t n, float* acc) { AddWholeRow(src, n, acc); }
void SuperAddWeightedRow8u_SSE41(const uint8_t* src, int32_t n, double w, float* acc) {
  AddWeightedRow(src, n, w, acc);
}
void SuperRow8uC1_SSE41(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  HorizontalPass<1>(a, acc, form, d);
}
void SuperRow8uC3_SSE41(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  HorizontalPass<3>(a, acc, form, d);
}
void SuperRow8uC4_SSE41(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d) {
  HorizontalPass<4>(a, acc, form, d);
}
