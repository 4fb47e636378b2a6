// Resize of four-channel 8-bit images: the resampler's generic code (processor type 0) and
// its vector variants (types 1 to 5; type 5 with the AVX2 linear kernels where the processor
// runs AVX2) against libswscale, libyuv and OpenCV (one thread) with the closest filter each
// offers, measured in one run and printed as time ratios.
//
//   shrink 1920x1080 -> 1280x720 (ratio 1.5): super-sampling and linear as below
//   enlarge 1280x720 -> 1920x1080 (ratio 1.5): linear as below
//   shrink 1920x1080 -> 640x360: super-sampling (swscale area, libyuv box, OpenCV INTER_AREA),
//   linear (swscale bilinear, libyuv bilinear, OpenCV INTER_LINEAR)
//   enlarge 640x360 -> 1920x1080: linear, cubic (swscale bicubic, OpenCV INTER_CUBIC), Lanczos
//   (swscale Lanczos, 3 lobes; OpenCV INTER_LANCZOS4, 4 lobes); libyuv has no cubic or Lanczos
//   filter, so bilinear stands in.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "resampler/resampler.h"

#ifdef RESAMPLER_BENCH_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif
#ifdef RESAMPLER_BENCH_LIBYUV
#include <libyuv/scale_argb.h>
#endif
#ifdef RESAMPLER_BENCH_OPENCV
#include "opencv_peer.h"
#endif

