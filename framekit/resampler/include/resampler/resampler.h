#pragma once
// Image resampler: resize and mirror of packed 8-bit images.
//
// Plain functions, no state between calls except the process-wide processor type. Every
// operation checks all of its arguments before it writes a byte of the destination and
// returns a ResamplerStatus; working memory is allocated and freed within the call.
//
// Images are given as a pointer to the first byte of row 0, a signed byte step from one row
// to the next (negative for images stored bottom-up) and a size in pixels. Pixels are packed:
// 4, 3 or 1 bytes for the resize operations, 3 or 4 bytes for the mirrors.
#include <cstdint>

using ResamplerStatus = int32_t;

constexpr ResamplerStatus kResamplerOk = 0;
// Warnings.
constexpr ResamplerStatus kResamplerProcessorNotIdentified = 20;  // no CPUID or not "GenuineIntel"
constexpr ResamplerStatus kResamplerUnknownProcessorCode = 21;
constexpr ResamplerStatus kResamplerRoiOutsideImage = 29;  // nothing done
constexpr ResamplerStatus kResamplerNoProcessorFeatures = 36;
constexpr ResamplerStatus kResamplerNoCacheSize = 37;
// Errors; the destination is untouched.
constexpr ResamplerStatus kResamplerBadSize = -6;
constexpr ResamplerStatus kResamplerNullPointer = -8;
constexpr ResamplerStatus kResamplerNoMemory = -9;
constexpr ResamplerStatus kResamplerBadMirrorAxis = -21;
// Unknown interpolation, or one that has no kernel for the requested sample type.
constexpr ResamplerStatus kResamplerBadInterpolation = -22;
constexpr ResamplerStatus kResamplerBadFactor = -23;
constexpr ResamplerStatus kResamplerDestinationTooSmall = -201;  // under half a pixel

enum ResizeInterpolation : int32_t {
  kResizeNearest = 1,
  kResizeLinear = 2,
  kResizeCubic = 4,
  kResizeSuper = 8,  // area average; only when neither factor exceeds 1
  kResizeLanczos = 16,
};

enum MirrorAxis : int32_t {
  kMirrorRows = 0,     // reverse the order of the rows (flip about the horizontal axis)
  kMirrorColumns = 1,  // reverse the pixels of every row (flip about the vertical axis)
  kMirrorBoth = 2,
};

// Region of interest in source pixels.
struct ResamplerRoi {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Resizes srcRoi of the source into the destination. xFactor and yFactor are destination
// pixels per source pixel (above 1 enlarges). At most dstWidth x dstHeight pixels are written:
// trunc(factor * clipped ROI size + 1e-7) per axis, at least 1.
ResamplerStatus ResizeImage4ch(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                               ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizeImage3ch(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                               ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizePlane(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                            ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                            int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
// Resizes so that the source point (xCenter, yCenter) lands in the middle of the destination;
// only what falls inside both the destination and the ROI is written.
ResamplerStatus ResizeCentered4ch(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                  double yCenter, int32_t interpolation);
// Mirrored copy of an image of 3-byte or 4-byte pixels (MirrorAxis). Source and destination
// must not overlap. A row of more than INT32_MAX bytes is refused (-6) before anything is written.
ResamplerStatus MirrorImage3ch(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                               int32_t height, int32_t axis);
ResamplerStatus MirrorImage4b(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                              int32_t height, int32_t axis);

// Chooses the processor type (0 to 5) through which the six operations run, from the
// processor's features. Returns 0, or 20 when the processor has no CPUID instruction or is
// not identified as "GenuineIntel" (the type is set all the same). Until it has run, every
// operation runs the generic variant.
ResamplerStatus ResamplerDetectProcessor();
// Sets the processor type from a processor code (-1 to 96); 21 and no change for an unknown code.
ResamplerStatus ResamplerSetProcessorType(int32_t processorCode);
// The processor type the operations currently run (0 to 5).
int32_t ResamplerCurrentProcessorType();
