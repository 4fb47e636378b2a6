#pragma once
// Processor identification for the resampler: CPUID and XGETBV behind a replaceable
// interface, the feature mask, the cache-size query and the cache-descriptor lookup.
#include <cstdint>

#include "resampler/resampler.h"

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// The three processor instructions the resampler asks. The default interface executes them
// on this processor; tests install another one to present other processors.
struct ResamplerCpuInterface {
  int32_t (*cpuidAvailable)();  // 1 when bit 21 (ID) of EFLAGS can be toggled
  void (*cpuid)(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf);
  uint64_t (*xgetbv)(uint32_t index);  // only asked when the processor reports OSXSAVE
};

// Installs an interface (null restores this processor's) and forgets every cached answer
// (feature mask, cache size), so that the next queries ask the new interface.
void ResamplerSetCpuInterface(const ResamplerCpuInterface* cpu);

// Bits of the feature mask (from CPUID leaf 1); the upper 32 bits are always 0.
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

int32_t CpuidAvailable();
void CpuidQuery(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf);
int32_t ProcessorIsGenuineIntel();
// Highest standard CPUID leaf (leaf 0, EAX); 0 without CPUID.
uint32_t ResamplerMaxCpuidLeaf();
// AVX usable: OSXSAVE and AVX reported and XGETBV(0) shows the SSE and AVX state enabled.
int32_t ProcessorAvxUsable();

// 1 and the mask when it is known, 0 without CPUID. Computed once and kept.
int32_t ProcessorFeatureBits(uint64_t* mask);
// 0, 36 (no CPUID) or -8 (mask null). leaf1, when not null, receives CPUID leaf 1.
ResamplerStatus ResamplerReadFeatures(uint64_t* mask, CpuidRegisters* leaf1);

// A cache descriptor of CPUID leaf 2 and the size in bytes of the cache it describes.
struct CacheDescriptor {
  uint32_t descriptor;  // the low byte counts; 0 ends a table
  uint32_t bytes;
};
// The second- and third-level cache descriptors, largest first (55 entries and the end).
extern const CacheDescriptor* const kCacheDescriptorsL2L3;
// The first 43 of them, down to 512 KiB (the table of the zero-fill and copy members).
extern const CacheDescriptor* const kCacheDescriptorSizes;

// Looks the descriptors of CPUID leaf 2 up in table: the size of the first table entry the
// processor reports, or -1 (iteration count not 1, no descriptors, no match).
int32_t CacheSizeFromDescriptors(const CacheDescriptor* table);
inline int32_t ResamplerDescriptorCacheSize(const CacheDescriptor* table) { return CacheSizeFromDescriptors(table); }
// The descriptor lookup of the zero-fill and copy members of processor types 1 to 5: Intel
// only, kCacheDescriptorSizes, asked again on every call. -1 when there is no size.
int32_t CacheDescriptorLookup();

// Size in bytes of the largest data or unified cache. 0; 36 (cannot be read); 37 (not
// determined); -8 for a null pointer. Determined once per process.
ResamplerStatus ResamplerCacheSize(int32_t* bytes);

// The names under which the frame processing code knows the probes.
inline int32_t ResamplerHasCpuid() { return CpuidAvailable(); }
inline int32_t ResamplerIsIntel() { return ProcessorIsGenuineIntel(); }
inline void ResamplerCpuidQuery(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf) {
  CpuidQuery(out, leaf, subLeaf);
}
