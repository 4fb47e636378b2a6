/*
 * Asks the processor through CPUID which instruction sets and how much cache it has, and turns the
 * answers into a processor type from 0 to 5 and a size in bytes. Detection maps the feature mask
 * to the type and publishes it in ResamplerProcessorType. The cache query reads leaf 4 where it
 * exists, else matches the descriptor bytes of leaf 2 against the tables here, and keeps its
 * outcome under a lock until the interface generation changes. CacheDescriptorLookup searches the
 * shorter table and bypasses that record.
 */
#include "processor.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "dispatch.h"

namespace {

// Cache-size record, valid for the processor interface of generation g_cacheGeneration.
std::mutex g_cacheLock;
// Keeps the initial generation 0 from passing for a filled record.
bool g_cacheKnown = false;
uint32_t g_cacheGeneration = 0;
ResamplerStatus g_cacheStatus = kResamplerOk;
int32_t g_cacheBytes = 0;

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

}  // namespace

namespace {
// Largest first, so that the first match is the largest cache the processor reports.
constexpr std::array<CacheDescriptor, 56> kAllDescriptors = {{
    {0xEC, 24 * MiB}, {0xEB, 18 * MiB}, {0x4D, 16 * MiB}, {0xEA, 12 * MiB}, {0x4C, 12 * MiB},
    {0xE4, 8 * MiB},  {0xDE, 8 * MiB},  {0x4B, 8 * MiB},  {0x47, 8 * MiB},  {0x4E, 6 * MiB},
    {0x4A, 6 * MiB},  {0xE3, 4 * MiB},  {0xDD, 4 * MiB},  {0xD8, 4 * MiB},  {0x49, 4 * MiB},
    {0x29, 4 * MiB},  {0x46, 4 * MiB},  {0x48, 3 * MiB},  {0xE2, 2 * MiB},  {0xDC, 2 * MiB},
    {0xD7, 2 * MiB},  {0xD2, 2 * MiB},  {0x25, 2 * MiB},  {0x7D, 2 * MiB},  {0x85, 2 * MiB},
    {0x45, 2 * MiB},  {0xD6, 1 * MiB},  {0xD1, 1 * MiB},  {0x23, 1 * MiB},  {0x87, 1 * MiB},
    {0x7C, 1 * MiB},  {0x78, 1 * MiB},  {0x84, 1 * MiB},  {0x44, 1 * MiB},  {0xD0, 512 * KiB},
    {0x22, 512 * KiB}, {0x7B, 512 * KiB}, {0x80, 512 * KiB}, {0x86, 512 * KiB}, {0x3E, 512 * KiB},
    {0x7F, 512 * KiB}, {0x83, 512 * KiB}, {0x43, 512 * KiB},
    // Below 512 KiB: only the cache-size query looks these up.
    {0x3D, 384 * KiB}, {0x21, 256 * KiB}, {0x7A, 256 * KiB}, {0x82, 256 * KiB}, {0x3C, 256 * KiB},
    {0x3F, 256 * KiB}, {0x42, 256 * KiB}, {0x3A, 192 * KiB}, {0x79, 128 * KiB}, {0x39, 128 * KiB},
    {0x3B, 128 * KiB}, {0x41, 128 * KiB}, {0, 0}}};

// The first 43 entries, down to 512 KiB, and the end mark.
constexpr int kLargeDescriptorCount = 43;
// Runs at compile time. The zero entry at the end is what stops the search in
// CacheSizeFromDescriptors.
constexpr std::array<CacheDescriptor, kLargeDescriptorCount + 1> MakeLargeTable() {
  std::array<CacheDescriptor, kLargeDescriptorCount + 1> t{};
  for (int i = 0; i < kLargeDescriptorCount; ++i) t[i] = kAllDescriptors[i];
  t[kLargeDescriptorCount] = {0, 0};
  return t;
}
constexpr std::array<CacheDescriptor, kLargeDescriptorCount + 1> kLargeDescriptors = MakeLargeTable();
// Inserting or removing a large entry without adjusting the count fails here.
static_assert(kLargeDescriptors[kLargeDescriptorCount - 1].descriptor == 0x43);
static_assert(kAllDescriptors[55].descriptor == 0);
}  // namespace

const CacheDescriptor* const kCacheDescriptorsL2L3 = kAllDescriptors.data();
const CacheDescriptor* const kCacheDescriptorSizes = kLargeDescriptors.data();

void ResamplerSetCpuInterface(const ResamplerCpuInterface* cpu) { CpuSetInterface(cpu); }

ResamplerStatus ResamplerReadFeatures(uint64_t* mask, CpuidRegisters* leaf1) {
  if (!mask) return kResamplerNullPointer;
  if (!ProcessorFeatureBits(mask)) return kResamplerNoProcessorFeatures;
  if (leaf1) CpuidQuery(leaf1, 1, 0);
  return kResamplerOk;
}

