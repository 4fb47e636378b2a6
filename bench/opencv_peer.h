#pragma once
// OpenCV as a peer of the benchmarks, on one thread. It lives in a file of its own because
// OpenCV's global CPU_* names clash with those of the processor module.
#include <cstdint>

namespace clipwave_bench::opencv {

// Makes OpenCV run every call on the calling thread alone.
void UseOneThread();

// cvtColor between planar 4:2:0 (Y, U, V one after the other, OpenCV's I420) and B G R or B G R A,
// width x height pixels, into a buffer of the destination's size (rows without padding).
enum class Colour { I420ToBgr24, I420ToBgra, Bgr24ToI420, BgraToI420 };
void Convert(Colour colour, const uint8_t* src, uint8_t* dst, int width, int height);
const char* Name(Colour colour);

// resize of an 8-bit image of `channels` channels (1 or 4) into the destination's size.
enum class Filter { Area, Linear, Cubic, Lanczos4 };
void Resize(const uint8_t* src, int srcW, int srcH, int srcStride, uint8_t* dst, int dstW, int dstH, int dstStride,
            int channels, Filter filter);
const char* Name(Filter filter);

}  // namespace clipwave_bench::opencv
