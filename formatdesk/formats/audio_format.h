#pragma once
// CQXAudioFormat: the generic audio format (MediaType 100), the audio level with nothing added.
#include "formats/audio_format_impl.h"

namespace formatdesk {

QX_FORMAT_COCLASS(CQXAudioFormat, CQXAudioFormatImpl, IQXAudioFormat);

}  // namespace formatdesk
