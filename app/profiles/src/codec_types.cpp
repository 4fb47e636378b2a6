#include "orb/codec_types.h"

#include <array>
#include <string_view>

namespace {

struct Row {
  uint16_t type;
  std::string_view codes;  // four characters each, no separators
};

// MTX1..MTX9 and IV30..IV39 are spelled out.
constexpr Row kTable[] = {
    {1, "DIV4DIV5DIV6DIVXFVFWRMP4XVIDXVIX"},
    {21, "AEMIEM2VHDV9MMESMMIFMP2VMPEGMPG1MPG2MPGIPIM1"},
    {24, "IYUV"},
    {257, "AVC1H264X264"},
    {258, "SVQ1"},
    {259, "SVQ3"},
    {260, "CDVCDSVDDVC DVCPDVCSDVHDDVSDDVSLIPDVPDVC"},
    {261,
     "ADVJAVDJAVI1AVI2AVR AVRNCFCCCJPGDJPGDMB1DMB2DPS0DPSCFLJPFRWAFRWDFRWTGEPJGPEGIJPGJFIFJPEGJPGLMC24MJPAMJPG"
     "MTX1MTX2MTX3MTX4MTX5MTX6MTX7MTX8MTX9PGVVPIXLSWC1TVJPTVMJVIXLWJPGXJPG"},
    {262, "3IV03IV13IV23IVXBLZ0DP02DX50M4S2MDVDMP4SMP4VNAVI"},
    {263, "DIV1MP41MPG4"},
    {264, "DIV2MP42"},
    {265, "3IVDCOL0COL1DIV3MP43"},
    {266, "CVID"},
    {267, "IR21RT21"},
    {268, "IV30IV31IV32IV33IV34IV35IV36IV37IV38IV39"},
    {269, "D263H263H269I263ILVRL263M263U263VDOWVIV1VIV2VIVOX263"},
    {270, "S263"},
    {272, "MJPB"},
    {274, "LJPGPIMJ"},
    {277, "WVC1"},
    {298, "VP3 VP30VP31"},
    {299, "VP5 VP50"},
    {300, "FLV4VP6AVP6F"},
    {301, "VP6 VP60VP61VP62"},
    {309, "RV10"},
    {310, "RV20"},
    {311, "RV30"},
    {312, "RV40"},
};

}  // namespace

uint16_t CodecTypeFromFourCC(uint32_t code) {
  std::array<char, 4> upper{};
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper[static_cast<size_t>(i)] = c;
  }
  const std::string_view key(upper.data(), upper.size());
  for (const Row& row : kTable)
    for (size_t at = 0; at + 4 <= row.codes.size(); at += 4)
      if (row.codes.substr(at, 4) == key) return row.type;
  return 0;
}
