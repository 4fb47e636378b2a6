// Resize of four-channel 8-bit images: the resampler's generic code (processor type 0) and
// its SSE4.1 variants (types 4 and 5) against libswscale, libyuv and OpenCV (one thread) with
// the closest filter each offers, measured in one run and printed as time ratios.
//
//   shrink 1920x1080 -> 640x360: super-sampling (swscale area, libyuv box, OpenCV INTER_AREA),
//   linear (swscale bilinear, libyuv bilinear, OpenCV INTER_LINEAR)
//   enlarge 640x360 -> 1920x1080: linear, cubic (swscale bicubic, OpenCV INTER_CUBIC), Lanczos
//   (swscale Lanczos, 3 lobes; OpenCV INTER_LANCZOS4, 4 lobes); libyuv has no cubic or Lanczos
//   filter, so bilinear stands in.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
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
    {"shrink_linear", 1920, 1080, 640, 360, kResizeLinear, SWS_BILINEAR, libyuv::kFilterBilinear, 1,
     "bilinear / bilinear / INTER_LINEAR"},
    {"enlarge_linear", 640, 360, 1920, 1080, kResizeLinear, SWS_BILINEAR, libyuv::kFilterBilinear, 1,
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

// The processor types measured: the generic code and the SSE4.1 variants of types 4 and 5.
struct OurType {
  const char* label;
  int32_t processorCode;  // for ResamplerSetProcessorType
  int32_t type;
};
constexpr OurType kOurTypes[] = {{"type0", 0, 0}, {"type4", 35, 4}, {"type5", 70, 5}};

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
  // Types 4 and 5 need SSE4.1 (type 5 is chosen with AVX, but runs the same 128-bit code).
  const bool vectorTypes = __builtin_cpu_supports("sse4.1");
  for (const Case& c : kCases) {
    for (const OurType& t : kOurTypes) {
      if (t.type != 0 && !vectorTypes) continue;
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
  std::printf("%-16s %8s %8s %8s %8s %8s %8s  %9s %9s  %9s %9s  %9s %9s  %9s %9s  %s\n", "case", "type0", "type4",
              "type5", "swscale", "libyuv", "opencv", "t0/t4", "t0/t5", "t4/sws", "t5/sws", "t4/yuv", "t5/yuv",
              "t4/ocv", "t5/ocv", "peer filters: swscale / libyuv / OpenCV");
  for (const Case& c : kCases) {
    const std::string n = c.name;
    auto ms = [&](const char* who) { return reporter.Time(n + "/" + who); };
    const double t0 = ms("type0"), t4 = ms("type4"), t5 = ms("type5"), sws = ms("swscale"), yuv = ms("libyuv"),
                 ocv = ms("opencv");
    std::printf("%-16s %8s %8s %8s %8s %8s %8s  %9s %9s  %9s %9s  %9s %9s  %9s %9s  %s\n", c.name, Cell(t0).c_str(),
                Cell(t4).c_str(), Cell(t5).c_str(), Cell(sws).c_str(), Cell(yuv).c_str(), Cell(ocv).c_str(),
                Cell(Ratio(t0, t4)).c_str(), Cell(Ratio(t0, t5)).c_str(), Cell(Ratio(t4, sws)).c_str(),
                Cell(Ratio(t5, sws)).c_str(), Cell(Ratio(t4, yuv)).c_str(), Cell(Ratio(t5, yuv)).c_str(),
                Cell(Ratio(t4, ocv)).c_str(), Cell(Ratio(t5, ocv)).c_str(), c.peers);
  }
  std::printf("t0/t4 and t0/t5: speed-up of types 4 and 5 over the generic type 0 (above 1: faster)\n");
  return 0;
}
