/*
 * Checks the readers, cursor, writer and appender against hand-computed values in both byte
 * orders, and that access past the end gives zero or is refused.
 */
#include "qxbytes/bytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr uint8_t kData[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(Bytes, ReadsBothOrders) {
  qxbytes::LeReader le(kData, sizeof kData);
  qxbytes::BeReader be(kData, sizeof kData);
  EXPECT_EQ(le.U16(0), 0x0201u);
  EXPECT_EQ(be.U16(0), 0x0102u);
  EXPECT_EQ(le.U32(1), 0x05040302u);
  EXPECT_EQ(be.U32(1), 0x02030405u);
  EXPECT_EQ(le.U64(1), 0x0908070605040302ull);
  EXPECT_EQ(be.U64(0), 0x0102030405060708ull);
  EXPECT_EQ(le.At<int16_t>(0), 0x0201);
  constexpr qxbytes::Field<uint32_t> kWord{4};
  EXPECT_TRUE(le.Has(kWord));
  EXPECT_EQ(le.Get(kWord), 0x08070605u);
}

TEST(Bytes, ReadsOutsideTheBufferGiveZero) {
  qxbytes::LeReader r(kData, sizeof kData);
  EXPECT_EQ(r.U32(6), 0u);  // would need bytes 6..9
  EXPECT_EQ(r.U8(9), 0u);
  EXPECT_EQ(r.U16(std::numeric_limits<size_t>::max()), 0u);  // offset + width overflows
  // The sum would wrap to 2 and seem in range, so Fits compares the width with the space left
  // after the offset instead.
  EXPECT_FALSE(r.Has(std::numeric_limits<size_t>::max() - 1, 4));
  EXPECT_TRUE(r.Bytes(8, 2).empty());
  EXPECT_EQ(r.Bytes(8, 1).size(), 1u);
  // A range that runs over is not cut to the two bytes left; the sub-reader is empty.
  EXPECT_EQ(r.Sub(7, 5).size(), 0u);
  EXPECT_EQ(r.Sub(7, 2).U16(0), 0x0908u);
  // A null pointer forces the size to 0, whatever size is passed.
  qxbytes::LeReader none(nullptr, 100);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.U8(0), 0u);
}

TEST(Bytes, CursorStopsAtTheEnd) {
  qxbytes::BeCursor c(kData, sizeof kData);
  EXPECT_EQ(c.U32(), 0x01020304u);
  EXPECT_EQ(c.U32(), 0x05060708u);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.remaining(), 1u);
  EXPECT_EQ(c.U16(), 0u);
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.U8(), 0u);  // stays failed even where one byte is left
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(Bytes, WritersRoundTripAndRefuseOutside) {
  uint8_t buf[12] = {};
  qxbytes::LeWriter w(buf, sizeof buf);
  w.U16(0, 0xBEEF);
  w.At<double>(2, -1.5);
  w.U32(10, 1);  // would run past the end
  EXPECT_FALSE(w.ok());
  // The low byte of 1 goes first, so a partial write into the last two bytes would show here.
  EXPECT_EQ(buf[10], 0u);
  qxbytes::LeReader r(buf, sizeof buf);
  EXPECT_EQ(r.U16(0), 0xBEEFu);
  EXPECT_EQ(r.At<double>(2), -1.5);

  std::vector<uint8_t> out;
  qxbytes::BeAppender a(out);
  a.U32(0);
  a.U16(0x1234);
  EXPECT_TRUE(a.Patch<uint32_t>(0, 6));
  // Patch never grows the vector: bytes 4 to 7 exceed the 6 appended.
  EXPECT_FALSE(a.Patch<uint32_t>(4, 1));
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 6, 0x12, 0x34}));
}

}  // namespace
