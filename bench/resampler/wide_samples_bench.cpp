// Resize of 16-bit and float images and of three channels in 4-sample pixels through the
// resize drivers (the public operations take 8-bit images only): processor type 0's generic
// kernels against the vector kernels of types 1 to 3, printed as time ratios (type 0 time /
// type time) after Google Benchmark's own table.
//
//   linear 16u, four channels, 1920x1080 -> 1280x720
//   linear 32f, one channel,   1280x720 -> 1920x1080
//   linear 8u, three of four,  1920x1080 -> 1280x720
//   cubic 16u, four channels,  640x360 -> 1920x1080
//   cubic 32f, three of four,  640x360 -> 1920x1080
//   Lanczos 16u, four channels, 1280x720 -> 1920x1080
//   Lanczos 32f, one channel,   1920x1080 -> 1280x720
//   Lanczos 16u, three of four, 1280x720 -> 1920x1080
//   Lanczos 8u, three of four,  1280x720 -> 1920x1080
//   super-sampling 16u, four channels, 1920x1080 -> 1280x720 (fractional)
//   super-sampling 32f, one channel,   1920x1080 -> 960x540 (whole)
//   super-sampling 32f, four channels, 1920x1080 -> 1280x720 (fractional)
//   super-sampling 8u, three of four,  1920x1080 -> 1280x720 (fractional)
//   four weights 16u, four channels, 1280x720 -> 1920x1080 (kernel table entry 27)
//   six weights 32f, one channel,    1280x720 -> 1920x1080 (kernel table entry 46)
// The fixed-weight entries are reached by no driver: their cases call the tables' entries with
// tables made here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "driver.h"
#include "simd_builds.h"
#include "super.h"
#include "variants.h"

extern const ResizeKernelTable ResizeKernelTable_SSE2;
extern const ResizeKernelTable ResizeKernelTable_SSE3;
extern const ResizeKernelTable ResizeKernelTable_SSSE3;

