#pragma once
// Processor identification shared by the resampler and the frame routines: CPUID and XGETBV
// behind a replaceable interface, the instruction-set mask the resampler dispatches on, the
// feature word of the frame routines, single-feature queries and an information record.
//
// Answers that are kept (the mask and the feature word) are computed once per installed
// interface under a lock, so concurrent first calls compute them once; installing an interface
// forgets them.
#include <cstdint>

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// The three processor instructions the module asks. The default interface executes them on
// this processor; tests install another one to present other processors.
struct CpuInterface {
  int32_t (*cpuidAvailable)();  // 1 when bit 21 (ID) of EFLAGS can be toggled
  void (*cpuid)(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf);
  uint64_t (*xgetbv)(uint32_t index);  // only asked when the processor reports OSXSAVE
};

// Installs an interface (null restores this processor's) and forgets every kept answer.
void CpuSetInterface(const CpuInterface* cpu);
// Changes with every CpuSetInterface, so that callers keeping answers of their own (the
// resampler's cache size) can tell that they are stale.
uint32_t CpuInterfaceGeneration();

int32_t CpuidAvailable();
void CpuidQuery(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf);

// ---- vendor and leaves ----------------------------------------------------------------------
// 1 when the 12-character vendor identification of leaf 0 (EBX, EDX, ECX) is `vendor`; 0
// without CPUID.
int32_t CpuVendorIs(const char* vendor);
int32_t ProcessorIsGenuineIntel();
// Highest standard leaf (leaf 0, EAX) and highest extended leaf (0x80000000, EAX); 0 without CPUID.
uint32_t CpuMaxLeaf();
uint32_t CpuMaxExtendedLeaf();

// ---- single-feature queries (1 or 0; 0 without CPUID) ---------------------------------------
int32_t CpuHasTsc();    // leaf 1 EDX bit 4
int32_t CpuHasMmx();    // EDX bit 23
int32_t CpuHasSse();    // EDX bit 25
int32_t CpuHasSse2();   // EDX bit 26
int32_t CpuHasSse3();   // leaf 1 ECX bit 0
int32_t CpuHasSsse3();  // ECX bit 9
int32_t CpuHasSse41();  // ECX bit 19
int32_t CpuHasSse42();  // ECX bit 20
int32_t CpuHasMovbe();  // ECX bit 22
// EDX bit 28 set and more than one logical processor in EBX bits 16-23.
int32_t CpuHasHyperThreading();
// OSXSAVE and AVX reported and XGETBV(0) shows the SSE and AVX state enabled (& 6 == 6).
int32_t CpuAvxUsable();
// Cores per package from leaf 4 (EAX bits 26-31, plus 1); 1 when the highest leaf is below 4.
int32_t CpuCoreCount();
// Extended leaf 0x80000001 EDX bit 29 (64-bit mode); 0 when that leaf does not exist.
int32_t CpuHasLongMode();
// The time-stamp counter; 0 where there is none to read.
uint64_t CpuReadTimeStampCounter();

// Everything the queries above answer, with the version fields of leaf 1 and the first and
// last registers of leaf 2.
struct CpuInfo {
  char vendor[13] = {};
  uint32_t maxLeaf = 0;
  uint32_t family = 0;  // EAX bits 8-11
  uint32_t model = 0;   // EAX bits 4-7
  uint32_t stepping = 0;  // EAX bits 0-3
  int32_t tsc = 0, mmx = 0, sse = 0, sse2 = 0, sse3 = 0, ssse3 = 0, sse41 = 0, sse42 = 0, movbe = 0;
  int32_t hyperThreading = 0;
  int32_t avxUsable = 0;
  int32_t cores = 0;
  int32_t longMode = 0;
  uint32_t leaf2Eax = 0;  // 0 when the highest leaf is below 2
  uint32_t leaf2Edx = 0;
};
// Fills the record; 0 and a cleared record without CPUID, else 1.
int32_t CpuReadInfo(CpuInfo* info);

// ---- the resampler's instruction-set mask (from leaf 1; the upper 32 bits are 0) ------------
constexpr uint64_t kFeatureMmx = 1u << 0;
constexpr uint64_t kFeatureSse = 1u << 1;
constexpr uint64_t kFeatureSse2 = 1u << 2;
constexpr uint64_t kFeatureSse3 = 1u << 3;
constexpr uint64_t kFeatureSsse3 = 1u << 4;
constexpr uint64_t kFeatureMovbe = 1u << 5;
constexpr uint64_t kFeatureSse41 = 1u << 6;
constexpr uint64_t kFeatureSse42 = 1u << 7;
constexpr uint64_t kFeatureAvx = 1u << 8;
constexpr uint64_t kFeatureAvxState = 1u << 9;  // the operating system saves the AVX registers
constexpr uint64_t kFeatureAes = 1u << 10;
constexpr uint64_t kFeaturePclmulqdq = 1u << 11;

// 1 and the mask, or 0 without CPUID (nothing kept then).
int32_t ProcessorFeatureBits(uint64_t* mask);

// ---- the feature word of the frame routines -------------------------------------------------
enum : int32_t {
  CPU_MMX = 0x01,
  CPU_MMXEXT = 0x02,
  CPU_SSE = 0x04,
  CPU_SSE2 = 0x08,
  CPU_3DNOW = 0x10,
  CPU_3DNOWEXT = 0x20,
  CPU_TSC = 0x40,
  CPU_PROBED = 0x80,
  CPU_AVX2 = 0x100,
};
// The bits the processor reports (CPU_PROBED excluded): leaf 1 EDX for TSC, MMX, SSE (with
// MMXEXT) and SSE2; on "AuthenticAMD" the extended leaf 0x80000001 for 3DNow!, its extensions
// and MMXEXT; AVX2 from leaf 7 EBX bit 5 when the AVX state is usable (CpuAvxUsable).
int32_t CpuProbeFeatureWord();
// CpuProbeFeatureWord with CPU_PROBED, kept. On x86-64 SSE and SSE2 are part of the
// architecture and are not tested further.
int32_t CpuFeatureWord();
