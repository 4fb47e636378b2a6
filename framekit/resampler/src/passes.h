#pragma once
// Row and column passes of the generic resize kernels, generic over sample type and layout.
//
// A row pass filters one source row horizontally into an intermediate row; a column pass
// combines intermediate rows, sample by sample, into a destination row. Offsets count
// elements from the row pointer to the first sample of a column's base pixel; neighbouring
// taps are one pixel stride apart (4 for four channels, 1 for one channel, the given stride
// for three). Intermediate rows are packed: one, three or four values per output pixel.
// "C3in4" column passes write samples 4k .. 4k + 2 of destination pixel k from values
// 3k .. 3k + 2 and leave sample 4k + 3 as it was. Nothing here checks its arguments.
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- Conversions of floating values to samples: + 0.5000001, truncate, limit. ----

template <class T>
inline T RoundToSample(double v);

template <>
inline uint8_t RoundToSample<uint8_t>(double v) {
  const double t = v + 0.5000001;
  if (t >= 255.0) return 255;
  if (!(t >= 1.0)) return 0;  // also NaN
  return static_cast<uint8_t>(t);
}

template <>
inline uint16_t RoundToSample<uint16_t>(double v) {
  const double t = v + 0.5000001;
  if (t >= 65535.0) return 65535;
  if (!(t >= 1.0)) return 0;
  return static_cast<uint16_t>(t);
}

// Signed 16-bit: half away from zero, limited to the int16 range.
template <>
inline int16_t RoundToSample<int16_t>(double v) {
  const double t = v > 0.0 ? v + 0.5000001 : v - 0.0000001 - 0.5;
  if (t >= 32767.0) return 32767;
  if (t <= -32768.0) return -32768;
  if (!(t == t)) return 0;
  return static_cast<int16_t>(t);
}

template <>
inline float RoundToSample<float>(double v) {
  return static_cast<float>(v);
}

// ---- Linear: 14-bit fixed point for integer samples, fractions for float. ----

template <class T>
struct LinearSample;

template <>
struct LinearSample<uint8_t> {
  using Inter = uint16_t;
  static Inter Row(uint32_t p0, uint32_t p1, uint32_t w0, uint32_t w1) {
    return static_cast<Inter>((p0 * w0 + p1 * w1 + 128u) >> 8);
  }
  static uint8_t Column(uint32_t h0, uint32_t h1, uint32_t a) {
    return static_cast<uint8_t>((h0 * (16384u - a) + h1 * a + 0x80000u) >> 20);
  }
};

template <>
struct LinearSample<uint16_t> {
  using Inter = uint16_t;
  static Inter Row(uint32_t p0, uint32_t p1, uint32_t w0, uint32_t w1) {
    return static_cast<Inter>((p0 * w0 + p1 * w1 + 8192u) >> 14);
  }
  static uint16_t Column(uint32_t h0, uint32_t h1, uint32_t a) {
    return static_cast<uint16_t>((h0 * (16384u - a) + h1 * a + 8192u) >> 14);
  }
};

template <>
struct LinearSample<int16_t> {
  using Inter = int16_t;
  static Inter Row(int32_t p0, int32_t p1, int32_t w0, int32_t w1) {
    return static_cast<Inter>((p0 * w0 + p1 * w1 + 8192) >> 14);
  }
  static int16_t Column(int32_t h0, int32_t h1, int32_t a) {
    return static_cast<int16_t>((h0 * (16384 - a) + h1 * a + 8192) >> 14);
  }
};

// Horizontal linear pass, integer samples: weights hold the pair (w0, w1) per column.
template <class T, int Channels>
void LinearRowPass(const T* src, int32_t count, int32_t stride, const int32_t* offsets, const uint16_t* weights,
                   typename LinearSample<T>::Inter* dst) {
  for (int32_t x = 0; x < count; ++x) {
    const T* p = src + offsets[x];
    const uint16_t w0 = weights[2 * x];
    const uint16_t w1 = weights[2 * x + 1];
    for (int c = 0; c < Channels; ++c) *dst++ = LinearSample<T>::Row(p[c], p[c + stride], w0, w1);
  }
}

// Horizontal linear pass, float samples: one fraction per column (weight of the right tap).
template <int Channels>
void LinearRowPass32f(const float* src, int32_t count, int32_t stride, const int32_t* offsets, const float* fractions,
                      float* dst) {
  for (int32_t x = 0; x < count; ++x) {
    const float* p = src + offsets[x];
    const double f = fractions[x];
    for (int c = 0; c < Channels; ++c) {
      const double p0 = p[c];
      const double p1 = p[c + stride];
      *dst++ = static_cast<float>(p0 + (p1 - p0) * f);
    }
  }
}

