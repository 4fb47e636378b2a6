#include "../codec_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>

namespace {

using formatdesk::CodecNameFromFourCC;

// The four characters of a code, first character in the lowest byte.
constexpr std::uint32_t Fcc(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

struct NameCase {
  std::uint32_t code;
  std::u16string name;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << "code 0x" << std::hex << std::setw(8) << std::setfill('0') << c.code;
}

class CodecNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(CodecNameTable, GivesName) {
  EXPECT_EQ(CodecNameFromFourCC(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CodecNameTable,
    ::testing::Values(
        // First and last entries, and the uncompressed codes.
        NameCase{Fcc("IYU1"), u"12 bit format"}, NameCase{Fcc("ZYGO"), u"ZyGo Video Codec"},
        NameCase{0, u"Uncompressed RGB"}, NameCase{Fcc("8BPS"), u"Uncompressed RGB"},
        NameCase{Fcc("RGBT"), u"Uncompressed RGB"},
        // Trailing spaces and punctuation are part of the code.
        NameCase{Fcc("RGB "), u"Uncompressed"}, NameCase{Fcc("Y8  "), u"Simple grayscale video"},
        NameCase{Fcc("Y800"), u"Simple grayscale video"}, NameCase{Fcc(".SGI"), u"SGI"},
        NameCase{Fcc("Q1.0"), u"Q-Team QPEG 1.0"}, NameCase{Fcc("GIF "), u"Gif image"},
        // Shared names, names differing only in case, a name that is another entry's code.
        NameCase{Fcc("AVC1"), u"H.264 Video"}, NameCase{Fcc("X264"), u"H.264 Video"},
        NameCase{Fcc("DXTZ"), u"DirectX Compressed Texture"},
        NameCase{Fcc("DXTC"), u"DirectX Texture Compression"},
        NameCase{Fcc("NVHS"), u"NVidia Texture Format"},
        NameCase{Fcc("NVDS"), u"nVidia Texture Format"}, NameCase{Fcc("SMYK"), u"CMYK"},
        NameCase{Fcc("CMYK"), u"Common Data Format in Printing"},
        NameCase{Fcc("3IVD"), u"FFmpeg DivX ;-) (MS MPEG-4 v3)"},
        NameCase{Fcc("CLPL"), u"Format similar to YV12 but including a level of indirection."},
        NameCase{Fcc("VP62"), u"VP62@ Heightened Sharpness Profile"},
        NameCase{Fcc("H269"), u"Intel ITU H.263"},
        // Lower-case letters find the upper-case entry, 'a' and 'z' included.
        NameCase{Fcc("avc1"), u"H.264 Video"}, NameCase{Fcc("xvid"), u"Xvid MPEG-4 Codec"},
        NameCase{Fcc("XviD"), u"Xvid MPEG-4 Codec"}, NameCase{Fcc("zygo"), u"ZyGo Video Codec"},
        NameCase{Fcc("rgb "), u"Uncompressed"}, NameCase{Fcc(".sgi"), u"SGI"},
        NameCase{Fcc("dx50"), u"DivX 5.0 Codec"}, NameCase{Fcc("mjpg"), u"IBM Motion JPEG"}));

// Codes without entry give their own bytes as given, up to the first zero byte, as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Unknown, CodecNameTable,
    ::testing::Values(
        NameCase{Fcc("abcd"), u"abcd"}, NameCase{Fcc("ABCD"), u"ABCD"},
        NameCase{Fcc("RGB\0"), u"RGB"}, NameCase{Fcc("Y8\0\0"), u"Y8"},
        NameCase{Fcc("a\0cd"), u"a"}, NameCase{Fcc("AB\0D"), u"AB"},
        NameCase{Fcc("\0BCD"), u""},
        NameCase{0xFFFFFFFFu, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        NameCase{Fcc("\xC3\xA9x\0"), u"\u00E9x"},               // a whole UTF-8 sequence
        NameCase{Fcc("\xF0\x9F\x98\x80"), u"\U0001F600"},       // four bytes, one character
        NameCase{Fcc("\xE9VC1"), u"\uFFFDVC1"},                  // high bytes are not folded
        NameCase{Fcc("\xC3z\0\0"), u"\uFFFDz"},                  // broken sequence
        NameCase{Fcc("\x01\x1F\x7F "), u"\u0001\u001F\u007F "}));  // control bytes kept

bool IsWellFormedUtf16(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Every byte value in every position gives well-formed text; decoded text has at most four
// characters.
TEST(CodecNameFromFourCC, AnyByteGivesWellFormedShortText) {
  for (int shift = 0; shift < 32; shift += 8) {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      for (const std::uint32_t fill : {0u, 0x41u, 0xFFu}) {
        std::uint32_t code = fill * 0x01010101u;
        code = (code & ~(0xFFu << shift)) | (byte << shift);
        const std::u16string name = CodecNameFromFourCC(code);
        // Table names are plain ASCII; anything else is decoded from the four bytes.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; });
        if (!ascii) {
          EXPECT_LE(name.size(), 4u) << std::hex << code;
        }
        EXPECT_TRUE(IsWellFormedUtf16(name)) << std::hex << code;
      }
    }
  }
}

}  // namespace
