#pragma once
// Processor identification for the resampler: the shared processor module (CPUID and XGETBV
// behind a replaceable interface, the feature mask), the cache-size query and the
// cache-descriptor lookup.
#include <cstdint>

#include "cpu/cpu_features.h"

#include "resampler/resampler.h"

// The resampler asks the shared processor module; these are its names there.
using ResamplerCpuInterface = CpuInterface;

// Installs an interface (null restores this processor's) and forgets every kept answer
// (feature mask, cache size), so that the next queries ask the new interface.
void ResamplerSetCpuInterface(const ResamplerCpuInterface* cpu);

inline uint32_t ResamplerMaxCpuidLeaf() { return CpuMaxLeaf(); }
inline int32_t ProcessorAvxUsable() { return CpuAvxUsable(); }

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