namespace {

struct Case {
  const char* name;
  int32_t srcW, srcH, dstW, dstH;
  int32_t sampleType, stride, layout, interpolation;
};
const Case kCases[] = {
    {"linear_16u_c4_shrink", 1920, 1080, 1280, 720, kSample16u, 4, 4, kResizeLinear},
    {"linear_32f_c1_enlarge", 1280, 720, 1920, 1080, kSample32f, 1, 1, kResizeLinear},
    {"linear_8u_c3in4_shrink", 1920, 1080, 1280, 720, kSample8u, 4, 3, kResizeLinear},
    {"cubic_16u_c4_enlarge", 640, 360, 1920, 1080, kSample16u, 4, 4, kResizeCubic},
    {"cubic_32f_c3in4_enlarge", 640, 360, 1920, 1080, kSample32f, 4, 3, kResizeCubic},
    {"lanczos_16u_c4_enlarge", 1280, 720, 1920, 1080, kSample16u, 4, 4, kResizeLanczos},
    {"lanczos_32f_c1_shrink", 1920, 1080, 1280, 720, kSample32f, 1, 1, kResizeLanczos},
    {"lanczos_16u_c3in4_enlarge", 1280, 720, 1920, 1080, kSample16u, 4, 3, kResizeLanczos},
    {"lanczos_8u_c3in4_enlarge", 1280, 720, 1920, 1080, kSample8u, 4, 3, kResizeLanczos},
    {"super_16u_c4_fractional", 1920, 1080, 1280, 720, kSample16u, 4, 4, kResizeSuper},
    {"super_32f_c1_whole", 1920, 1080, 960, 540, kSample32f, 1, 1, kResizeSuper},
    {"super_32f_c4_fractional", 1920, 1080, 1280, 720, kSample32f, 4, 4, kResizeSuper},
    {"super_8u_c3in4_fractional", 1920, 1080, 1280, 720, kSample8u, 4, 3, kResizeSuper},
};

struct Driver {
  const char* label;
  ResizeDriverFn fn;
  ResizeSuperDriverFn super;
  bool runs;
};
const Driver kDrivers[] = {
    {"type0", ResizeDriver_Type0, ResizeSuperDriver_Type0, true},
    {"type1", ResizeDriver_SSE2, ResizeSuperDriver_SSE2, true},
    {"type2", ResizeDriver_SSE3, ResizeSuperDriver_SSE3, __builtin_cpu_supports("sse3") != 0},
    {"type3", ResizeDriver_SSSE3, ResizeSuperDriver_SSSE3, __builtin_cpu_supports("ssse3") != 0},
};

std::map<std::string, double> gSeconds;  // per "case/driver": seconds per resize

const ResizeKernelTable* const kTables[] = {&ResizeKernelTable_Type0, &ResizeKernelTable_SSE2, &ResizeKernelTable_SSE3,
                                            &ResizeKernelTable_SSSE3};

struct TapsCase {
  const char* name;
  int32_t srcW, srcH, dstW, dstH, sampleType, channels, taps, entry;
};
const TapsCase kTapsCases[] = {
    {"taps4_16u_c4_enlarge", 1280, 720, 1920, 1080, kSample16u, 4, 4, 27},
    {"taps6_32f_c1_enlarge", 1280, 720, 1920, 1080, kSample32f, 1, 6, 46},
};

struct TapsJob {
  const TapsCase* c;
  int table;
};

// Interior bases j = 2 + i * (size - 6) / dst, every tap inside; weights of a smooth window.
void FixedTaps(benchmark::State& state, TapsJob job) {
  const TapsCase& c = *job.c;
  const int32_t e = ElementSize(c.sampleType);
  const int32_t srcStep = c.srcW * c.channels, dstStep = c.dstW * c.channels;  // elements
  std::vector<uint8_t> src(static_cast<size_t>(srcStep) * c.srcH * e, 0x40), dst(static_cast<size_t>(dstStep) * c.dstH * e);
  std::vector<int32_t> rowOffset(c.dstH), colOffset(c.dstW);
  std::vector<float> rowW, colW;
  const float window4[4] = {-0.0625f, 0.5625f, 0.5625f, -0.0625f};
  const float window6[6] = {0.02f, -0.1f, 0.58f, 0.58f, -0.1f, 0.02f};
  for (int32_t i = 0; i < c.dstH; ++i) {
    rowOffset[i] = (2 + static_cast<int32_t>(static_cast<int64_t>(i) * (c.srcH - 6) / c.dstH)) * srcStep;
    for (int t = 0; t < c.taps; ++t) rowW.push_back(c.taps == 4 ? window4[t] : window6[t]);
  }
  for (int32_t x = 0; x < c.dstW; ++x) {
    colOffset[x] = (2 + static_cast<int32_t>(static_cast<int64_t>(x) * (c.srcW - 6) / c.dstW)) * c.channels;
    for (int t = 0; t < c.taps; ++t) colW.push_back(c.taps == 4 ? window4[t] : window6[t]);
  }
  std::vector<std::vector<float>> buffers(c.taps, std::vector<float>(static_cast<size_t>(4) * c.dstW + 16));
  ResizeKernelArgs a;
  a.src = src.data();
  a.dst = dst.data();
  a.srcStep = srcStep;
  a.dstStep = dstStep;
  a.dstWidth = c.dstW;
  a.dstHeight = c.dstH;
  a.rowOffset = rowOffset.data();
  a.colOffset = colOffset.data();
  a.rowWeights = rowW.data();
  a.colWeights = colW.data();
  for (int t = 0; t < c.taps; ++t) a.buffers[t] = buffers[t].data();
  a.srcWidthFromRoi = c.srcW;
  a.srcHeightFromRoi = c.srcH;
  a.pixelStride = c.channels;
  a.layout = c.channels;
  const ResizeKernelFn kernel = kTables[job.table]->entries[c.entry];
  for (auto _ : state) {
    kernel(a);
    benchmark::DoNotOptimize(dst.data());
  }
}

struct Job {
  const Case* c;
  const Driver* d;
};

void Resize(benchmark::State& state, Job run) {
  const Case& c = *run.c;
  const int32_t e = ElementSize(c.sampleType);
  const int32_t srcStep = c.srcW * c.stride * e, dstStep = c.dstW * c.stride * e;
  std::vector<uint8_t> src(static_cast<size_t>(srcStep) * c.srcH), dst(static_cast<size_t>(dstStep) * c.dstH);
  std::mt19937 rng(1);
  for (size_t i = 0; i + e <= src.size(); i += e) {
    const uint32_t v = (i / e / c.stride) % 97 * 300 + (rng() & 255);  // smooth with some noise
    if (c.sampleType == kSample32f) {
      const float f = static_cast<float>(v) / 7.0f;
      std::memcpy(&src[i], &f, 4);
    } else if (e == 2) {
      const uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(&src[i], &w, 2);
    } else {
      src[i] = static_cast<uint8_t>(v);
    }
  }
  ResizeRequest r;
  r.src = src.data();
  r.srcWidth = c.srcW;
  r.srcHeight = c.srcH;
  r.srcStep = srcStep;
  r.roi = {0, 0, c.srcW, c.srcH};
  r.dst = dst.data();
  r.dstStep = dstStep;
  r.dstWidth = c.dstW;
  r.dstHeight = c.dstH;
  r.xFactor = static_cast<double>(c.dstW) / c.srcW;
  r.yFactor = static_cast<double>(c.dstH) / c.srcH;
  r.pixelStride = c.stride;
  r.layout = c.layout;
  r.sampleType = c.sampleType;
  r.interpolation = c.interpolation;
  const ResizeDriverFn driver = c.interpolation == kResizeSuper ? run.d->super : run.d->fn;
  for (auto _ : state) {
    if (driver(r) != kResamplerOk) {
      state.SkipWithError("resize failed");
      break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
}

// Keeps each run's mean time for the ratio table.
class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
        gSeconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const Case& c : kCases) {
    for (const Driver& d : kDrivers) {
      if (!d.runs) continue;
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + d.label).c_str(), Resize, Job{&c, &d})
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const TapsCase& c : kTapsCases) {
    for (int t = 0; t < 4; ++t) {
      if (!kDrivers[t].runs) continue;
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + kDrivers[t].label).c_str(), FixedTaps, TapsJob{&c, t})
          ->Unit(benchmark::kMillisecond);
    }
  }
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-26s %8s %8s %8s  (type 0 time / type time)\n", "case", "type1", "type2", "type3");
  std::vector<const char*> names;
  for (const Case& c : kCases) names.push_back(c.name);
  for (const TapsCase& c : kTapsCases) names.push_back(c.name);
  for (const char* name : names) {
    std::printf("%-26s", name);
    const double base = gSeconds[std::string(name) + "/type0"];
    for (int t = 1; t <= 3; ++t) {
      const auto it = gSeconds.find(std::string(name) + "/" + kDrivers[t].label);
      if (it == gSeconds.end() || it->second <= 0 || base <= 0) {
        std::printf(" %8s", "-");
      } else {
        std::printf(" %8.2f", base / it->second);
      }
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