// Vertical linear pass over n values; a is the weight of the lower row.
template <class T>
void LinearColumnPass(T* dst, int32_t n, uint16_t a, const typename LinearSample<T>::Inter* upper,
                      const typename LinearSample<T>::Inter* lower) {
  for (int32_t k = 0; k < n; ++k) dst[k] = LinearSample<T>::Column(upper[k], lower[k], a);
}
template <class T>
void LinearColumnPassC3in4(T* dst, int32_t pixels, uint16_t a, const typename LinearSample<T>::Inter* upper,
                           const typename LinearSample<T>::Inter* lower) {
  for (int32_t k = 0; k < pixels; ++k) {
    for (int c = 0; c < 3; ++c) dst[4 * k + c] = LinearSample<T>::Column(upper[3 * k + c], lower[3 * k + c], a);
  }
}
inline void LinearColumnPass32f(float* dst, int32_t n, float y, const float* upper, const float* lower) {
  const double fy = y;
  for (int32_t k = 0; k < n; ++k) dst[k] = static_cast<float>(fy * lower[k] + (1.0 - fy) * upper[k]);
}
inline void LinearColumnPass32fC3in4(float* dst, int32_t pixels, float y, const float* upper, const float* lower) {
  const double fy = y;
  for (int32_t k = 0; k < pixels; ++k) {
    for (int c = 0; c < 3; ++c) {
      dst[4 * k + c] = static_cast<float>(fy * lower[3 * k + c] + (1.0 - fy) * upper[3 * k + c]);
    }
  }
}

// ---- Cubic: the Lagrange cubic through four samples, Newton's forward-difference form. ----

// The cubic through (-1, q0), (0, q1), (1, q2), (2, q3) at t, in double precision in both
// passes: q0 + (t + 1) d1 + (t (t + 1) / 2) d2 + ((t - 1) t (t + 1) / 6) d3 with the first,
// second and third forward differences d1, d2, d3.
struct CubicCoefficients {
  double c1, c2, c3;
  explicit CubicCoefficients(double t) {
    c1 = t + 1.0;
    c2 = t * (t + 1.0) / 2.0;
    c3 = (t - 1.0) * t * (t + 1.0) / 6.0;
  }
  double Value(double q0, double q1, double q2, double q3) const {
    const double d1 = q1 - q0;
    const double d2 = (q2 - q1) - d1;
    const double d3 = (q1 - 2.0 * q2 + q3) - d2;
    return q0 + c1 * d1 + c2 * d2 + c3 * d3;
  }
};

template <class T, int Channels>
void CubicRowPass(const T* src, int32_t count, int32_t stride, const int32_t* offsets, const float* fractions,
                  float* dst) {
  for (int32_t x = 0; x < count; ++x) {
    const T* p = src + offsets[x];
    const CubicCoefficients k(fractions[x]);
    for (int c = 0; c < Channels; ++c) {
      *dst++ = static_cast<float>(k.Value(p[c - stride], p[c], p[c + stride], p[c + 2 * stride]));
    }
  }
}

template <class T>
void CubicColumnPass(T* dst, int32_t n, float f, const float* r0, const float* r1, const float* r2, const float* r3) {
  const CubicCoefficients k(f);
  for (int32_t i = 0; i < n; ++i) dst[i] = RoundToSample<T>(k.Value(r0[i], r1[i], r2[i], r3[i]));
}
template <class T>
void CubicColumnPassC3in4(T* dst, int32_t pixels, float f, const float* r0, const float* r1, const float* r2,
                          const float* r3) {
  const CubicCoefficients k(f);
  for (int32_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) {
      const int32_t i = 3 * p + c;
      dst[4 * p + c] = RoundToSample<T>(k.Value(r0[i], r1[i], r2[i], r3[i]));
    }
  }
}

// ---- Lanczos: six taps at base - 2 .. base + 3. ----

