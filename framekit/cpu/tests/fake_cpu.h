#pragma once
// A processor described by its CPUID leaves, for the tests of code that identifies the
// processor: install FakeCpu::kInterface with CpuSetInterface and describe the processor in
// FakeCpu::leaves. A leaf that is not described reads as zeros.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "cpu/cpu_features.h"

struct FakeCpu {
  static inline bool hasCpuid = true;
  static inline uint64_t xcr0 = 6;  // SSE and AVX state enabled
  static inline std::map<std::pair<uint32_t, uint32_t>, CpuidRegisters> leaves;  // by leaf and sub-leaf
  static inline std::atomic<int> leaf1Reads{0};

  static int32_t Available() { return hasCpuid ? 1 : 0; }
  static void Query(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf) {
    if (leaf == 1) ++leaf1Reads;
    const auto it = leaves.find({leaf, subLeaf});
    *out = it == leaves.end() ? CpuidRegisters{} : it->second;
  }
  static uint64_t Xgetbv(uint32_t) { return xcr0; }

  // A processor with CPUID of this vendor, leaves up to maxLeaf and, when maxExtended is not
  // 0, extended leaves up to it; nothing else described.
  static void Reset(const char* vendor, uint32_t maxLeaf, uint32_t maxExtended = 0) {
    hasCpuid = true;
    xcr0 = 6;
    leaves.clear();
    CpuidRegisters r;
    r.eax = maxLeaf;
    std::memcpy(&r.ebx, vendor, 4);
    std::memcpy(&r.edx, vendor + 4, 4);
    std::memcpy(&r.ecx, vendor + 8, 4);
    leaves[{0, 0}] = r;
    if (maxExtended != 0) leaves[{0x80000000u, 0}] = CpuidRegisters{maxExtended, 0, 0, 0};
  }

  static inline const CpuInterface kInterface = {Available, Query, Xgetbv};
};
