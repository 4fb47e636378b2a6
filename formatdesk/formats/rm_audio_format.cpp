// The RealAudio codec names of the RealMedia audio format.
#include "formats/rm_audio_format.h"

namespace formatdesk {

std::u16string_view RealAudioCodecName(LONG formatTag) {
  switch (formatTag) {
    case 0x3431:
      return u"RealAudio 1.0";  // "14"
    case 0x3832:
      return u"RealAudio 2.0";  // "28"
    case 0x6172:
      return u"RealAudio AAC";  // "ra"
    case 0x6973:
      return u"RealAudio Sipro";  // "si"
    case 0x6E64:
      return u"RealAudio AC3";  // "dn"
    case 0x6F63:
      return u"RealAudio COOK";  // "co"
    case 0x7461:
      return u"RealAudio ATRAC3";  // "at"
    default:
      return u"Unknown";
  }
}

}  // namespace formatdesk