// Horizontal pass with the image's edges: columns run from -left to width - 1 counted from
// the row pointer; a tap beyond them reads the edge column, and the weights of the taps
// that read the same column are added before they multiply it.
template <class T, int Channels>
void LanczosRowPass(const T* src, int32_t stride, const int32_t* offsets, const float* weights, float* dst,
                    int32_t count, int32_t left, int32_t width) {
  for (int32_t x = 0; x < count; ++x) {
    const int32_t base = offsets[x] / stride;
    const float* w = weights + 6 * static_cast<ptrdiff_t>(x);
    int32_t columns[6];
    double groupWeight[6];
    int groups = 0;
    for (int t = 0; t < 6; ++t) {
      int32_t col = base - 2 + t;
      if (col < -left) col = -left;
      if (col > width - 1) col = width - 1;
      if (groups > 0 && columns[groups - 1] == col) {
        groupWeight[groups - 1] += w[t];
      } else {
        columns[groups] = col;
        groupWeight[groups] = w[t];
        ++groups;
      }
    }
    for (int c = 0; c < Channels; ++c) {
      double sum = groupWeight[0] * static_cast<double>(src[static_cast<ptrdiff_t>(columns[0]) * stride + c]);
      for (int g = 1; g < groups; ++g) {
        sum = sum + groupWeight[g] * static_cast<double>(src[static_cast<ptrdiff_t>(columns[g]) * stride + c]);
      }
      *dst++ = static_cast<float>(sum);
    }
  }
}

// ---- Fixed taps: Taps weights per column and per row, no edge handling. ----

// Horizontal pass: per output column the Taps samples from base - (Taps / 2 - 1), pixels
// stride elements apart, weighted by that column's Taps weights, summed in order in double.
template <class T, int Channels, int Taps>
void FixedTapsRowPass(const T* src, int32_t count, int32_t stride, const int32_t* offsets, const float* weights,
                      float* dst) {
  constexpr int kFirst = -(Taps / 2 - 1);
  for (int32_t x = 0; x < count; ++x) {
    const T* p = src + offsets[x];
    const float* w = weights + Taps * static_cast<ptrdiff_t>(x);
    for (int c = 0; c < Channels; ++c) {
      double sum = static_cast<double>(w[0]) * p[c + kFirst * stride];
      for (int t = 1; t < Taps; ++t) sum = sum + static_cast<double>(w[t]) * p[c + (kFirst + t) * stride];
      *dst++ = static_cast<float>(sum);
    }
  }
}

template <int Taps>
inline double FixedTapsSum(const float* w, const float* const* rows, int32_t i) {
  double sum = static_cast<double>(w[0]) * rows[0][i];
  for (int t = 1; t < Taps; ++t) sum = sum + static_cast<double>(w[t]) * rows[t][i];
  return sum;
}
template <class T, int Taps>
void FixedTapsColumnPass(T* dst, int32_t n, const float* w, const float* const* rows) {
  for (int32_t i = 0; i < n; ++i) dst[i] = RoundToSample<T>(FixedTapsSum<Taps>(w, rows, i));
}
template <class T, int Taps>
void FixedTapsColumnPassC3in4(T* dst, int32_t pixels, const float* w, const float* const* rows) {
  for (int32_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) dst[4 * p + c] = RoundToSample<T>(FixedTapsSum<Taps>(w, rows, 3 * p + c));
  }
}

// ---- Row sums of the super-sampling kernels. ----

// Adds rows rows (step bytes apart) into the accumulator: channels 0 .. Channels - 1 of
// every pixel, pixels stride elements apart in source and accumulator alike.
template <class T, class Acc, int Channels>
void SumRowsPass(const T* src, int32_t srcStep, int32_t width, int32_t rows, Acc* acc, int32_t stride) {
  const char* row = reinterpret_cast<const char*>(src);
  for (int32_t r = 0; r < rows; ++r, row += srcStep) {
    const T* s = reinterpret_cast<const T*>(row);
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < Channels; ++c) {
        const ptrdiff_t i = static_cast<ptrdiff_t>(x) * stride + c;
        if constexpr (std::is_same_v<Acc, float>) {
          acc[i] = static_cast<float>(acc[i] + s[i]);
        } else {
          acc[i] = static_cast<Acc>(static_cast<std::make_unsigned_t<Acc>>(acc[i]) + s[i]);
        }
      }
    }
  }
}

// ---- The members under their own names. ----

