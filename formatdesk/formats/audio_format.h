#pragma once
// CQXAudioFormat: the generic audio format (MediaType 100), the audio level with nothing added.
#include "formats/audio_format_impl.h"

namespace formatdesk {

class CQXAudioFormat : public CQXAudioFormatImpl<CQXAudioFormat, IQXAudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioFormat;
  static constexpr const char16_t* kName = u"CQXAudioFormat";
};

}  // namespace formatdesk
