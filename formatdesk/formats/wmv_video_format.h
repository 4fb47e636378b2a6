#pragma once
// CQXWMVVideoFormat: the Windows Media video settings (MediaType 255).
#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The Windows Media video settings in interface order, with their defaults.
#define QX_WMV_FIELDS(F)           \
  F(Bool, HasSMPTE, VARIANT_FALSE) \
  F(Long, BufferWindow, 3000)      \
  F(Long, Format, 0)               \
  F(Long, Quality, 100)            \
  F(Bool, IsVBR, VARIANT_FALSE)    \
  F(Long, Mode, 0)                 \
  F(Long, MaxBitrate, 1000000)     \
  F(Long, MaxBuffer, 10000)        \
  F(Long, KeyInterval, 8)          \
  F(Long, VBRQuality, 100)
QX_FORMAT_FIELDS(WMVFields, IQXWMVVideoFormat, QX_WMV_FIELDS);

template <class Derived, class Interface>
class CQXWMVVideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, WMVFields, QX_FORMAT_WMV_VIDEO> {
 public:
  QX_FORMAT_ACCESSORS(QX_WMV_FIELDS)
};

QX_FORMAT_COCLASS(CQXWMVVideoFormat, CQXWMVVideoFormatImpl, IQXWMVVideoFormat);

}  // namespace formatdesk