inline void LinearRow8uC4_Type0(const uint8_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d) {
  LinearRowPass<uint8_t, 4>(s, n, 4, o, w, d);
}
inline void LinearRow8uC3_Type0(const uint8_t* s, int32_t n, int32_t u, const int32_t* o, const uint16_t* w,
                                uint16_t* d) {
  LinearRowPass<uint8_t, 3>(s, n, u, o, w, d);
}
inline void LinearRow8uC1_Type0(const uint8_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d) {
  LinearRowPass<uint8_t, 1>(s, n, 1, o, w, d);
}
inline void LinearColumn8u_Type0(uint8_t* d, int32_t n, uint16_t a, const uint16_t* r0, const uint16_t* r1) {
  LinearColumnPass<uint8_t>(d, n, a, r0, r1);
}
inline void LinearColumn8uC3in4_Type0(uint8_t* d, int32_t n, uint16_t a, const uint16_t* r0, const uint16_t* r1) {
  LinearColumnPassC3in4<uint8_t>(d, n, a, r0, r1);
}
inline void LinearRow16uC1_Type0(const uint16_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d) {
  LinearRowPass<uint16_t, 1>(s, n, 1, o, w, d);
}
inline void LinearColumn16u_Type0(uint16_t* d, int32_t n, uint16_t a, const uint16_t* r0, const uint16_t* r1) {
  LinearColumnPass<uint16_t>(d, n, a, r0, r1);
}
inline void LinearRow16sC1_Type0(const int16_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d) {
  LinearRowPass<int16_t, 1>(s, n, 1, o, w, d);
}
inline void LinearColumn16s_Type0(int16_t* d, int32_t n, uint16_t a, const int16_t* r0, const int16_t* r1) {
  LinearColumnPass<int16_t>(d, n, a, r0, r1);
}
inline void LinearRow32fC1_Type0(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LinearRowPass32f<1>(s, n, 1, o, f, d);
}
inline void LinearColumn32f_Type0(float* d, int32_t n, float y, const float* r0, const float* r1) {
  LinearColumnPass32f(d, n, y, r0, r1);
}
inline void CubicRow8uC4_Type0(const uint8_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  CubicRowPass<uint8_t, 4>(s, n, 4, o, f, d);
}
inline void CubicRow8uC3_Type0(const uint8_t* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d) {
  CubicRowPass<uint8_t, 3>(s, n, u, o, f, d);
}
inline void CubicRow8uC1_Type0(const uint8_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  CubicRowPass<uint8_t, 1>(s, n, 1, o, f, d);
}
inline void CubicColumn8u_Type0(uint8_t* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                                const float* r3) {
  CubicColumnPass<uint8_t>(d, n, t, r0, r1, r2, r3);
}
inline void CubicColumn8uC3in4_Type0(uint8_t* d, int32_t n, float t, const float* r0, const float* r1,
                                     const float* r2, const float* r3) {
  CubicColumnPassC3in4<uint8_t>(d, n, t, r0, r1, r2, r3);
}
inline void CubicColumn16u_Type0(uint16_t* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                                 const float* r3) {
  CubicColumnPass<uint16_t>(d, n, t, r0, r1, r2, r3);
}
inline void CubicColumn32f_Type0(float* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                                 const float* r3) {
  CubicColumnPass<float>(d, n, t, r0, r1, r2, r3);
}
inline void LanczosRow8uC4_Type0(const uint8_t* s, const int32_t* o, const float* w, float* d, int32_t n,
                                 int32_t left, int32_t width) {
  LanczosRowPass<uint8_t, 4>(s, 4, o, w, d, n, left, width);
}
inline void LanczosRow8uC3_Type0(const uint8_t* s, int32_t u, const int32_t* o, const float* w, float* d, int32_t n,
                                 int32_t left, int32_t width) {
  LanczosRowPass<uint8_t, 3>(s, u, o, w, d, n, left, width);
}
inline void LanczosRow8uC1_Type0(const uint8_t* s, const int32_t* o, const float* w, float* d, int32_t n,
                                 int32_t left, int32_t width) {
  LanczosRowPass<uint8_t, 1>(s, 1, o, w, d, n, left, width);
}
// The Lanczos column passes: the six-tap pass over six row pointers.
#define LANCZOS_COLUMN_MEMBER(NAME, T, PASS)                                                                        \
  inline void NAME(T* d, int32_t n, const float* w, const float* r0, const float* r1, const float* r2,              \
                   const float* r3, const float* r4, const float* r5) {                                             \
    const float* rows[6] = {r0, r1, r2, r3, r4, r5};                                                                \
    PASS<T, 6>(d, n, w, rows);                                                                                      \
  }
