// 1920 x 1080 planar 4:2:0 to 3-byte B G R and back, and a whole TransformFrame from 1920 x 1080
// 4:2:0 to 640 x 360, with the same conversions of libswscale and libyuv in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "base_transform.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxtest/temp_registry.h"

#if defined(TRANSFORM_BENCH_SWSCALE)
extern "C" {
#include <libswscale/swscale.h>
}
#endif
#if defined(TRANSFORM_BENCH_LIBYUV)
#include <libyuv.h>
#endif

namespace {

constexpr int kW = 1920, kH = 1080, kOutW = 640, kOutH = 360;

struct Images {
  std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), u = std::vector<uint8_t>(kW * kH / 4),
                       v = std::vector<uint8_t>(kW * kH / 4), bgr = std::vector<uint8_t>(kW * kH * 3);
  Images() {
    std::mt19937 rng(1);
    for (auto* p : {&y, &u, &v, &bgr})
      for (uint8_t& b : *p) b = static_cast<uint8_t>(rng());
  }
};
Images& Data() {
  static Images images;
  return images;
}

// ---- ours -------------------------------------------------------------------------------------
void Ours_I420ToBgr24(benchmark::State& state, bool simd) {
  framekit::CBaseTransform t;
  if (!simd) t.SelectRowRoutines(INT32_MIN);
  Images& d = Data();
  std::vector<uint8_t> out(kW * kH * 3);
  for (auto _ : state) {
    framekit::ConvertRows(out.data(), kW * 3, d.y.data(), d.u.data(), d.v.data(), kW, kW / 2, kW, kH, 0,
                          t.Planar420ToBgr24, framekit::Planar420ToBgr24_Plain, 3,
                          framekit::ConvertDirection::PlanarToPacked);
    t.ClearSimdState();
    benchmark::DoNotOptimize(out.data());
  }
}
void Ours_Bgr24ToI420(benchmark::State& state, bool simd) {
  framekit::CBaseTransform t;
  if (!simd) t.SelectRowRoutines(INT32_MIN);
  Images& d = Data();
  std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  for (auto _ : state) {
    framekit::ConvertRows(d.bgr.data(), kW * 3, y.data(), u.data(), v.data(), kW, kW / 2, kW, kH, 0,
                          t.Bgr24ToPlanar420, framekit::Bgr24ToPlanar420_Plain, 3,
                          framekit::ConvertDirection::PackedToPlanar);
    t.ClearSimdState();
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK_CAPTURE(Ours_I420ToBgr24, simd, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours_I420ToBgr24, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours_Bgr24ToI420, simd, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours_Bgr24ToI420, plain, false)->Unit(benchmark::kMillisecond);

// The whole transform object, through the registry as a client creates it.
void Ours_TransformFrame(benchmark::State& state) {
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
  in->put_Width(kW);
  in->put_Height(kH);
  in->SetDefaultStrides();
  in->AllocateBuffer(-1);
  BYTE* planes[3];
  for (LONG i = 0; i < 3; ++i) in->get_Plane(i, &planes[i]);
  Images& d = Data();
  std::memcpy(planes[0], d.y.data(), d.y.size());
  std::memcpy(planes[1], d.u.data(), d.u.size());
  std::memcpy(planes[2], d.v.data(), d.v.size());
  format->put_ColorSpace(2);
  format->put_Width(kOutW);
  format->put_Height(kOutH);
  t->put_ResizeMode(1);  // linear
  t->SetVideoFormat(format.get());
  for (auto _ : state) {
    qxcom::ComPtr<IUnknown> out;
    t->TransformFrame(in.get(), out.put());
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(Ours_TransformFrame)->Unit(benchmark::kMillisecond);

// ---- libswscale ---------------------------------------------------------------------------------
#if defined(TRANSFORM_BENCH_SWSCALE)
void Swscale_Run(benchmark::State& state, AVPixelFormat from, AVPixelFormat to, int outW, int outH, int flags) {
  SwsContext* ctx = sws_getContext(kW, kH, from, outW, outH, to, flags, nullptr, nullptr, nullptr);
  const int* coef = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(ctx, coef, 0, coef, 0, 0, 1 << 16, 1 << 16);
  Images& d = Data();
  std::vector<uint8_t> o0(outW * outH * 3), o1(outW * outH / 4), o2(outW * outH / 4);
  const bool fromPlanar = from == AV_PIX_FMT_YUV420P, toPlanar = to == AV_PIX_FMT_YUV420P;
  const uint8_t* src[3] = {fromPlanar ? d.y.data() : d.bgr.data(), d.u.data(), d.v.data()};
  const int srcStride[3] = {fromPlanar ? kW : kW * 3, kW / 2, kW / 2};
  uint8_t* dst[3] = {o0.data(), o1.data(), o2.data()};
  const int dstStride[3] = {toPlanar ? outW : outW * 3, outW / 2, outW / 2};
  for (auto _ : state) {
    sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(o0.data());
  }
  sws_freeContext(ctx);
}
BENCHMARK_CAPTURE(Swscale_Run, I420ToBgr24, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, kW, kH, SWS_POINT)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Swscale_Run, Bgr24ToI420, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, kW, kH, SWS_POINT)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Swscale_Run, I420Scale640x360, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kOutW, kOutH, SWS_BILINEAR)
    ->Unit(benchmark::kMillisecond);
#endif

// ---- libyuv -------------------------------------------------------------------------------------
#if defined(TRANSFORM_BENCH_LIBYUV)
void Libyuv_I420ToBgr24(benchmark::State& state) {
  Images& d = Data();
  std::vector<uint8_t> out(kW * kH * 3);
  for (auto _ : state) {
    // libyuv's RGB24 is B, G, R in memory.
    libyuv::I420ToRGB24(d.y.data(), kW, d.u.data(), kW / 2, d.v.data(), kW / 2, out.data(), kW * 3, kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
}
void Libyuv_Bgr24ToI420(benchmark::State& state) {
  Images& d = Data();
  std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  for (auto _ : state) {
    libyuv::RGB24ToI420(d.bgr.data(), kW * 3, y.data(), kW, u.data(), kW / 2, v.data(), kW / 2, kW, kH);
    benchmark::DoNotOptimize(y.data());
  }
}
void Libyuv_I420Scale640x360(benchmark::State& state) {
  Images& d = Data();
  std::vector<uint8_t> y(kOutW * kOutH), u(kOutW * kOutH / 4), v(kOutW * kOutH / 4);
  for (auto _ : state) {
    libyuv::I420Scale(d.y.data(), kW, d.u.data(), kW / 2, d.v.data(), kW / 2, kW, kH, y.data(), kOutW, u.data(),
                      kOutW / 2, v.data(), kOutW / 2, kOutW, kOutH, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(Libyuv_I420ToBgr24)->Unit(benchmark::kMillisecond);
BENCHMARK(Libyuv_Bgr24ToI420)->Unit(benchmark::kMillisecond);
BENCHMARK(Libyuv_I420Scale640x360)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
