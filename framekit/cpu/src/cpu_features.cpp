/*
 * Asks the processor for its CPUID registers and cuts single flags, an information record, a mask
 * and a feature word out of them. The queries reach the installed table of three functions through
 * Cpu(), mostly by way of Leaf or Leaf1, and the single-feature ones ask again on each call. Only
 * the mask and the feature word are kept: Kept fills them under g_keptLock and publishes them by
 * their flags. CpuSetInterface takes the same lock to swap the table and clear those flags, so an
 * answer must be fetched again after a swap.
 */
#include "cpu/cpu_features.h"

#include <atomic>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define CPU_X86 1
#endif

namespace {

int32_t NativeCpuidAvailable() {
#if defined(__x86_64__)
  // Every x86-64 processor has CPUID.
  return 1;
#elif defined(__i386__)
  // Toggle the ID bit of EFLAGS and see whether it sticks.
  uint32_t before = 0;
  uint32_t after = 0;
  // The first pushfl saves the caller's flags for the last popfl to restore. The second copy has
  // bit 21 (0x200000) flipped, is loaded into EFLAGS and read back, so before and after differ in
  // that bit only if the processor let it change.
  asm volatile(
      "pushfl\n\t"
      "pushfl\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor $0x200000, %0\n\t"
      "push %0\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "pop %0\n\t"
      "popfl\n\t"
      : "=&r"(after), "=&r"(before)
      :
      : "cc", "memory");
  return ((after ^ before) & 0x200000u) ? 1 : 0;
#else
  return 0;
#endif
}

void NativeCpuid(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf) {
#ifdef CPU_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, subLeaf, a, b, c, d);
  *out = {a, b, c, d};
#else
  (void)leaf;
  (void)subLeaf;
  *out = {};
#endif
}

uint64_t NativeXgetbv(uint32_t index) {
#ifdef CPU_X86
  uint32_t lo = 0, hi = 0;
  // Executing this without OSXSAVE raises an invalid-opcode fault, which is why AvxStateEnabled
  // tests that bit first. The result comes back split over EDX (high half) and EAX (low half).
  asm volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(index));  // xgetbv
  return (static_cast<uint64_t>(hi) << 32) | lo;
#else
  (void)index;
  return 0;
#endif
}

const CpuInterface kNativeCpu = {NativeCpuidAvailable, NativeCpuid, NativeXgetbv};

// Holds the caller's pointer, not a copy, so an installed interface must stay alive until another
// one replaces it.
std::atomic<const CpuInterface*> g_cpu{&kNativeCpu};
std::atomic<uint32_t> g_generation{0};

// Kept answers: each value is published by its flag; the lock makes concurrent first calls
// compute it once.
std::mutex g_keptLock;
std::atomic<int32_t> g_maskKnown{0};
uint64_t g_mask = 0;
std::atomic<int32_t> g_wordKnown{0};
int32_t g_word = 0;

const CpuInterface& Cpu() { return *g_cpu.load(std::memory_order_acquire); }

CpuidRegisters Leaf(uint32_t leaf, uint32_t subLeaf = 0) {
  CpuidRegisters r;
  CpuidQuery(&r, leaf, subLeaf);
  return r;
}

// Leaf 1, or zeros without CPUID.
CpuidRegisters Leaf1() { return CpuidAvailable() ? Leaf(1) : CpuidRegisters{}; }

int32_t Bit(uint32_t reg, int position) { return static_cast<int32_t>((reg >> position) & 1u); }

