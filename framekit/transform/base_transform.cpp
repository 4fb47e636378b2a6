// The row-routine table: processor features, variant selection and the SIMD state routines.
#include "base_transform.h"

#include <atomic>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <mmintrin.h>
#endif

#include "resampler/resampler.h"

namespace framekit {

// ---- processor features ---------------------------------------------------------------------
int32_t ProbeCpuFeatures() { return CpuProbeFeatureWord(); }

bool InstructionFaults(int32_t which) {
  (void)which;
#if defined(__SSE2__)
  return false;
#else
  return true;
#endif
}

int32_t DetectCpuFeatures(int32_t probed, InstructionFaultTest faults) {
  int32_t word = probed | CPU_PROBED;
  if ((word & CPU_SSE) && faults(0)) word &= ~CPU_SSE;
  if ((word & CPU_SSE2) && faults(1)) word &= ~CPU_SSE2;
  return word;
}

int32_t DetectCpuFeatures() {
#if defined(__SSE2__)
  return CpuFeatureWord();  // nothing to clear: SSE and SSE2 run wherever this code runs
#else
  static const int32_t word = DetectCpuFeatures(ProbeCpuFeatures(), InstructionFaults);
  return word;
#endif
}

// ---- SIMD state -----------------------------------------------------------------------------
void ClearSimdState_None() {}

void ClearSimdState_Emms() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_empty();
#endif
}

void ClearSimdState_Femms() {
#if defined(__x86_64__) || defined(__i386__)
  // FEMMS exists only on processors with 3DNow!; a word that claims it elsewhere gets EMMS.
  static const bool has3DNow = (ProbeCpuFeatures() & CPU_3DNOW) != 0;
  if (has3DNow)
    __asm__ volatile("femms");
  else
    _mm_empty();
#endif
}

// ---- the table ------------------------------------------------------------------------------
namespace {
std::once_flag g_detectOnce;
std::atomic<int32_t> g_detectCount{0};
}  // namespace

int32_t BaseTransformDetectionCount() { return g_detectCount.load(); }

CBaseTransform::CBaseTransform() {
  std::call_once(g_detectOnce, [] {
    ResamplerDetectProcessor();
    g_detectCount.fetch_add(1);
  });
  SelectRowRoutines(0);
}

void CBaseTransform::SelectRowRoutines(int32_t features) {
  const int32_t word = features >= 0 ? DetectCpuFeatures() : features;
  CpuFeatures = word;

#define FRAMEKIT_PLAIN(NAME) NAME = NAME##_Plain;
  FRAMEKIT_CONVERSION_MEMBERS(FRAMEKIT_PLAIN)
#undef FRAMEKIT_PLAIN
  CopyPlanar420 = CopyPlanar420_Plain;
  BlendThreeRows = BlendThreeRows_Plain;
  InterpolateRow = InterpolateRow_Plain;
  ClearSimdState = ClearSimdState_None;

  if (word & (CPU_MMX | 0x3e)) ClearSimdState = ClearSimdState_Emms;
  if (word & CPU_MMX) {
    CopyPlanar420 = CopyPlanar420_SSE2;
    Bgr24ToPlanar420 = Bgr24ToPlanar420_SSE2;
    Bgrx32ToPlanar420 = Bgrx32ToPlanar420_SSE2;
    Yuyv422ToPlanar420 = Yuyv422ToPlanar420_SSE2;
    Uyvy422ToPlanar420 = Uyvy422ToPlanar420_SSE2;
    Planar420ToBgr24 = Planar420ToBgr24_SSE2;
    Planar420ToBgrx32 = Planar420ToBgrx32_SSE2;
    Planar420ToYuyv422 = Planar420ToYuyv422_SSE2;
    Planar420ToUyvy422 = Planar420ToUyvy422_SSE2;
    Planar420ToYuyv422Interlaced = Planar420ToYuyv422Interlaced_SSE2;
    Planar420ToUyvy422Interlaced = Planar420ToUyvy422Interlaced_SSE2;
  }
  // The MMX, 3DNow! and MMX-extension bits keep selecting as they always did; the code they
  // select is SSE2 (non-temporal for the MMX extensions' streaming stores), which gives the
  // same bytes. 3DNow!'s rounding averages are the SSE2 variants' own.
  if (word & CPU_3DNOW) {
    ClearSimdState = ClearSimdState_Femms;
    Yuyv422ToPlanar420 = Yuyv422ToPlanar420_SSE2;
    Uyvy422ToPlanar420 = Uyvy422ToPlanar420_SSE2;
  }
  if (word & CPU_MMXEXT) {
    CopyPlanar420 = CopyPlanar420_SSE2NT;
    Yuyv422ToPlanar420 = Yuyv422ToPlanar420_SSE2NT;
    Uyvy422ToPlanar420 = Uyvy422ToPlanar420_SSE2NT;
  }
  if (word & CPU_MMX) {
    BlendThreeRows = BlendThreeRows_SSE2;
    InterpolateRow = InterpolateRow_SSE2;
  }
  // AVX2 replaces the SIMD variants of the four B G R (x) conversions with variants of the same
  // bytes that take 32 columns per step.
  if ((word & CPU_MMX) && (word & CPU_AVX2)) {
    Bgr24ToPlanar420 = Bgr24ToPlanar420_AVX2;
    Bgrx32ToPlanar420 = Bgrx32ToPlanar420_AVX2;
    Planar420ToBgr24 = Planar420ToBgr24_AVX2;
    Planar420ToBgrx32 = Planar420ToBgrx32_AVX2;
  }
}

}  // namespace framekit
