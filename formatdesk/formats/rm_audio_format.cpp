// The RealAudio codec names of the RealMedia audio format.
#include "formats/rm_audio_format.h"

#include "qx/media_codes.h"

namespace formatdesk {

std::u16string_view RealAudioCodecName(LONG formatTag) {
  switch (formatTag) {
    case QX_WAVE_REAL_14_4:
      return u"RealAudio 1.0";  // "14"
    case QX_WAVE_REAL_28_8:
      return u"RealAudio 2.0";  // "28"
    case QX_WAVE_REAL_AAC:
      return u"RealAudio AAC";  // "ra"
    case QX_WAVE_REAL_SIPRO:
      return u"RealAudio Sipro";  // "si"
    case QX_WAVE_REAL_AC3:
      return u"RealAudio AC3";  // "dn"
    case QX_WAVE_REAL_COOK:
      return u"RealAudio COOK";  // "co"
    case QX_WAVE_REAL_ATRAC3:
      return u"RealAudio ATRAC3";  // "at"
    default:
      return u"Unknown";
  }
}

}  // namespace formatdesk
