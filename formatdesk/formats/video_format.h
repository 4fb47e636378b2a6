#pragma once
// CQXVideoFormat: the generic video format (MediaType 200), the video level with nothing added.
#include "formats/video_format_impl.h"

namespace formatdesk {

QX_FORMAT_COCLASS(CQXVideoFormat, CQXVideoFormatImpl, IQXVideoFormat);

}  // namespace formatdesk
