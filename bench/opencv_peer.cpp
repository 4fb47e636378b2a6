/*
 * Wraps the caller's raw pixel buffers in cv::Mat headers, without copying them, and runs OpenCV's
 * colour conversion or resize straight into the destination. This works only while each
 * destination header has the exact size and type OpenCV would produce; otherwise OpenCV allocates
 * a new buffer and the caller's stays unwritten. The Name functions give the OpenCV constant
 * behind each choice.
 */
#include "opencv_peer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace clipwave_bench::opencv {

void UseOneThread() { cv::setNumThreads(1); }

void Convert(Colour colour, const uint8_t* src, uint8_t* dst, int width, int height) {
  // 4:2:0 is one 8-bit channel with half as many rows again for U and V: 1280 x 720 becomes 1080
  // rows of 1280 bytes. The height must be even.
  auto planar = [&](const uint8_t* p) { return cv::Mat(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t*>(p)); };
  auto packed = [&](const uint8_t* p, int type) { return cv::Mat(height, width, type, const_cast<uint8_t*>(p)); };
  // The destination wraps the caller's buffer; cvtColor writes into it since size and type fit.
  switch (colour) {
    case Colour::I420ToBgr24: {
      cv::Mat out = packed(dst, CV_8UC3);
      cv::cvtColor(planar(src), out, cv::COLOR_YUV2BGR_I420);
      break;
    }
    case Colour::I420ToBgra: {
      cv::Mat out = packed(dst, CV_8UC4);
      cv::cvtColor(planar(src), out, cv::COLOR_YUV2BGRA_I420);
      break;
    }
    case Colour::Bgr24ToI420: {
      cv::Mat out = planar(dst);
      cv::cvtColor(packed(src, CV_8UC3), out, cv::COLOR_BGR2YUV_I420);
      break;
    }
    case Colour::BgraToI420: {
      cv::Mat out = planar(dst);
      cv::cvtColor(packed(src, CV_8UC4), out, cv::COLOR_BGRA2YUV_I420);
      break;
    }
  }
}

const char* Name(Colour colour) {
  switch (colour) {
    case Colour::I420ToBgr24: return "YUV2BGR_I420";
    case Colour::I420ToBgra: return "YUV2BGRA_I420";
    case Colour::Bgr24ToI420: return "BGR2YUV_I420";
    case Colour::BgraToI420: return "BGRA2YUV_I420";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

void Resize(const uint8_t* src, int srcW, int srcH, int srcStride, uint8_t* dst, int dstW, int dstH, int dstStride,
            int channels, Filter filter) {
  // Any channel count other than 4 is handled as a single channel.
  const int type = channels == 4 ? CV_8UC4 : CV_8UC1;
  const cv::Mat in(srcH, srcW, type, const_cast<uint8_t*>(src), static_cast<size_t>(srcStride));
  cv::Mat out(dstH, dstW, type, dst, static_cast<size_t>(dstStride));
  // Indexed by the Filter value, so the order must follow the enumeration: Cubic is 2 and picks
  // INTER_CUBIC. The name table below depends on the same order.
  static constexpr int kInterpolation[] = {cv::INTER_AREA, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_LANCZOS4};
  // With both scale factors 0, OpenCV derives them from the two sizes: 1920 to 1280 is 1.5.
  cv::resize(in, out, out.size(), 0, 0, kInterpolation[static_cast<int>(filter)]);
}

const char* Name(Filter filter) {
  static constexpr const char* kNames[] = {"INTER_AREA", "INTER_LINEAR", "INTER_CUBIC", "INTER_LANCZOS4"};
  return kNames[static_cast<int>(filter)];
}

}  // namespace clipwave_bench::opencv