// Table order decides, not register order: with 0x43 and 0x25 both reported, 0x25 comes first in
// the table and the result is 2 MiB. Returns -1 when nothing matches.
int32_t CacheSizeFromDescriptors(const CacheDescriptor* table) {
  CpuidRegisters r;
  CpuidQuery(&r, 2, 0);
  // The low byte says how often leaf 2 must be queried; only the single-query form is handled.
  if ((r.eax & 0xFFu) != 1) return -1;
  uint8_t bytes[16];
  int count = 0;
  const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
  for (int i = 0; i < 4; ++i) {
    if (regs[i] & 0x80000000u) continue;  // carries no descriptors
    // The low byte of eax is that count, so it is skipped; at most 3 + 4 + 4 + 4 = 15 bytes are
    // collected.
    for (int b = (i == 0 ? 1 : 0); b < 4; ++b) bytes[count++] = static_cast<uint8_t>(regs[i] >> (8 * b));
  }
  if (count == 0) return -1;
  for (const CacheDescriptor* e = table; (e->descriptor & 0xFFu) != 0; ++e) {
    const uint8_t want = static_cast<uint8_t>(e->descriptor);
    for (int i = 0; i < count; ++i) {
      if (bytes[i] == want) return static_cast<int32_t>(e->bytes);
    }
  }
  return -1;
}

int32_t CacheDescriptorLookup() {
  if (!ProcessorIsGenuineIntel()) return -1;
  return CacheSizeFromDescriptors(kCacheDescriptorSizes);
}

ResamplerStatus ResamplerCacheSize(int32_t* bytes) {
  if (!bytes) return kResamplerNullPointer;
  // Determined once per processor interface; the lock makes concurrent first calls ask once.
  std::lock_guard<std::mutex> lock(g_cacheLock);
  // Read before the queries: if the generation changes during them, the record is filed under the
  // old one and the next call asks again.
  const uint32_t generation = CpuInterfaceGeneration();
  // Failures are remembered too, so a repeated call returns the same status without new queries.
  if (g_cacheKnown && g_cacheGeneration == generation) {
    *bytes = g_cacheBytes;
    return g_cacheStatus;
  }
  int32_t status = kResamplerOk;
  int64_t size = 0;
  const uint32_t maxLeaf = ResamplerMaxCpuidLeaf();
  if (!CpuidAvailable() || maxLeaf < 2 || !ProcessorIsGenuineIntel()) {
    status = kResamplerNoProcessorFeatures;
  } else if (maxLeaf >= 4) {
    // The limit ends the loop even if no subleaf reports type 0.
    for (uint32_t sub = 0; sub < 32; ++sub) {
      CpuidRegisters r;
      CpuidQuery(&r, 4, sub);
      const uint32_t type = r.eax & 0x1Fu;
      if (type == 0) break;
      if (type == 2) continue;  // instruction cache
      // Each field holds its value minus one: 15, 0, 63 and 8191 sets give 16 * 1 * 64 * 8192 = 8
      // MiB.
      const int64_t ways = ((r.ebx >> 22) & 0x3FFu) + 1;
      const int64_t partitions = ((r.ebx >> 12) & 0x3FFu) + 1;
      const int64_t line = (r.ebx & 0xFFFu) + 1;
      const int64_t sets = static_cast<int64_t>(r.ecx) + 1;
      size = std::max(size, ways * partitions * line * sets);
    }
    size = std::min<int64_t>(size, INT32_MAX);
    // Leaf 4 without a data or unified cache is a failure; leaf 2 is not tried then.
    if (size == 0) status = kResamplerNoCacheSize;
  } else {
    const int32_t s = CacheSizeFromDescriptors(kCacheDescriptorsL2L3);
    if (s < 0) {
      status = kResamplerNoCacheSize;
    } else {
      size = s;
    }
  }
  if (status != kResamplerOk) size = 0;
  g_cacheBytes = static_cast<int32_t>(size);
  g_cacheStatus = status;
  g_cacheGeneration = generation;
  g_cacheKnown = true;
  *bytes = static_cast<int32_t>(size);
  return status;
}

// The type is stored whatever the status: another vendor's processor with SSE4.1 gets type 4, yet
// the call returns kResamplerProcessorNotIdentified. Unreadable features give type 0.
ResamplerStatus ResamplerDetectProcessor() {
  uint64_t mask = 0;
  int32_t type = 0;
  if (ResamplerReadFeatures(&mask, nullptr) == kResamplerOk) {
    // Tested from the highest type down, first match wins. With only one of the two AVX bits set,
    // the result is at most 4.
    if ((mask & kFeatureAvx) && (mask & kFeatureAvxState)) {
      type = 5;
    } else if (mask & kFeatureSse41) {
      type = 4;
    } else if (mask & kFeatureSsse3) {
      type = 3;
    } else if (mask & kFeatureSse3) {
      type = 2;
    } else if (mask & kFeatureSse2) {
      type = 1;
    }
  }
  ResamplerProcessorType.store(type, std::memory_order_relaxed);
  return (CpuidAvailable() && ProcessorIsGenuineIntel()) ? kResamplerOk : kResamplerProcessorNotIdentified;
}
