#pragma once
// CQXSubPictureFormat: the format of a sub-picture stream (MediaType 300). It sits directly on
// the base level; its construction runs no SetDefaultProperties.
#include "formats/media_format_impl.h"

namespace formatdesk {

class CQXSubPictureFormat : public CQXMediaFormatImpl<CQXSubPictureFormat, IQXSubPictureFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSubPictureFormat;
  static constexpr const char16_t* kName = u"CQXSubPictureFormat";
  CQXSubPictureFormat() { SetMediaType(QX_FORMAT_SUBPICTURE); }
};

}  // namespace formatdesk
