// The colour conversions of the frame transform between 1920 x 1080 planar 4:2:0 and 3-byte
// B G R or 4-byte B G R x, in both directions, and whole TransformFrames from 1920 x 1080 and
// 1280 x 720 4:2:0 to 640 x 360 and to B G R A, against libyuv, OpenCV (one thread) and
// libswscale in the same run, printed as a table of times and ratios with the peers' methods
// named. The four-byte conversions also run at 640 x 360 (in cache) and against their memory
// bound: a plain copy of the bytes they read and write.
//
// Ours runs in the variants the feature word can select: AVX2 (where the processor has it),
// SSE2 (the detected word without AVX2) and plain.
//
// On a shared machine the ratios hold when ours and the peers run interleaved and repeated, on
// one core: taskset -c N transform_bench --benchmark_repetitions=15
// --benchmark_enable_random_interleaving=true (the table then takes the medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base_transform.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxtest/temp_registry.h"
#include "ratio_reporter.h"

#if defined(TRANSFORM_BENCH_SWSCALE)
extern "C" {
#include <libswscale/swscale.h>
}
#endif
#if defined(TRANSFORM_BENCH_LIBYUV)
#include <libyuv.h>
#endif
#if defined(TRANSFORM_BENCH_OPENCV)
#include "opencv_peer.h"
#endif

