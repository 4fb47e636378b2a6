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
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-26s %8s %8s %8s  (type 0 time / type time)\n", "case", "type1", "type2", "type3");
  for (const Case& c : kCases) {
    std::printf("%-26s", c.name);
    const double base = gSeconds[std::string(c.name) + "/type0"];
    for (int t = 1; t <= 3; ++t) {
      const auto it = gSeconds.find(std::string(c.name) + "/" + kDrivers[t].label);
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
