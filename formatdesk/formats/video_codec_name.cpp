// Display names of the internal codec codes of the video formats.
#include <algorithm>
#include <iterator>

#include "codec_names.h"
#include "formats/video_format_impl.h"

namespace formatdesk {
namespace {

// One row of the lookup table below. The name is a view of a string literal, which lives as long
// as the program, so the table owns no memory; VideoCodecName copies the text into a string of its
// own.
struct InternalCodec {
  LONG code;
  std::u16string_view name;
};

// In ascending order of the code. Codes without an entry are named by their four-character code.
constexpr InternalCodec kInternalCodecs[] = {
    {1, u"MPEG4 (DivX/Xvid compatible)"},
    {8, u"H.264/AVC (Advanced Video Coding)"},
    {27, u"H.264/AVC (Intel)"},
    {257, u"H.264/AVC (Advanced Video Coding)"},
    {258, u"Sorenson Video 1"},
    {259, u"Sorenson Video 3"},
    {260, u"Digital Video"},
    {261, u"IBM Motion JPEG"},
    {262, u"Microsoft MPEG-4"},
    {263, u"Microsoft MPEG-4 V1"},
    {264, u"Microsoft MPEG-4 V2"},
    {265, u"Microsoft MPEG-4 V3"},
    {266, u"Cinepak by Radius"},
    {267, u"Intel Indeo Video 2"},
    {268, u"Intel Indeo Video 3"},
    {270, u"H.263 FLV Video"},
    {272, u"Motion JPEG Codec"},
    {273, u"SunPlus Aiptek MegaCam Codec"},
    {274, u"Lossless JPEG compression"},
    {275, u"Huffman Lossless Codec"},
    {276, u"Planar RGB"},
    {277, u"Microsoft Video Codec 1"},
    {278, u"Apple Animation"},
    {279, u"Apple Graphics"},
    {280, u"Apple Video"},
    {281, u"Apple Quick draw"},
    {282, u"Creative YUV"},
    {283, u"Intel ITU H.261"},
    {284, u"Asus Video V1"},
    {285, u"Asus Video V2"},
    {286, u"Q-Team QPEG"},
    {298, u"On2 VP3"},
    {299, u"On2 VP5"},
    {300, u"On2 VP6 flipped"},
    {301, u"On2 VP6"},
    {315, u"Fraps"},
    {512, u"Real Video 7"},
    {513, u"Real Video 8"},
    {514, u"Real Video 9"},
    {515, u"Real Video 10"},
};
// The binary search in VideoCodecName relies on ascending codes. A row added out of order stops
// the build here, where it would otherwise make some lookups miss. Two neighbours with the same
// code still pass, and the search would find the first of them.
static_assert(std::is_sorted(std::begin(kInternalCodecs), std::end(kInternalCodecs),
                             [](const InternalCodec& a, const InternalCodec& b) { return a.code < b.code; }));

}  // namespace

std::u16string VideoCodecName(LONG internalCodecType, ULONG fccHandler) {
  // 0, the default of InternalCodecType, has no row and goes straight to the four-character code.
  if (internalCodecType != 0) {
    const auto it = std::lower_bound(std::begin(kInternalCodecs), std::end(kInternalCodecs), internalCodecType,
                                     [](const InternalCodec& e, LONG code) { return e.code < code; });
    // The search stops at the first code not below the wanted one, so equality must be checked:
    // 269 stops at the row of 270 and falls through to fccHandler, and 600 reaches the end.
    if (it != std::end(kInternalCodecs) && it->code == internalCodecType) return std::u16string(it->name);
  }
  return CodecNameFromFourCC(fccHandler);
}

}  // namespace formatdesk