// Takes leaf 1 from the caller so that no second CPUID is needed. An XGETBV value of 7 passes (7 &
// 6 = 6); 3 fails (3 & 6 = 2), because the AVX half of the registers would not be saved on a task
// switch.
bool AvxStateEnabled(const CpuidRegisters& leaf1) {
  constexpr uint32_t kOsxsave = 1u << 27;
  constexpr uint32_t kAvx = 1u << 28;
  if ((leaf1.ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  return (Cpu().xgetbv(0) & 6) == 6;
}

// Computes a kept answer once: compute() runs under the lock when the flag is clear.
template <class T, class Compute>
T Kept(std::atomic<int32_t>& known, T& value, Compute compute) {
  if (known.load(std::memory_order_acquire)) return value;
  // The mutex is not recursive, so compute must not call Kept or CpuSetInterface, or it would
  // deadlock.
  std::lock_guard<std::mutex> lock(g_keptLock);
  // Threads that waited for the lock while another one computed find the flag set here and skip
  // the work. The lock already orders this load, so relaxed is enough.
  if (!known.load(std::memory_order_relaxed)) {
    value = compute();
    // Must follow the write of value: a reader that sees 1 through the acquire load then also sees
    // the finished value.
    known.store(1, std::memory_order_release);
  }
  return value;
}

}  // namespace

void CpuSetInterface(const CpuInterface* cpu) {
  // Waits for a computation in progress, whose flag is then cleared below; otherwise an answer
  // from the old interface could be marked as known after the swap.
  std::lock_guard<std::mutex> lock(g_keptLock);
  g_cpu.store(cpu ? cpu : &kNativeCpu, std::memory_order_release);
  g_maskKnown.store(0, std::memory_order_relaxed);
  g_wordKnown.store(0, std::memory_order_relaxed);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t CpuInterfaceGeneration() { return g_generation.load(std::memory_order_acquire); }

int32_t CpuidAvailable() { return Cpu().cpuidAvailable() ? 1 : 0; }

void CpuidQuery(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf) { Cpu().cpuid(out, leaf, subLeaf); }

// Compares exactly 12 bytes without looking for a terminator, so vendor must have at least 12
// characters. For "GenuineIntel" EBX holds "Genu", EDX "ineI" and ECX "ntel".
int32_t CpuVendorIs(const char* vendor) {
  if (!CpuidAvailable()) return 0;
  const CpuidRegisters r = Leaf(0);
  char id[12];
  std::memcpy(id, &r.ebx, 4);
  std::memcpy(id + 4, &r.edx, 4);
  std::memcpy(id + 8, &r.ecx, 4);
  return std::memcmp(id, vendor, 12) == 0 ? 1 : 0;
}

int32_t ProcessorIsGenuineIntel() { return CpuVendorIs("GenuineIntel"); }

uint32_t CpuMaxLeaf() { return CpuidAvailable() ? Leaf(0).eax : 0; }

uint32_t CpuMaxExtendedLeaf() { return CpuidAvailable() ? Leaf(0x80000000u).eax : 0; }

int32_t CpuHasTsc() { return Bit(Leaf1().edx, 4); }
int32_t CpuHasMmx() { return Bit(Leaf1().edx, 23); }
int32_t CpuHasSse() { return Bit(Leaf1().edx, 25); }
int32_t CpuHasSse2() { return Bit(Leaf1().edx, 26); }
int32_t CpuHasSse3() { return Bit(Leaf1().ecx, 0); }
int32_t CpuHasSsse3() { return Bit(Leaf1().ecx, 9); }
int32_t CpuHasSse41() { return Bit(Leaf1().ecx, 19); }
int32_t CpuHasSse42() { return Bit(Leaf1().ecx, 20); }
int32_t CpuHasMovbe() { return Bit(Leaf1().ecx, 22); }

int32_t CpuHasHyperThreading() {
  const CpuidRegisters r = Leaf1();
  return Bit(r.edx, 28) && ((r.ebx >> 16) & 0xFFu) > 1 ? 1 : 0;
}

int32_t CpuAvxUsable() { return CpuidAvailable() && AvxStateEnabled(Leaf(1)) ? 1 : 0; }

int32_t CpuCoreCount() {
  if (CpuMaxLeaf() < 4) return 1;
  // The field has six bits, so the result lies between 1 and 64.
  return static_cast<int32_t>((Leaf(4).eax >> 26) & 0x3Fu) + 1;
}

int32_t CpuHasLongMode() {
  if (CpuMaxExtendedLeaf() < 0x80000001u) return 0;
  return Bit(Leaf(0x80000001u).edx, 29);
}

uint64_t CpuReadTimeStampCounter() {
#ifdef CPU_X86
  // The check goes through the installed interface, but the counter read is that of the processor
  // running the code. The CPUID query runs on each call, ahead of the reading, and adds to its
  // cost.
  return CpuHasTsc() ? __rdtsc() : 0;
#else
  return 0;
#endif
}

int32_t CpuReadInfo(CpuInfo* info) {
  if (!info) return 0;
  *info = CpuInfo{};
  if (!CpuidAvailable()) return 0;
  const CpuidRegisters r0 = Leaf(0);
  // Only 12 of the 13 bytes are written; the terminator is the zero left by clearing the record
  // above.
  std::memcpy(info->vendor, &r0.ebx, 4);
  std::memcpy(info->vendor + 4, &r0.edx, 4);
  std::memcpy(info->vendor + 8, &r0.ecx, 4);
  info->maxLeaf = r0.eax;
  const CpuidRegisters r1 = Leaf(1);
  // The extended model and family fields above bit 15 are not added in: 0x000306A9 gives stepping
  // 9, model 0xA and family 6.
  info->stepping = r1.eax & 0xFu;
  info->model = (r1.eax >> 4) & 0xFu;
  info->family = (r1.eax >> 8) & 0xFu;
  info->tsc = CpuHasTsc();
  info->mmx = CpuHasMmx();
  info->sse = CpuHasSse();
  info->sse2 = CpuHasSse2();
  info->sse3 = CpuHasSse3();
  info->ssse3 = CpuHasSsse3();
  info->sse41 = CpuHasSse41();
  info->sse42 = CpuHasSse42();
  info->movbe = CpuHasMovbe();
  info->hyperThreading = CpuHasHyperThreading();
  info->avxUsable = CpuAvxUsable();
  info->cores = CpuCoreCount();
  info->longMode = CpuHasLongMode();
  if (r0.eax >= 2) {
    const CpuidRegisters r2 = Leaf(2);
    info->leaf2Eax = r2.eax;
    info->leaf2Edx = r2.edx;
  }
  return 1;
}

int32_t ProcessorFeatureBits(uint64_t* mask) {
  if (g_maskKnown.load(std::memory_order_acquire)) {
    *mask = g_mask;
    return 1;
  }
  // Leaves *mask unwritten and the flag clear, so the next call asks again.
  if (!CpuidAvailable()) return 0;
  *mask = Kept(g_maskKnown, g_mask, [] {
    const CpuidRegisters r = Leaf(1);
    struct Source {
      uint64_t bit;
      bool inEcx;
      int position;
    };
    static constexpr Source kSources[] = {
        {kFeatureMmx, false, 23},  {kFeatureSse, false, 25},  {kFeatureSse2, false, 26},
        {kFeatureSse3, true, 0},   {kFeatureSsse3, true, 9},  {kFeatureMovbe, true, 22},
        {kFeatureSse41, true, 19}, {kFeatureSse42, true, 20}, {kFeatureAvx, true, 28},
        {kFeatureAes, true, 25},   {kFeaturePclmulqdq, true, 1},
    };
    uint64_t m = 0;
    for (const Source& s : kSources) {
      if (Bit(s.inEcx ? r.ecx : r.edx, s.position)) m |= s.bit;
    }
    // kFeatureAvx above only says that the processor has AVX; code that uses the 256-bit registers
    // needs this bit as well.
    if (AvxStateEnabled(r)) m |= kFeatureAvxState;
    return m;
  });
  return 1;
}

int32_t CpuProbeFeatureWord() {
  if (!CpuidAvailable()) return 0;
  const CpuidRegisters r0 = Leaf(0);
  if (r0.eax == 0) return 0;
  const bool amd = CpuVendorIs("AuthenticAMD") != 0;
  int32_t word = 0;
  const CpuidRegisters r1 = Leaf(1);
  if (Bit(r1.edx, 4)) word |= CPU_TSC;
  if (Bit(r1.edx, 23)) word |= CPU_MMX;
  if (Bit(r1.edx, 25)) word |= CPU_MMXEXT | CPU_SSE;
  if (Bit(r1.edx, 26)) word |= CPU_SSE2;
  // The highest leaf is tested first because a processor asked for a leaf beyond it may answer
  // with another leaf's data, whose bit 5 would mean something else.
  if (r0.eax >= 7 && Bit(Leaf(7).ebx, 5) && AvxStateEnabled(r1)) word |= CPU_AVX2;
  if (Leaf(0x80000000u).eax <= 0x80000000u) return word;
  const CpuidRegisters e1 = Leaf(0x80000001u);
  if (amd) {
    if (Bit(e1.edx, 31)) word |= CPU_3DNOW;
    if (Bit(e1.edx, 30)) word |= CPU_3DNOWEXT;
    if (Bit(e1.edx, 22)) word |= CPU_MMXEXT;
  }
  return word;
}

int32_t CpuFeatureWord() {
  // CPU_PROBED is added even when nothing was found, so without CPUID the kept word is 0x80, while
  // the mask is not kept in that case.
  return Kept(g_wordKnown, g_word, [] { return CpuProbeFeatureWord() | CPU_PROBED; });
}
