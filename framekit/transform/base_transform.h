#pragma once
// CBaseTransform: the table of pixel row routines that the frame transform calls, with the
// processor feature word that chose them.
#include <cstdint>

#include "cpu/cpu_features.h"
#include "row_routines.h"

namespace framekit {

// The feature word and its bits (CPU_MMX .. CPU_PROBED) come from the shared processor module.

// The feature bits this processor reports (CPU_PROBED excluded).
int32_t ProbeCpuFeatures();
// Whether the SSE (0) or SSE2 (1) instructions fault on this processor. They are part of the
// x86-64 architecture, so they never do there; the build assumes SSE2 on 32-bit x86 as well.
bool InstructionFaults(int32_t which);
// ProbeCpuFeatures with CPU_PROBED, less CPU_SSE / CPU_SSE2 when their instructions fault.
// Determined once per process (by the processor module).
int32_t DetectCpuFeatures();
// The same rule applied to a given probe result and fault test.
using InstructionFaultTest = bool (*)(int32_t which);
int32_t DetectCpuFeatures(int32_t probed, InstructionFaultTest faults);

// The conversion members, in table order.
#define FRAMEKIT_CONVERSION_MEMBERS(X)                                                                  \
  X(Rgb555ToPlanar420) X(Rgb565ToPlanar420) X(Bgr24ToPlanar420) X(Bgrx32ToPlanar420) X(Xbgr32ToPlanar420) \
  X(Rgbx32ToPlanar420) X(Xrgb32ToPlanar420) X(Yuyv422ToPlanar420) X(Uyvy422ToPlanar420)                  \
  X(Rgb555ToPlanar420Interlaced) X(Rgb565ToPlanar420Interlaced) X(Bgr24ToPlanar420Interlaced)            \
  X(Bgrx32ToPlanar420Interlaced) X(Xbgr32ToPlanar420Interlaced) X(Rgbx32ToPlanar420Interlaced)           \
  X(Xrgb32ToPlanar420Interlaced) X(Yuyv422ToPlanar420Interlaced) X(Uyvy422ToPlanar420Interlaced)         \
  X(Planar420ToRgb555) X(Planar420ToRgb565) X(Planar420ToBgr24) X(Planar420ToBgrx32) X(Planar420ToXbgr32) \
  X(Planar420ToRgbx32) X(Planar420ToXrgb32) X(Planar420ToYuyv422) X(Planar420ToUyvy422)                  \
  X(Planar420ToRgb555Interlaced) X(Planar420ToRgb565Interlaced) X(Planar420ToBgr24Interlaced)            \
  X(Planar420ToBgrx32Interlaced) X(Planar420ToXbgr32Interlaced) X(Planar420ToRgbx32Interlaced)           \
  X(Planar420ToXrgb32Interlaced) X(Planar420ToYuyv422Interlaced) X(Planar420ToUyvy422Interlaced)

class CBaseTransform {
 public:
  CBaseTransform();
  virtual ~CBaseTransform() = default;

  // A word that is not negative: detect this processor's features; a negative word is taken
  // as the feature word itself (bit 31 set and nothing else chooses every plain variant).
  // Stores the word in CpuFeatures and assigns every member from it.
  void SelectRowRoutines(int32_t features);

#define FRAMEKIT_MEMBER(NAME) ConvertRowsFn NAME = NAME##_Plain;
  FRAMEKIT_CONVERSION_MEMBERS(FRAMEKIT_MEMBER)
#undef FRAMEKIT_MEMBER
  CopyPlanarFn CopyPlanar420 = CopyPlanar420_Plain;
  ClearStateFn ClearSimdState = ClearSimdState_None;
  RowFilterFn BlendThreeRows = BlendThreeRows_Plain;
  RowFilterFn InterpolateRow = InterpolateRow_Plain;
  int32_t CpuFeatures = 0;

  // Deinterlace loops of one frame, by method (blend, keep even rows) and pixel format. Desc is
  // a frame description with Plane, Stride, Width and Height; the sizes come from the source,
  // each side uses its own planes and strides. The caller runs ClearSimdState afterwards.
  template <class Desc>
  void BlendDeinterlace32(const Desc& s, const Desc& d) const { DeinterlacePackedFrame(0, s, d, 4); }
  template <class Desc>
  void BlendDeinterlace24(const Desc& s, const Desc& d) const { DeinterlacePackedFrame(0, s, d, 3); }
  template <class Desc>
  void BlendDeinterlaceYuyv422(const Desc& s, const Desc& d) const { DeinterlacePackedFrame(0, s, d, 2); }
  template <class Desc>
  void BlendDeinterlacePlanar420(const Desc& s, const Desc& d) const { DeinterlacePlanarFrame(0, s, d); }
  template <class Desc>
  void InterpolateDeinterlace32(const Desc& s, const Desc& d) const { DeinterlacePackedFrame(1, s, d, 4); }
  template <class Desc>
  void InterpolateDeinterlace24(const Desc& s, const Desc& d) const { DeinterlacePackedFrame(1, s, d, 3); }
  template <class Desc>
  void InterpolateDeinterlaceYuyv422(const Desc& s, const Desc& d) const { DeinterlacePackedFrame(1, s, d, 2); }
  template <class Desc>
  void InterpolateDeinterlacePlanar420(const Desc& s, const Desc& d) const { DeinterlacePlanarFrame(1, s, d); }

 private:
  template <class Desc>
  void DeinterlacePackedFrame(int32_t method, const Desc& s, const Desc& d, int32_t bytesPerPixel) const {
    DeinterlacePlane(method, BlendThreeRows, InterpolateRow, d.Plane[0], d.Stride[0], s.Plane[0], s.Stride[0],
                     s.Width * bytesPerPixel, s.Height);
  }
  template <class Desc>
  void DeinterlacePlanarFrame(int32_t method, const Desc& s, const Desc& d) const {
    DeinterlacePlane(method, BlendThreeRows, InterpolateRow, d.Plane[0], d.Stride[0], s.Plane[0], s.Stride[0],
                     s.Width, s.Height);
    for (int i = 1; i <= 2; ++i)
      DeinterlacePlane(method, BlendThreeRows, InterpolateRow, d.Plane[i], d.Stride[i], s.Plane[i], s.Stride[i],
                       s.Width / 2, s.Height / 2);
  }
};

// How often this process has run the resampler's processor detection for the transforms
// (0 before the first CBaseTransform, 1 after).
int32_t BaseTransformDetectionCount();

}  // namespace framekit