LANCZOS_COLUMN_MEMBER(LanczosColumn8u_Type0, uint8_t, FixedTapsColumnPass)
LANCZOS_COLUMN_MEMBER(LanczosColumn16u_Type0, uint16_t, FixedTapsColumnPass)
LANCZOS_COLUMN_MEMBER(LanczosColumn16s_Type0, int16_t, FixedTapsColumnPass)
LANCZOS_COLUMN_MEMBER(LanczosColumn16sC3in4_Type0, int16_t, FixedTapsColumnPassC3in4)
#undef LANCZOS_COLUMN_MEMBER
inline void SuperSampleSum8uC1_Type0(const uint8_t* s, int32_t step, int32_t width, int32_t rows, int32_t* acc) {
  SumRowsPass<uint8_t, int32_t, 1>(s, step, width, rows, acc, 1);
}
inline void SuperSampleSum8uC4_Type0(const uint8_t* s, int32_t step, int32_t width, int32_t rows, int32_t* acc) {
  SumRowsPass<uint8_t, int32_t, 4>(s, step, width, rows, acc, 4);
}
inline void SuperSampleSum8uCn_Type0(const uint8_t* s, int32_t step, int32_t width, int32_t rows, int32_t* acc,
                                     int32_t stride) {
  SumRowsPass<uint8_t, int32_t, 3>(s, step, width, rows, acc, stride);
}
inline void SuperSampleSum16uC1_Type0(const uint16_t* s, int32_t step, int32_t width, int32_t rows, int32_t* acc) {
  SumRowsPass<uint16_t, int32_t, 1>(s, step, width, rows, acc, 1);
}
inline void SuperSampleSum32fC1_Type0(const float* s, int32_t step, int32_t width, int32_t rows, float* acc) {
  SumRowsPass<float, float, 1>(s, step, width, rows, acc, 1);
}

// Four-tap and six-tap members (taps at -1 .. +2 and -2 .. +3).
#define FIXED_TAPS_MEMBERS(S, T)                                                                                  \
  inline void Taps4Row##S##C4_Type0(const T* s, int32_t n, const int32_t* o, const float* w, float* d) {          \
    FixedTapsRowPass<T, 4, 4>(s, n, 4, o, w, d);                                                                  \
  }                                                                                                               \
  inline void Taps4Row##S##C3_Type0(const T* s, int32_t n, int32_t u, const int32_t* o, const float* w, float* d) { \
    FixedTapsRowPass<T, 3, 4>(s, n, u, o, w, d);                                                                  \
  }                                                                                                               \
  inline void Taps4Row##S##C1_Type0(const T* s, int32_t n, const int32_t* o, const float* w, float* d) {          \
    FixedTapsRowPass<T, 1, 4>(s, n, 1, o, w, d);                                                                  \
  }                                                                                                               \
  inline void Taps4Column##S##_Type0(T* d, int32_t n, const float* w, const float* r0, const float* r1,            \
                                     const float* r2, const float* r3) {                                          \
    const float* rows[4] = {r0, r1, r2, r3};                                                                      \
    FixedTapsColumnPass<T, 4>(d, n, w, rows);                                                                     \
  }                                                                                                               \
  inline void Taps4Column##S##C3in4_Type0(T* d, int32_t n, const float* w, const float* r0, const float* r1,       \
                                          const float* r2, const float* r3) {                                     \
    const float* rows[4] = {r0, r1, r2, r3};                                                                      \
    FixedTapsColumnPassC3in4<T, 4>(d, n, w, rows);                                                                \
  }                                                                                                               \
  inline void Taps6Row##S##C4_Type0(const T* s, const int32_t* o, const float* w, float* d, int32_t n) {          \
    FixedTapsRowPass<T, 4, 6>(s, n, 4, o, w, d);                                                                  \
  }                                                                                                               \
  inline void Taps6Row##S##C3_Type0(const T* s, int32_t u, const int32_t* o, const float* w, float* d, int32_t n) { \
    FixedTapsRowPass<T, 3, 6>(s, n, u, o, w, d);                                                                  \
  }                                                                                                               \
  inline void Taps6Row##S##C1_Type0(const T* s, const int32_t* o, const float* w, float* d, int32_t n) {          \
    FixedTapsRowPass<T, 1, 6>(s, n, 1, o, w, d);                                                                  \
  }
FIXED_TAPS_MEMBERS(8u, uint8_t)
FIXED_TAPS_MEMBERS(16u, uint16_t)
FIXED_TAPS_MEMBERS(16s, int16_t)
FIXED_TAPS_MEMBERS(32f, float)
#undef FIXED_TAPS_MEMBERS

