#pragma once
// CQXVideoFormat: the generic video format (MediaType 200), the video level with nothing added.
#include "formats/video_format_impl.h"

namespace formatdesk {

class CQXVideoFormat : public CQXVideoFormatImpl<CQXVideoFormat, IQXVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoFormat;
  static constexpr const char16_t* kName = u"CQXVideoFormat";
};

}  // namespace formatdesk
