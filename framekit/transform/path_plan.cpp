/*
 * Plans a frame transform as a list of steps, each reading the frame the step before it wrote;
 * nothing is run here. PlanPath picks the chain by mode and by source and destination format, and
 * Chain keeps track of the current frame, the current format and the next unused work frame. When
 * a flip is asked for, exactly one step of a chain carries it, because a second would turn the
 * rows back. The last step writes the output frame.
 */
#include "path_plan.h"

#include "qx/media_codes.h"

namespace framekit {

PixelFormat PixelFormatOf(int32_t colorSpace) {
  switch (QxColorSpaceCode(colorSpace)) {
    case QX_CS_PLANAR420:
    case QX_CS_PLANAR420_YVU:
      return PixelFormat::P;
    case QX_CS_YUYV422:
      return PixelFormat::Q;
    case QX_CS_BGRX32:
      return PixelFormat::X;
    case QX_CS_BGR24:
      return PixelFormat::T;
    default:
      return PixelFormat::None;
  }
}

// Not an exact inverse of PixelFormatOf: both planar codes map to P, and P comes back as
// QX_CS_PLANAR420. None gives 0.
int32_t ColorSpaceOf(PixelFormat f) {
  switch (f) {
    case PixelFormat::P:
      return QX_CS_PLANAR420;
    case PixelFormat::Q:
      return QX_CS_YUYV422;
    case PixelFormat::X:
      return QX_CS_BGRX32;
    case PixelFormat::T:
      return QX_CS_BGR24;
    default:
      return 0;
  }
}

namespace {

using F = PixelFormat;

// Builds a chain from the source: every step reads what the previous one wrote.
class Chain {
 public:
  Chain(F source, bool flip) : format_(source), flip_(flip) {}
  // A step into a new work frame of format `to`, at the destination size or the source's.
  Chain& Work(StepKind kind, F to, bool destinationSize, bool flipped = false) {
    // Relies on the work frames having consecutive enum values from Work1. The longest chains
    // below take three of them.
    const PathFrame frame = static_cast<PathFrame>(static_cast<int>(PathFrame::Work1) + next_);
    plan_.work[next_++] = {to, destinationSize};
    return Add(kind, to, frame, flipped);
  }
  Chain& Out(StepKind kind, F to, bool flipped = false) { return Add(kind, to, PathFrame::Output, flipped); }
  // Bracketed copy: only when the rows are flipped.
  Chain& FlipCopy() {
    // Without a flip no step is added, so the next step reads the current frame directly.
    if (flip_) Work(StepKind::Copy, format_, false, true);
    return *this;
  }
  PathPlan Done() { return plan_; }

