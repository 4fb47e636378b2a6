// The row-routine table: processor features, variant selection and the SIMD state routines.
#include "base_transform.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <mmintrin.h>
#endif

#include "processor.h"  // the resampler's CPUID access
#include "resampler/resampler.h"

namespace framekit {

// ---- processor features ---------------------------------------------------------------------
int32_t ProbeCpuFeatures() {
  if (!ResamplerHasCpuid()) return 0;
  CpuidRegisters r;
  ResamplerCpuidQuery(&r, 0, 0);
  char vendor[12];
  std::memcpy(vendor, &r.ebx, 4);
  std::memcpy(vendor + 4, &r.edx, 4);
  std::memcpy(vendor + 8, &r.ecx, 4);
  if (r.eax == 0) return 0;
  const bool amd = std::memcmp(vendor, "AuthenticAMD", 12) == 0;

  int32_t word = 0;
  ResamplerCpuidQuery(&r, 1, 0);
  if (r.edx & (1u << 4)) word |= CPU_TSC;
  if (r.edx & (1u << 23)) word |= CPU_MMX;
  if (r.edx & (1u << 25)) word |= CPU_MMXEXT | CPU_SSE;
  if (r.edx & (1u << 26)) word |= CPU_SSE2;

  ResamplerCpuidQuery(&r, 0x80000000u, 0);
  if (r.eax <= 0x80000000u) return word;
  ResamplerCpuidQuery(&r, 0x80000001u, 0);
  if (amd) {
    if (r.edx & (1u << 31)) word |= CPU_3DNOW;
    if (r.edx & (1u << 30)) word |= CPU_3DNOWEXT;
    if (r.edx & (1u << 22)) word |= CPU_MMXEXT;
  }
  return word;
}

namespace {

// The illegal-instruction guard of InstructionFaults: only the probing thread's fault jumps
// back; any other SIGILL gets the previous disposition when the instruction runs again.
thread_local sigjmp_buf* t_probeJump = nullptr;
struct sigaction g_previousIll;

void OnIllegalInstruction(int, siginfo_t*, void*) {
  if (sigjmp_buf* jump = t_probeJump) siglongjmp(*jump, 1);
  sigaction(SIGILL, &g_previousIll, nullptr);
}

}  // namespace

bool InstructionFaults(int32_t which) {
#if defined(__x86_64__) || defined(__i386__)
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  struct sigaction action {};
  action.sa_sigaction = OnIllegalInstruction;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGILL, &action, &g_previousIll) != 0) return false;
  sigjmp_buf jump;
  volatile bool faulted = false;
  t_probeJump = &jump;
  if (sigsetjmp(jump, 1) == 0) {
    if (which == 0)
      __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
    else
      __asm__ volatile("pxor %%xmm0, %%xmm0" ::: "xmm0");
  } else {
    faulted = true;
  }
  t_probeJump = nullptr;
  sigaction(SIGILL, &g_previousIll, nullptr);
  return faulted;
#else
  (void)which;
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
  static const int32_t word = DetectCpuFeatures(ProbeCpuFeatures(), InstructionFaults);
  return word;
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
    CopyPlanar420 = CopyPlanar420_Mmx;
    Bgr24ToPlanar420 = Bgr24ToPlanar420_Mmx;
    Bgrx32ToPlanar420 = Bgrx32ToPlanar420_Mmx;
    Yuyv422ToPlanar420 = Yuyv422ToPlanar420_Mmx;
    Uyvy422ToPlanar420 = Uyvy422ToPlanar420_Mmx;
    Planar420ToBgr24 = Planar420ToBgr24_Mmx;
    Planar420ToBgrx32 = Planar420ToBgrx32_Mmx;
    Planar420ToYuyv422 = Planar420ToYuyv422_Mmx;
    Planar420ToUyvy422 = Planar420ToUyvy422_Mmx;
    Planar420ToYuyv422Interlaced = Planar420ToYuyv422Interlaced_Mmx;
    Planar420ToUyvy422Interlaced = Planar420ToUyvy422Interlaced_Mmx;
  }
  if (word & CPU_3DNOW) {
    ClearSimdState = ClearSimdState_Femms;
    Yuyv422ToPlanar420 = Yuyv422ToPlanar420_3DNow;
    Uyvy422ToPlanar420 = Uyvy422ToPlanar420_3DNow;
  }
  if (word & CPU_MMXEXT) {
    CopyPlanar420 = CopyPlanar420_MmxExt;
    Yuyv422ToPlanar420 = Yuyv422ToPlanar420_MmxExt;
    Uyvy422ToPlanar420 = Uyvy422ToPlanar420_MmxExt;
  }
  if (word & CPU_MMX) {
    BlendThreeRows = BlendThreeRows_Mmx;
    InterpolateRow = InterpolateRow_Mmx;
  }
}

}  // namespace framekit