namespace {

using clipwave_bench::Cell;
using clipwave_bench::Ratio;

constexpr int kW = 1920, kH = 1080, kOutW = 640, kOutH = 360;

// Random pictures; `i420` holds Y, U and V one after the other (OpenCV's planar layout).
struct Images {
  std::vector<uint8_t> i420 = std::vector<uint8_t>(kW * kH * 3 / 2), bgr = std::vector<uint8_t>(kW * kH * 3),
                       bgrx = std::vector<uint8_t>(kW * kH * 4);
  uint8_t* y() { return i420.data(); }
  uint8_t* u() { return i420.data() + kW * kH; }
  uint8_t* v() { return i420.data() + kW * kH * 5 / 4; }
  Images() {
    std::mt19937 rng(1);
    for (auto* p : {&i420, &bgr, &bgrx})
      for (uint8_t& b : *p) b = static_cast<uint8_t>(rng());
  }
};
Images& Data() {
  static Images images;
  return images;
}

// ---- the conversions --------------------------------------------------------------------------
struct Conversion {
  const char* name;
  bool toPacked;
  int bpp;
  framekit::ConvertRowsFn framekit::CBaseTransform::*member;
  framekit::ConvertRowsFn plain;
  const char* libyuv;  // the peers' methods, for the table
  int opencv;          // clipwave_bench::opencv::Colour
  const char* swscale;
};
const Conversion kConversions[] = {
    {"I420ToBgr24", true, 3, &framekit::CBaseTransform::Planar420ToBgr24, framekit::Planar420ToBgr24_Plain,
     "I420ToRGB24", 0, "point BT.601"},
    {"Bgr24ToI420", false, 3, &framekit::CBaseTransform::Bgr24ToPlanar420, framekit::Bgr24ToPlanar420_Plain,
     "RGB24ToI420", 2, "point BT.601"},
    {"I420ToBgrx32", true, 4, &framekit::CBaseTransform::Planar420ToBgrx32, framekit::Planar420ToBgrx32_Plain,
     "I420ToARGB", 1, "point BT.601"},
    {"Bgrx32ToI420", false, 4, &framekit::CBaseTransform::Bgrx32ToPlanar420, framekit::Bgrx32ToPlanar420_Plain,
     "ARGBToI420", 3, "point BT.601"},
};

// The feature words of our variants.
struct Variant {
  const char* label;
  int32_t word;
};
std::vector<Variant> OurVariants() {
  const int32_t detected = framekit::DetectCpuFeatures();
  std::vector<Variant> v;
  if (detected & CPU_AVX2) v.push_back({"avx2", INT32_MIN | detected});
  v.push_back({"sse2", INT32_MIN | (detected & ~CPU_AVX2)});
  v.push_back({"plain", INT32_MIN});
  return v;
}

// A conversion's pictures at w x h, packed planes: the start of the random 1080p buffers as
// sources, fresh buffers as destinations.
struct ConversionBuffers {
  std::vector<uint8_t> packed, planar;
  uint8_t *image, *y, *u, *v;
  ConversionBuffers(const Conversion* c, int w, int h)
      : packed(static_cast<size_t>(w) * h * c->bpp), planar(static_cast<size_t>(w) * h * 3 / 2) {
    Images& d = Data();
    image = c->toPacked ? packed.data() : (c->bpp == 3 ? d.bgr.data() : d.bgrx.data());
    y = c->toPacked ? d.y() : planar.data();
    u = y + w * h;
    v = u + w * h / 4;
  }
};

void Ours(benchmark::State& state, const Conversion* c, int32_t word, int w, int h) {
  framekit::CBaseTransform t;
  t.SelectRowRoutines(word);
  ConversionBuffers b(c, w, h);
  const auto dir = c->toPacked ? framekit::ConvertDirection::PlanarToPacked : framekit::ConvertDirection::PackedToPlanar;
  for (auto _ : state) {
    framekit::ConvertRows(b.image, w * c->bpp, b.y, b.u, b.v, w, w / 2, w, h, 0, t.*(c->member), c->plain, c->bpp,
                          dir);
    t.ClearSimdState();
    benchmark::DoNotOptimize(b.image);
    benchmark::DoNotOptimize(b.y);
  }
}

// The memory bound of a conversion: reading its source bytes and writing its destination bytes
// once, with nothing computed (a copy of the shorter length, the rest read or set).
void Bound(benchmark::State& state, const Conversion* c, int w, int h) {
  ConversionBuffers b(c, w, h);
  const size_t packedBytes = static_cast<size_t>(w) * h * c->bpp, planarBytes = static_cast<size_t>(w) * h * 3 / 2;
  const uint8_t* from = c->toPacked ? b.y : b.image;
  uint8_t* to = c->toPacked ? b.image : b.y;
  const size_t read = c->toPacked ? planarBytes : packedBytes, written = c->toPacked ? packedBytes : planarBytes;
  const size_t copied = std::min(read, written);
  for (auto _ : state) {
    std::memcpy(to, from, copied);
    if (written > copied) std::memset(to + copied, 0x80, written - copied);
    uint64_t sum = 0;
    for (size_t i = copied; i + 8 <= read; i += 8) {
      uint64_t word;
      std::memcpy(&word, from + i, 8);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(to);
  }
}

#if defined(TRANSFORM_BENCH_LIBYUV)
void Libyuv(benchmark::State& state, const Conversion* c, int w, int h) {
  ConversionBuffers b(c, w, h);
  const int ps = w * c->bpp;
  for (auto _ : state) {
    // libyuv's RGB24 is B, G, R in memory, its ARGB B, G, R, A.
    if (c->toPacked && c->bpp == 3)
      libyuv::I420ToRGB24(b.y, w, b.u, w / 2, b.v, w / 2, b.image, ps, w, h);
    else if (c->toPacked)
      libyuv::I420ToARGB(b.y, w, b.u, w / 2, b.v, w / 2, b.image, ps, w, h);
    else if (c->bpp == 3)
      libyuv::RGB24ToI420(b.image, ps, b.y, w, b.u, w / 2, b.v, w / 2, w, h);
    else
      libyuv::ARGBToI420(b.image, ps, b.y, w, b.u, w / 2, b.v, w / 2, w, h);
    benchmark::DoNotOptimize(b.image);
    benchmark::DoNotOptimize(b.y);
  }
}
#endif

#if defined(TRANSFORM_BENCH_OPENCV)
void Opencv(benchmark::State& state, const Conversion* c) {
  Images& d = Data();
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * (c->toPacked ? c->bpp : 1.5));
  const uint8_t* in = c->toPacked ? d.i420.data() : (c->bpp == 3 ? d.bgr.data() : d.bgrx.data());
  for (auto _ : state) {
    clipwave_bench::opencv::Convert(static_cast<clipwave_bench::opencv::Colour>(c->opencv), in, out.data(), kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
}
#endif

#if defined(TRANSFORM_BENCH_SWSCALE)
void SwscaleRun(benchmark::State& state, AVPixelFormat from, AVPixelFormat to, int outW, int outH, int flags) {
  SwsContext* ctx = sws_getContext(kW, kH, from, outW, outH, to, flags, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  const int* coef = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(ctx, coef, 0, coef, 0, 0, 1 << 16, 1 << 16);
  Images& d = Data();
  const bool fromPlanar = from == AV_PIX_FMT_YUV420P, toPlanar = to == AV_PIX_FMT_YUV420P;
  const int fromBpp = from == AV_PIX_FMT_BGR24 ? 3 : 4, toBpp = to == AV_PIX_FMT_BGR24 ? 3 : 4;
  std::vector<uint8_t> o0(static_cast<size_t>(outW) * outH * 4), o1(outW * outH / 4), o2(outW * outH / 4);
  const uint8_t* src[3] = {fromPlanar ? d.y() : (fromBpp == 3 ? d.bgr.data() : d.bgrx.data()), d.u(), d.v()};
  const int srcStride[3] = {fromPlanar ? kW : kW * fromBpp, kW / 2, kW / 2};
  uint8_t* dst[3] = {o0.data(), o1.data(), o2.data()};
  const int dstStride[3] = {toPlanar ? outW : outW * toBpp, outW / 2, outW / 2};
  for (auto _ : state) {
    sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(o0.data());
  }
  sws_freeContext(ctx);
}
void Swscale(benchmark::State& state, const Conversion* c) {
  const AVPixelFormat packed = c->bpp == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
  SwscaleRun(state, c->toPacked ? AV_PIX_FMT_YUV420P : packed, c->toPacked ? packed : AV_PIX_FMT_YUV420P, kW, kH,
             SWS_POINT);
}
#endif

// ---- the whole transform: 1920 x 1080 and 1280 x 720 4:2:0 to 640 x 360 4:2:0, linear, and to
// B G R A of the same size (the conversion with the alpha bytes the transform sets) -------------

// A 4:2:0 picture of the given size: the top left of the random 1080p one, planes packed.
struct Picture {
  int w, h;
  std::vector<uint8_t> y, u, v;
};
const Picture& PictureOf(int w, int h) {
  static Picture p1080{kW, kH, {}, {}, {}}, p720{1280, 720, {}, {}, {}};
  Picture& p = w == kW ? p1080 : p720;
  if (p.y.empty()) {
    Images& d = Data();
    p.y.resize(static_cast<size_t>(w) * h);
    p.u.resize(static_cast<size_t>(w) * h / 4);
    p.v.resize(static_cast<size_t>(w) * h / 4);
    for (int r = 0; r < h; ++r) std::memcpy(p.y.data() + r * w, d.y() + r * kW, w);
    for (int r = 0; r < h / 2; ++r) {
      std::memcpy(p.u.data() + r * (w / 2), d.u() + r * (kW / 2), w / 2);
      std::memcpy(p.v.data() + r * (w / 2), d.v() + r * (kW / 2), w / 2);
    }
  }
  return p;
}

void OursTransformFrame(benchmark::State& state, int inW, int inH, int outW, int outH, LONG colorSpace,
                        LONG resizeMode) {
  qxtest::TempRegistry registry;
  if (qxcom::RegisterLibrary(FRAMEKIT_PATH) != S_OK || qxcom::RegisterLibrary(FORMATDESK_PATH) != S_OK) {
    state.SkipWithError("libraries cannot be registered");
    return;
  }
  qxcom::ComPtr<IQXVideoFrameTransform> t;
  qxcom::ComPtr<IQXUncompressedVideoFrame> in;
  qxcom::ComPtr<IQXVideoFormat> format;
  if (qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &t) != S_OK ||
      qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &in) != S_OK ||
      qxcom::CreateInstance(CLSID_CQXVideoFormat, &format) != S_OK) {
    state.SkipWithError("objects cannot be created");
    return;
  }
  in->put_ColorSpace(2);
  in->put_Width(inW);
  in->put_Height(inH);
  in->SetDefaultStrides();
  in->AllocateBuffer(-1);
  BYTE* planes[3];
  for (LONG i = 0; i < 3; ++i) in->get_Plane(i, &planes[i]);
  const Picture& p = PictureOf(inW, inH);
  std::memcpy(planes[0], p.y.data(), p.y.size());
  std::memcpy(planes[1], p.u.data(), p.u.size());
  std::memcpy(planes[2], p.v.data(), p.v.size());
  format->put_ColorSpace(colorSpace);
  format->put_Width(outW);
  format->put_Height(outH);
  t->put_ResizeMode(resizeMode);
  t->SetVideoFormat(format.get());
  for (auto _ : state) {
    qxcom::ComPtr<IUnknown> out;
    t->TransformFrame(in.get(), out.put());
    benchmark::DoNotOptimize(out.get());
  }
}
#if defined(TRANSFORM_BENCH_LIBYUV)
void LibyuvScale(benchmark::State& state, int inW, int inH) {
  const Picture& p = PictureOf(inW, inH);
  std::vector<uint8_t> y(kOutW * kOutH), u(kOutW * kOutH / 4), v(kOutW * kOutH / 4);
  for (auto _ : state) {
    libyuv::I420Scale(p.y.data(), inW, p.u.data(), inW / 2, p.v.data(), inW / 2, inW, inH, y.data(), kOutW,
                      u.data(), kOutW / 2, v.data(), kOutW / 2, kOutW, kOutH, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(y.data());
  }
}
// libyuv's I420ToARGB of a picture of the given size.
void LibyuvBgrx(benchmark::State& state, int w, int h) {
  const Picture& p = PictureOf(w, h);
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 4);
  for (auto _ : state) {
    libyuv::I420ToARGB(p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, packed.data(), 4 * w, w, h);
    benchmark::DoNotOptimize(packed.data());
  }
}
#endif
#if defined(TRANSFORM_BENCH_OPENCV)
void OpencvScale(benchmark::State& state) {
  using clipwave_bench::opencv::Filter;
  using clipwave_bench::opencv::Resize;
  Images& d = Data();
  std::vector<uint8_t> y(kOutW * kOutH), u(kOutW * kOutH / 4), v(kOutW * kOutH / 4);
  for (auto _ : state) {
    Resize(d.y(), kW, kH, kW, y.data(), kOutW, kOutH, kOutW, 1, Filter::Linear);
    Resize(d.u(), kW / 2, kH / 2, kW / 2, u.data(), kOutW / 2, kOutH / 2, kOutW / 2, 1, Filter::Linear);
    Resize(d.v(), kW / 2, kH / 2, kW / 2, v.data(), kOutW / 2, kOutH / 2, kOutW / 2, 1, Filter::Linear);
    benchmark::DoNotOptimize(y.data());
  }
}
#endif
#if defined(TRANSFORM_BENCH_SWSCALE)
void SwscaleScale(benchmark::State& state) {
  SwscaleRun(state, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kOutW, kOutH, SWS_BILINEAR);
}
#endif

// OpenCV's name of a conversion, for the table.
std::string OpencvName(const Conversion& c) {
#if defined(TRANSFORM_BENCH_OPENCV)
  return clipwave_bench::opencv::Name(static_cast<clipwave_bench::opencv::Colour>(c.opencv));
#else
  (void)c;
  return "-";
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if defined(TRANSFORM_BENCH_OPENCV)
  clipwave_bench::opencv::UseOneThread();
#endif
  const std::vector<Variant> variants = OurVariants();
  for (const Conversion& c : kConversions) {
    const std::string n = c.name;
    for (const Variant& v : variants)
      benchmark::RegisterBenchmark((n + "/" + v.label).c_str(), Ours, &c, v.word, kW, kH)
          ->Unit(benchmark::kMillisecond);
#if defined(TRANSFORM_BENCH_LIBYUV)
    benchmark::RegisterBenchmark((n + "/libyuv").c_str(), Libyuv, &c, kW, kH)->Unit(benchmark::kMillisecond);
#endif
#if defined(TRANSFORM_BENCH_OPENCV)
    benchmark::RegisterBenchmark((n + "/opencv").c_str(), Opencv, &c)->Unit(benchmark::kMillisecond);
#endif
#if defined(TRANSFORM_BENCH_SWSCALE)
    benchmark::RegisterBenchmark((n + "/swscale").c_str(), Swscale, &c)->Unit(benchmark::kMillisecond);
#endif
  }
  // The four-byte conversions against their memory bound at 1080p, and at 640 x 360, where
  // source and destination (1.3 MB) stay in this machine's second-level cache.
  for (const Conversion& c : kConversions) {
    if (c.bpp != 4) continue;
    const std::string n = c.name, small = n + "360p";
    benchmark::RegisterBenchmark((n + "/bound").c_str(), Bound, &c, kW, kH)->Unit(benchmark::kMillisecond);
    for (const Variant& v : variants)
      benchmark::RegisterBenchmark((small + "/" + v.label).c_str(), Ours, &c, v.word, kOutW, kOutH)
          ->Unit(benchmark::kMillisecond);
#if defined(TRANSFORM_BENCH_LIBYUV)
    benchmark::RegisterBenchmark((small + "/libyuv").c_str(), Libyuv, &c, kOutW, kOutH)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark((small + "/bound").c_str(), Bound, &c, kOutW, kOutH)->Unit(benchmark::kMillisecond);
  }
  // Resize mode 1: linear, and plain conversion where the sizes agree.
  benchmark::RegisterBenchmark("I420Scale640x360/ours", OursTransformFrame, kW, kH, kOutW, kOutH, 2, 1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("I420ToBgrx32Frame/ours", OursTransformFrame, kW, kH, kW, kH, 64, 1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("720pScale640x360/ours", OursTransformFrame, 1280, 720, kOutW, kOutH, 2, 1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("720pToBgrx32Frame/ours", OursTransformFrame, 1280, 720, 1280, 720, 64, 1)
      ->Unit(benchmark::kMillisecond);
#if defined(TRANSFORM_BENCH_LIBYUV)
  benchmark::RegisterBenchmark("I420ToBgrx32Frame/libyuv", LibyuvBgrx, kW, kH)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("720pToBgrx32Frame/libyuv", LibyuvBgrx, 1280, 720)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("I420Scale640x360/libyuv", LibyuvScale, kW, kH)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("720pScale640x360/libyuv", LibyuvScale, 1280, 720)->Unit(benchmark::kMillisecond);
#endif
#if defined(TRANSFORM_BENCH_OPENCV)
  benchmark::RegisterBenchmark("I420Scale640x360/opencv", OpencvScale)->Unit(benchmark::kMillisecond);
#endif
#if defined(TRANSFORM_BENCH_SWSCALE)
  benchmark::RegisterBenchmark("I420Scale640x360/swscale", SwscaleScale)->Unit(benchmark::kMillisecond);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  clipwave_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // The best of our variants that ran (AVX2 where it is there) against each peer.
  std::printf("\ntimes in ms; ratios are time / time (below 1: ours is faster); OpenCV on one thread\n");
  std::printf("%-17s %7s %7s %7s %7s %7s %7s  %8s %8s %8s %9s  %s\n", "case", "avx2", "sse2", "plain", "libyuv",
              "opencv", "swscale", "ours/yuv", "ours/ocv", "ours/sws", "sse2/avx2", "peers: libyuv / OpenCV / swscale");
  auto row = [&](const std::string& n, const std::string& peers) {
    const double avx2 = reporter.Time(n + "/avx2"), sse2 = reporter.Time(n + "/sse2"),
                 plain = reporter.Time(n + "/plain"), ours = reporter.Time(n + "/ours");
    const double best = ours > 0 ? ours : (avx2 > 0 ? avx2 : sse2);
    const double yuv = reporter.Time(n + "/libyuv"), ocv = reporter.Time(n + "/opencv"),
                 sws = reporter.Time(n + "/swscale");
    std::printf("%-17s %7s %7s %7s %7s %7s %7s  %8s %8s %8s %9s  %s\n", n.c_str(),
                Cell(ours > 0 ? ours : avx2).c_str(), Cell(sse2).c_str(), Cell(plain).c_str(), Cell(yuv).c_str(),
                Cell(ocv).c_str(), Cell(sws).c_str(), Cell(Ratio(best, yuv)).c_str(), Cell(Ratio(best, ocv)).c_str(),
                Cell(Ratio(best, sws)).c_str(), Cell(Ratio(sse2, avx2)).c_str(), peers.c_str());
  };
  for (const Conversion& c : kConversions)
    row(c.name, std::string(c.libyuv) + " / " + OpencvName(c) + " / " + c.swscale);
  row("I420Scale640x360", "bilinear / INTER_LINEAR per plane / bilinear (ours: whole TransformFrame, linear)");
  row("I420ToBgrx32Frame", "I420ToARGB / - / - (ours: whole TransformFrame, alpha 255)");
  row("720pScale640x360", "bilinear / - / - (1280 x 720 source; ours: whole TransformFrame, linear)");
  row("720pToBgrx32Frame", "I420ToARGB / - / - (1280 x 720; ours: whole TransformFrame, alpha 255)");

  // The four-byte rows against the plain read and write of the same bytes.
  std::printf("\nfour-byte rows against their memory bound (a copy of the same bytes)\n");
  std::printf("%-19s %7s %7s %7s  %8s %10s %10s\n", "case", "avx2", "libyuv", "bound", "ours/yuv", "ours/bound",
              "yuv/bound");
  for (const Conversion& c : kConversions) {
    if (c.bpp != 4) continue;
    for (const std::string& n : {std::string(c.name), std::string(c.name) + "360p"}) {
      const double avx2 = reporter.Time(n + "/avx2"), sse2 = reporter.Time(n + "/sse2");
      const double ours = avx2 > 0 ? avx2 : sse2, yuv = reporter.Time(n + "/libyuv"),
                   bound = reporter.Time(n + "/bound");
      std::printf("%-19s %7s %7s %7s  %8s %10s %10s\n", n.c_str(), Cell(ours).c_str(), Cell(yuv).c_str(),
                  Cell(bound).c_str(), Cell(Ratio(ours, yuv)).c_str(), Cell(Ratio(ours, bound)).c_str(),
                  Cell(Ratio(yuv, bound)).c_str());
    }
  }
  return 0;
}