 private:
  Chain& Add(StepKind kind, F to, PathFrame frame, bool flipped) {
    // The step must be stored before at_ and format_ move on, since it records them as its input.
    // The flip is set only if the step passes it and the caller asked for it.
    plan_.steps.push_back({kind, at_, frame, format_, to, flipped && flip_});
    at_ = frame;
    format_ = to;
    return *this;
  }
  PathPlan plan_;
  PathFrame at_ = PathFrame::Source;
  F format_;
  bool flip_;
  int next_ = 0;
};

constexpr bool kF = true;  // the step passes the flip
constexpr bool kS = false, kD = true;  // source or destination size

bool Rgb(F f) { return f == F::X || f == F::T; }

}  // namespace

PathPlan PlanPath(int32_t mode, F s, F d, bool flip) {
  // An unknown format or mode yields a plan with no steps.
  if (s == F::None || d == F::None || mode < kModeConvert || mode > kModeDeinterlaceResize) return {};
  using K = StepKind;
  Chain c(s, flip);
  switch (mode) {
    case kModeConvert:
      if (s == d) return c.Out(K::Copy, d, kF).Done();
      // One step is enough when either side is planar or both are RGB.
      if (d == F::P || s == F::P || (Rgb(s) && Rgb(d))) return c.Out(K::Convert, d, kF).Done();
      // Between 4:2:2 and RGB through planar.
      return c.Work(K::Convert, F::P, kS, kF).Out(K::Convert, d).Done();
    case kModeResize:
      if (s == d) return c.FlipCopy().Out(K::Resize, d).Done();
      if (d == F::P) return c.Work(K::Convert, F::P, kS, kF).Out(K::Resize, F::P).Done();
      if (s == F::P) return c.Work(K::Resize, F::P, kD).Out(K::Convert, d, kF).Done();
      // The source can only be X or T here, as P and Q sources with other targets are either
      // handled above or excluded by s == d.
      if (d == F::Q)
        return c.Work(K::Convert, F::P, kS, kF).Work(K::Resize, F::P, kD).Out(K::Convert, F::Q).Done();
      if (s == F::Q)
        return c.Work(K::Resize, F::Q, kD).Work(K::Convert, F::P, kD, kF).Out(K::Convert, d).Done();
      // Both mixed RGB cases resize in T: a T source is converted to X afterwards, an X source to
      // T beforehand.
      if (d == F::X) return c.Work(K::Resize, F::T, kD).Out(K::Convert, F::X, kF).Done();
      return c.Work(K::Convert, F::T, kS, kF).Out(K::Resize, F::T).Done();
    case kModeDeinterlace:
      if (s == d) {
        // Q rows are flipped by a copy before deinterlacing, while the other formats are
        // deinterlaced first and flipped afterwards.
        if (s == F::Q) return c.FlipCopy().Out(K::Deinterlace, d).Done();
        // With no flip the filter writes straight to the output and needs no work frame.
        if (!flip) return c.Out(K::Deinterlace, d).Done();
        return c.Work(K::Deinterlace, s, kS).Out(K::Copy, d, kF).Done();
      }
      if (d == F::P) return c.Work(K::Convert, F::P, kS, kF).Out(K::Deinterlace, F::P).Done();
      if (s == F::P) return c.Work(K::Deinterlace, F::P, kS).Out(K::Convert, d, kF).Done();
      if (d == F::Q)
        return c.Work(K::Convert, F::P, kS, kF).Work(K::Deinterlace, F::P, kS).Out(K::Convert, F::Q).Done();
      if (s == F::Q)
        return c.Work(K::Deinterlace, F::Q, kS).Work(K::Convert, F::P, kS, kF).Out(K::Convert, d).Done();
      return c.Work(K::Deinterlace, s, kS).Out(K::Convert, d, kF).Done();
    default:  // kModeDeinterlaceResize
      if (s == d) {
        if (s == F::Q) return c.FlipCopy().Work(K::Deinterlace, F::Q, kS).Out(K::Resize, d).Done();
        // The flip copy comes after deinterlacing here, so the filter sees the rows in source
        // order.
        return c.Work(K::Deinterlace, s, kS).FlipCopy().Out(K::Resize, d).Done();
      }
      if (d == F::P)
        return c.Work(K::Convert, F::P, kS, kF).Work(K::Deinterlace, F::P, kS).Out(K::Resize, F::P).Done();
      if (s == F::P)
        return c.Work(K::Deinterlace, F::P, kS).Work(K::Resize, F::P, kD).Out(K::Convert, d, kF).Done();
      if (d == F::Q)
        return c.Work(K::Convert, F::P, kS, kF)
            .Work(K::Deinterlace, F::P, kS)
            .Work(K::Resize, F::P, kD)
            .Out(K::Convert, F::Q)
            .Done();
      if (s == F::Q)
        return c.Work(K::Deinterlace, F::Q, kS)
            .Work(K::Resize, F::Q, kD)
            .Work(K::Convert, F::P, kD, kF)
            .Out(K::Convert, d)
            .Done();
      // Only a T source reaches this line, which is why the deinterlace step names F::T; the X
      // source falls through to the last chain.
      if (d == F::X)
        return c.Work(K::Deinterlace, F::T, kS).Work(K::Resize, F::T, kD).Out(K::Convert, F::X, kF).Done();
      return c.Work(K::Deinterlace, F::X, kS).Work(K::Convert, F::T, kS, kF).Out(K::Resize, F::T).Done();
  }
}

}  // namespace framekit
