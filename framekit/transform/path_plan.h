#pragma once
// The processing paths of the frame transform: for a mode (1 convert, 2 resize, 3 deinterlace,
// 4 deinterlace and resize), a source and a destination pixel format and the row-direction
// flip, the chain of steps and the work frames it needs.
#include <array>
#include <cstdint>
#include <vector>

namespace framekit {

// Pixel formats with processing paths: P planar 4:2:0 (codes 2, 4), Q packed 4:2:2 Y U Y V
// (8), X 4-byte B G R A (64), T 3-byte B G R (512).
enum class PixelFormat : uint8_t { None, P, Q, X, T };
PixelFormat PixelFormatOf(int32_t colorSpace);  // the bottom-up bit is ignored
int32_t ColorSpaceOf(PixelFormat f);             // 2, 8, 64, 512; 0 for None

enum class PathFrame : uint8_t { Source, Output, Work1, Work2, Work3 };
enum class StepKind : uint8_t { Convert, Copy, Deinterlace, Resize };

struct PathStep {
  StepKind kind;
  PathFrame from, to;
  PixelFormat fromFormat, toFormat;  // equal except for Convert
  bool flip;                         // passes the transform's row flip
};

struct WorkFrameSpec {
  PixelFormat format = PixelFormat::None;  // None: not used
  bool destinationSize = false;            // else the source's size
};

struct PathPlan {
  std::vector<PathStep> steps;  // empty: no path for the pair
  std::array<WorkFrameSpec, 3> work{};
};

// Processing modes.
constexpr int32_t kModeConvert = 1;
constexpr int32_t kModeResize = 2;
constexpr int32_t kModeDeinterlace = 3;
constexpr int32_t kModeDeinterlaceResize = 4;

PathPlan PlanPath(int32_t mode, PixelFormat source, PixelFormat destination, bool flip);

}  // namespace framekit