namespace {

struct Case {
  const char* name;
  int32_t srcW, srcH, dstW, dstH;
  int32_t ours;      // ResizeInterpolation
  int swscale;       // SWS_* flags
  int libyuv;        // libyuv::FilterMode
  int opencv;        // clipwave_bench::opencv::Filter
  const char* peers;  // the peer filters, for the table
};

#ifndef RESAMPLER_BENCH_SWSCALE
constexpr int SWS_AREA = 0, SWS_BILINEAR = 0, SWS_BICUBIC = 0, SWS_LANCZOS = 0;
#endif
#ifndef RESAMPLER_BENCH_LIBYUV
namespace libyuv {
enum { kFilterBilinear = 2, kFilterBox = 3 };
}
#endif

const Case kCases[] = {
    {"shrink_super", 1920, 1080, 640, 360, kResizeSuper, SWS_AREA, libyuv::kFilterBox, 0,
     "area / box / INTER_AREA"},
    {"shrink_super_1.5", 1920, 1080, 1280, 720, kResizeSuper, SWS_AREA, libyuv::kFilterBox, 0,
     "area / box / INTER_AREA"},
    {"shrink_linear", 1920, 1080, 640, 360, kResizeLinear, SWS_BILINEAR, libyuv::kFilterBilinear, 1,
     "bilinear / bilinear / INTER_LINEAR"},
    {"enlarge_linear", 640, 360, 1920, 1080, kResizeLinear, SWS_BILINEAR, libyuv::kFilterBilinear, 1,
     "bilinear / bilinear / INTER_LINEAR"},
    {"shrink_linear_1.5", 1920, 1080, 1280, 720, kResizeLinear, SWS_BILINEAR, libyuv::kFilterBilinear, 1,
     "bilinear / bilinear / INTER_LINEAR"},
    {"enlarge_linear_1.5", 1280, 720, 1920, 1080, kResizeLinear, SWS_BILINEAR, libyuv::kFilterBilinear, 1,
     "bilinear / bilinear / INTER_LINEAR"},
    {"enlarge_cubic", 640, 360, 1920, 1080, kResizeCubic, SWS_BICUBIC, libyuv::kFilterBilinear, 2,
     "bicubic / bilinear / INTER_CUBIC"},
    {"enlarge_lanczos", 640, 360, 1920, 1080, kResizeLanczos, SWS_LANCZOS, libyuv::kFilterBilinear, 3,
     "lanczos / bilinear / INTER_LANCZOS4"},
};

struct Images {
  std::vector<uint8_t> src, dst;
  explicit Images(const Case& c)
      : src(static_cast<size_t>(c.srcW) * c.srcH * 4), dst(static_cast<size_t>(c.dstW) * c.dstH * 4) {
    std::mt19937 rng(1);
    // Smooth content with some noise, like a video frame.
    for (int32_t y = 0; y < c.srcH; ++y)
      for (int32_t x = 0; x < c.srcW; ++x)
        for (int ch = 0; ch < 4; ++ch)
          src[(static_cast<size_t>(y) * c.srcW + x) * 4 + ch] =
              static_cast<uint8_t>((x / 3 + y / 2 + ch * 60 + (rng() & 15)) & 0xFF);
  }
};

// The processor types measured: the generic code and the builds of the vector code.
struct OurType {
  const char* label;
  const char* shortLabel;
  int32_t processorCode;  // for ResamplerSetProcessorType
  int32_t type;
};
constexpr OurType kOurTypes[] = {{"type0", "t0", 0, 0},
                                 {"type1", "t1", 6, 1},
                                 {"type2", "t2", 32, 2},
                                 {"type3", "t3", 33, 3},
                                 {"type4", "t4", 35, 4},
                                 {"type5", "t5", 70, 5}};

// Whether this processor runs a type's code (type 5 is chosen with AVX and runs the SSE4.1
// build, with AVX2 linear kernels where the processor has them).
bool Runs(int32_t type) {
  switch (type) {
    case 0: case 1: return true;
    case 2: return __builtin_cpu_supports("sse3");
    case 3: return __builtin_cpu_supports("ssse3");
    default: return __builtin_cpu_supports("sse4.1");
  }
}

struct OursRun {
  const Case* c;
  const OurType* type;
};

void Ours(benchmark::State& state, OursRun run) {
  const Case* c = run.c;
  ResamplerSetProcessorType(run.type->processorCode);
  Images im(*c);
  const double xf = static_cast<double>(c->dstW) / c->srcW;
  const double yf = static_cast<double>(c->dstH) / c->srcH;
  for (auto _ : state) {
    const ResamplerStatus s = ResizeImage4ch(im.src.data(), c->srcW, c->srcH, c->srcW * 4,
                                             {0, 0, c->srcW, c->srcH}, im.dst.data(), c->dstW * 4, c->dstW, c->dstH,
                                             xf, yf, c->ours);
    if (s != kResamplerOk) {
      state.SkipWithError("resize failed");
      break;
    }
    benchmark::DoNotOptimize(im.dst.data());
  }
  ResamplerSetProcessorType(0);
}

#ifdef RESAMPLER_BENCH_SWSCALE
void Swscale(benchmark::State& state, const Case* c) {
  Images im(*c);
  SwsContext* ctx = sws_getContext(c->srcW, c->srcH, AV_PIX_FMT_BGRA, c->dstW, c->dstH, AV_PIX_FMT_BGRA,
                                   c->swscale, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  const uint8_t* srcPlanes[1] = {im.src.data()};
  const int srcStrides[1] = {c->srcW * 4};
  uint8_t* dstPlanes[1] = {im.dst.data()};
  const int dstStrides[1] = {c->dstW * 4};
  for (auto _ : state) {
    sws_scale(ctx, srcPlanes, srcStrides, 0, c->srcH, dstPlanes, dstStrides);
    benchmark::DoNotOptimize(im.dst.data());
  }
  sws_freeContext(ctx);
}
#endif

#ifdef RESAMPLER_BENCH_LIBYUV
void Libyuv(benchmark::State& state, const Case* c) {
  Images im(*c);
  for (auto _ : state) {
    libyuv::ARGBScale(im.src.data(), c->srcW * 4, c->srcW, c->srcH, im.dst.data(), c->dstW * 4, c->dstW, c->dstH,
                      static_cast<libyuv::FilterMode>(c->libyuv));
    benchmark::DoNotOptimize(im.dst.data());
  }
}
#endif

#ifdef RESAMPLER_BENCH_OPENCV
void Opencv(benchmark::State& state, const Case* c) {
  Images im(*c);
  for (auto _ : state) {
    clipwave_bench::opencv::Resize(im.src.data(), c->srcW, c->srcH, c->srcW * 4, im.dst.data(), c->dstW, c->dstH,
                                   c->dstW * 4, 4, static_cast<clipwave_bench::opencv::Filter>(c->opencv));
    benchmark::DoNotOptimize(im.dst.data());
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef RESAMPLER_BENCH_OPENCV
  clipwave_bench::opencv::UseOneThread();
#endif
  ResamplerDetectProcessor();
  const int32_t detected = ResamplerCurrentProcessorType();
  for (const Case& c : kCases) {
    for (const OurType& t : kOurTypes) {
      if (!Runs(t.type)) continue;
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + t.label).c_str(), Ours, OursRun{&c, &t})
          ->Unit(benchmark::kMillisecond);
    }
#ifdef RESAMPLER_BENCH_SWSCALE
    benchmark::RegisterBenchmark((std::string(c.name) + "/swscale").c_str(), Swscale, &c)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef RESAMPLER_BENCH_LIBYUV
    benchmark::RegisterBenchmark((std::string(c.name) + "/libyuv").c_str(), Libyuv, &c)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef RESAMPLER_BENCH_OPENCV
    benchmark::RegisterBenchmark((std::string(c.name) + "/opencv").c_str(), Opencv, &c)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  clipwave_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ResamplerSetProcessorType(0);

  using clipwave_bench::Cell;
  using clipwave_bench::Ratio;
  std::printf("\ndetected processor type %d; times in ms; ratios are time / time (below 1: the first is faster); "
              "OpenCV on one thread\n",
              detected);
  // Times of every type and peer, then per vector type tN: t0/tN (its speed-up over the
  // generic code), tN/sws, tN/yuv and tN/ocv.
  std::string head = "case                ";
  for (const OurType& t : kOurTypes) head += " " + std::string(8 - std::strlen(t.label), ' ') + t.label;
  head += "  swscale   libyuv   opencv";
  for (const OurType& t : kOurTypes) {
    if (t.type == 0) continue;
    char b[80];
    std::snprintf(b, sizeof b, "  %6s/%-2s %5s/sws %5s/yuv %5s/ocv", "t0", t.shortLabel, t.shortLabel, t.shortLabel,
                  t.shortLabel);
    head += b;
  }
  std::printf("%s  peer filters: swscale / libyuv / OpenCV\n", head.c_str());
  for (const Case& c : kCases) {
    const std::string n = c.name;
    auto ms = [&](const char* who) { return reporter.Time(n + "/" + who); };
    const double t0 = ms("type0"), sws = ms("swscale"), yuv = ms("libyuv"), ocv = ms("opencv");
    std::printf("%-20s", c.name);
    for (const OurType& t : kOurTypes) std::printf(" %8s", Cell(ms(t.label)).c_str());
    std::printf(" %8s %8s %8s", Cell(sws).c_str(), Cell(yuv).c_str(), Cell(ocv).c_str());
    for (const OurType& t : kOurTypes) {
      if (t.type == 0) continue;
      const double tn = ms(t.label);
      std::printf("  %9s %9s %9s %9s", Cell(Ratio(t0, tn)).c_str(), Cell(Ratio(tn, sws)).c_str(),
                  Cell(Ratio(tn, yuv)).c_str(), Cell(Ratio(tn, ocv)).c_str());
    }
    std::printf("  %s\n", c.peers);
  }
  std::printf("t0/tN: speed-up of type N over the generic type 0 (above 1: faster)\n");
  return 0;
}
