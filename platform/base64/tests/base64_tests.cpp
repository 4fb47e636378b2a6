#include <gtest/gtest.h>

#include "qxbase64/base64.h"

namespace {

std::string Enc(std::string_view s, size_t line = 0) {
  return qxbase64::Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), line);
}
std::string Dec(std::string_view s) {
  auto v = qxbase64::Decode(s);
  return std::string(v.begin(), v.end());
}

// The test vectors of RFC 4648, section 10.
TEST(Base64, StandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, coded] : vectors) {
    EXPECT_EQ(Enc(plain), coded);
    EXPECT_EQ(Dec(coded), plain);
  }
}

TEST(Base64, LinesOf76) {
  // 114 bytes: 38 groups fill two lines exactly; the break after the last stays.
  std::string exact(114, 'x');
  std::string text = Enc(exact, 76);
  ASSERT_EQ(text.size(), 2u * 78u);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.substr(154, 2), "\r\n");
  // 120 bytes: lines of 76, 76 and 8 characters, no break at the end.
  text = Enc(std::string(120, 'y'), 76);
  ASSERT_EQ(text.size(), 76u + 2u + 76u + 2u + 8u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(Dec(text), std::string(120, 'y'));
}

TEST(Base64, DecodingSkipsNoiseAndStopsAtZero) {
  EXPECT_EQ(Dec("Zm9v\r\nY mFy"), "foobar");
  EXPECT_EQ(Dec("Zm=9v"), "foo");  // padding anywhere is skipped
  EXPECT_EQ(Dec(std::string_view("Zm9v\0YmFy", 9)), "foo");
  EXPECT_EQ(Dec("Zm9vY"), "foo");  // a single leftover character gives nothing
  uint8_t small[2];
  size_t written = 0;
  EXPECT_FALSE(qxbase64::Decode("Zm9v", small, sizeof small, &written));
  EXPECT_EQ(written, 2u);
}

}  // namespace
