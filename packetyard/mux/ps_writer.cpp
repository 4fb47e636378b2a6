// The pack, system, PES and padding headers of MPEG-1 system streams and MPEG-2 program streams.
#include "mux/ps_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace packetyard {

namespace {
// Packs clock values, rates and time stamps into header bits, writing into the caller's buffer and
// returning the byte count used. The base class holds the field packing that both flavours share,
// while each flavour brings its own defaults and header layouts. The constructor sets SectorSize,
// from which SetupRateWith derives ProgramMuxRate; pack and system headers read that rate, so it
// has to be set up before they are written. A PES header is written first, stuffed afterwards if
// the pack needs it, and given its packet length last by the caller.
constexpr int64_t kTimeMask = (int64_t{1} << 33) - 1;

// 00 00 01 and the code.
void StartCode(uint8_t* buf, uint8_t code) {
  buf[0] = 0;
  buf[1] = 0;
  buf[2] = 1;
  buf[3] = code;
}

// Size 0x70 with scale 0x400 gives 0x60 0x70, 112 units of 1024 bytes; size 0x20 with scale 0x80
// gives 0x40 0x20, 32 units of 128 bytes.
int WriteStdField(uint8_t* buf, uint16_t size, uint16_t scale) {
  // '01', the scale bit (1 for 1024-byte units: bit 10 of the scale), 13 bits of size; a scale or
  // size a caller put that does not fit stays out of the marker bits.
  buf[0] = static_cast<uint8_t>(0x40 | ((scale >> 5) & 0x20) | ((size >> 8) & 0x1F));
  buf[1] = static_cast<uint8_t>(size & 0xFF);
  return 2;
}

// The stream entries of a system header: all video, all audio (in 128-byte units, as audio
// buffers are given), and optionally private streams 1 and 2.
int WriteStreamEntries(uint8_t* buf, bool withPrivate, int64_t audioBytes) {
  static const uint8_t kEntries[] = {0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  const int n = withPrivate ? 12 : 6;
  std::memcpy(buf, kEntries, static_cast<size_t>(n));
  // Rounds up to whole 128-byte units, so the declared bound is not below the real one unless the
  // 13-bit maximum cuts it. 4096 bytes give 32, the lower limit; 32768 give 256, stored as 0xC1
  // 0x00. The upper limit also keeps the size out of the top three bits of byte 4.
  const int64_t audio = std::clamp<int64_t>((audioBytes + 127) / 128, 32, 0x1FFF);
  buf[4] = static_cast<uint8_t>(0xC0 | audio >> 8);
  buf[5] = static_cast<uint8_t>(audio);
  return n;
}

// Places the 22-bit rate between two marker bits, in units of 50 bytes per second. A rate of 25200
// becomes 0x80C4E1.
void PutRate(uint8_t* buf, int32_t rate) {
  const uint32_t v = (1u << 23) | ((static_cast<uint32_t>(rate) & 0x3FFFFF) << 1) | 1u;
  buf[0] = static_cast<uint8_t>(v >> 16);
  buf[1] = static_cast<uint8_t>(v >> 8);
  buf[2] = static_cast<uint8_t>(v);
}
}  // namespace

// Splits the 33 bits into groups of 3, 15 and 15, each followed by a marker bit, with the prefix
// in the top four bits. With prefix 2, t = 90000 gives 21 00 05 BF 21. Higher bits are masked off,
// so kNoTime would come out as a valid-looking stamp of all ones; callers test for it first.
int CPSSpecific::WriteTimeStamp(uint8_t* buf, int prefix, int64_t t) {
  const uint64_t v = static_cast<uint64_t>(t) & kTimeMask;
  buf[0] = static_cast<uint8_t>((prefix << 4) | ((v >> 30) & 7) << 1 | 1);
  buf[1] = static_cast<uint8_t>(v >> 22);
  buf[2] = static_cast<uint8_t>(((v >> 15) & 0x7F) << 1 | 1);
  buf[3] = static_cast<uint8_t>(v >> 7);
  buf[4] = static_cast<uint8_t>((v & 0x7F) << 1 | 1);
  return 5;
}

// Scales the payload rate up by the header share of each sector, then rounds up to units of 50
// bytes. For MPEG-2 at the minimum rate, 1260000 * 2048 / 2012 rounds up to 1282545, and the rate
// becomes 25651. That is 626 whole packs per second, hence 43130 ticks per pack. SectorSize must
// be larger than headerBytes.
void CPSSpecific::SetupRateWith(int64_t byteRate, int headerBytes) {
  const double r = static_cast<double>(byteRate < 1260000 ? 1260000 : byteRate);
  const double s = SectorSize;
  ProgramMuxRate = static_cast<int32_t>(std::ceil(std::ceil(s / (s - headerBytes) * r) / 50.0));
  // A forced rate replaces the computed one before the pack timing is derived, so TicksPerPack
  // follows the rate that the headers declare.
  if (MuxRate != 0) ProgramMuxRate = MuxRate;
  const int64_t packsPerSecond = static_cast<int64_t>(ProgramMuxRate) * 50 / SectorSize;
  // The property puts keep the rate at one pack per second or more.
  TicksPerPack = packsPerSecond > 0 ? 27000000 / packsPerSecond : 27000000;
}

int CPSSpecific::WriteSystemHeaderWith(uint8_t* buf, int videoBound, int audioBound, bool withPrivate, uint8_t locks,
                                       uint8_t restriction) const {
  StartCode(buf, 0xBB);
  PutRate(buf + 6, ProgramMuxRate);
  buf[9] = static_cast<uint8_t>(audioBound << 2);
  buf[10] = static_cast<uint8_t>(locks | (videoBound & 0x1F));
  buf[11] = restriction;
  const int total = 12 + WriteStreamEntries(buf + 12, withPrivate, AudioBufferBound);
  buf[4] = 0;
  // The length field leaves out the start code and itself, 6 bytes: the total is 18 or 24, so 12
  // or 18 is stored. One byte is enough, and byte 4 stays zero.
  buf[5] = static_cast<uint8_t>(total - 6);
  return total;
}

int CPSSpecific::WritePaddingWith(uint8_t* buf, int n, bool mpeg1) {
  if (n <= 0) return 0;
  // Filling everything first means that the header below just overwrites the front, and that a
  // remainder too short for a packet is already complete. For n = 2048 the length field holds
  // 2042.
  std::memset(buf, 0xFF, static_cast<size_t>(n));
  if (n > 6) {
    StartCode(buf, 0xBE);
    buf[4] = static_cast<uint8_t>((n - 6) >> 8);
    buf[5] = static_cast<uint8_t>(n - 6);
    if (mpeg1) buf[6] = 0x0F;
  }
  return n;
}

// ---- MPEG-2 -------------------------------------------------------------------------------------
CMpeg2PS::CMpeg2PS() {
  // Each PSTDWords value carries the scale in its upper half and the size in its lower half:
  // 0x4000070 is 1024 * 112 bytes, 0x800020 is 128 * 32.
  SectorSize = 2048;
  VideoDelay = AudioDelay = PrivateDelay = 360;
  PSTDWords[0] = PSTDWords[1] = PSTDWords[2] = 0x4000070;
  PSTDWords[3] = 0x800020;
  PSTDWords[4] = 0x800100;  // 32 KiB for layer III, in 128-byte units as audio buffers are given
  PSTDWords[5] = 0x4000020;
}

int CMpeg2PS::WritePackHeader(uint8_t* buf, int64_t scr) {
  // The clock wraps where its 33-bit 90 kHz base does, so base below always fits its field. For
  // scr = 43130, base is 143 and the 27 MHz remainder ext is 230, and bytes 4 to 9 become 44 00 04
  // 04 7D CD.
  const uint64_t s = static_cast<uint64_t>(scr) % ((uint64_t{1} << 33) * 300);
  const uint64_t base = s / 300, ext = s % 300;
  StartCode(buf, 0xBA);
  buf[4] = static_cast<uint8_t>(0x44 | ((base >> 30) & 7) << 3 | ((base >> 28) & 3));
  buf[5] = static_cast<uint8_t>(base >> 20);
  buf[6] = static_cast<uint8_t>(((base >> 15) & 0x1F) << 3 | 4 | ((base >> 13) & 3));
  buf[7] = static_cast<uint8_t>(base >> 5);
  buf[8] = static_cast<uint8_t>((base & 0x1F) << 3 | 4 | ((ext >> 7) & 3));
  buf[9] = static_cast<uint8_t>((ext & 0x7F) << 1 | 1);
  const uint32_t rate = (static_cast<uint32_t>(ProgramMuxRate) & 0x3FFFFF) << 2 | 3;
  buf[10] = static_cast<uint8_t>(rate >> 16);
  buf[11] = static_cast<uint8_t>(rate >> 8);
  buf[12] = static_cast<uint8_t>(rate);
  // The low three bits count the stuffing bytes that follow; they start at zero and
  // StuffPackHeader raises them.
  buf[13] = 0xF8;
  return 14;
}

int CMpeg2PS::WriteSystemHeader(uint8_t* buf, int videoBound, int audioBound, bool withPrivate) {
  // Audio and video locks clear, no packet rate restriction.
  return WriteSystemHeaderWith(buf, videoBound, audioBound, withPrivate, 0x20, 0x7F);
}

int CMpeg2PS::WritePESHeader(uint8_t* buf, uint8_t streamId, uint16_t pstdSize, uint16_t pstdScale, int64_t pts,
                             int64_t dts) {
  StartCode(buf, streamId);
  buf[4] = buf[5] = 0;
  buf[6] = Original ? 0x81 : 0x80;
  uint8_t flags = 0;
  int n = 9;
  // A DTS is written only when it differs from the PTS, and a DTS without a PTS is dropped. Prefix
  // 3 announces that a DTS follows; prefix 2 marks a PTS standing alone.
  if (pts != kNoTime && dts != kNoTime && dts != pts) {
    flags = 0xC0;
    n += WriteTimeStamp(buf + n, 3, pts);
    n += WriteTimeStamp(buf + n, 1, dts);
  } else if (pts != kNoTime) {
    flags = 0x80;
    n += WriteTimeStamp(buf + n, 2, pts);
  }
  if (pstdSize != 0) {
    flags |= 0x01;
    buf[n++] = 0x1E;  // only the P-STD buffer flag
    n += WriteStdField(buf + n, pstdSize, pstdScale);
  }
  // Private stream 1 headers are filled to at least 18 bytes: a PTS alone reaches 14 and gets four
  // bytes of stuffing. This has to come before byte 8 is computed, because the stuffing counts in
  // it.
  if (streamId == 0xBD)
    while (n < 18) buf[n++] = 0xFF;
  buf[7] = flags;
  buf[8] = static_cast<uint8_t>(n - 9);
  return n;
}

int CMpeg2PS::WritePadding(uint8_t* buf, int n) {
  return WritePaddingWith(buf, n, false);
}

int CMpeg2PS::StuffPESHeader(uint8_t* buf, int length, int n) {
  // Stuffing bytes follow the optional fields and count in PES_header_data_length.
  std::memset(buf + length, 0xFF, static_cast<size_t>(n));
  // Byte 8 must already hold the length from WritePESHeader. Payload goes in after stuffing, since
  // the bytes behind the old header end are overwritten.
  buf[8] = static_cast<uint8_t>(buf[8] + n);
  return length + n;
}

int CMpeg2PS::StuffPackHeader(uint8_t* buf, int length, int n) {
  std::memset(buf + length, 0xFF, static_cast<size_t>(n));
  // Adds to the count already there, so repeated calls accumulate; the sum must stay within 7 or
  // it spills into the bits above. Three bytes on a fresh header turn 0xF8 into 0xFB and 14 into
  // 17.
  buf[13] = static_cast<uint8_t>((buf[13] & 0xF8) | ((buf[13] & 7) + n));
  return length + n;
}

// ---- MPEG-1 -------------------------------------------------------------------------------------
CMpeg1PS::CMpeg1PS() {
  SectorSize = 2324;
  VideoDelay = AudioDelay = PrivateDelay = 364;
  PSTDWords[0] = PSTDWords[1] = PSTDWords[2] = 0x400002E;
  PSTDWords[3] = 0x800020;
  PSTDWords[4] = 0x800100;
  PSTDWords[5] = 0x4000020;
}

int CMpeg1PS::WritePackHeader(uint8_t* buf, int64_t scr) {
  const uint64_t s = static_cast<uint64_t>(scr) % ((uint64_t{1} << 33) * 300);
  StartCode(buf, 0xBA);
  // MPEG-1 has no 27 MHz extension, so the remainder of the division by 300 is dropped.
  WriteTimeStamp(buf + 4, 2, static_cast<int64_t>(s / 300));
  PutRate(buf + 9, ProgramMuxRate);
  return 12;
}

int CMpeg1PS::WriteSystemHeader(uint8_t* buf, int videoBound, int audioBound, bool withPrivate) {
  // Audio and video locked to the clock, packet rate restricted.
  return WriteSystemHeaderWith(buf, videoBound, audioBound, withPrivate, 0xE0, 0xFF);
}

int CMpeg1PS::WritePESHeader(uint8_t* buf, uint8_t streamId, uint16_t pstdSize, uint16_t pstdScale, int64_t pts,
                             int64_t dts) {
  StartCode(buf, streamId);
  buf[4] = buf[5] = 0;
  // Leading stuffing makes up for absent time stamps. Two different stamps take 6 + 0 + 2 + 10 =
  // 18 bytes, and no stamps take 6 + 9 + 2 + 1 = 18. The payload starts at the returned length.
  int stuffing;
  if (pts == kNoTime) stuffing = 9;
  else if (dts == kNoTime) stuffing = 4;
  else if (dts == pts) stuffing = 5;
  else stuffing = 0;
  int n = 6;
  for (int i = 0; i < stuffing; ++i) buf[n++] = 0xFF;
  if (pstdSize != 0) {
    n += WriteStdField(buf + n, pstdSize, pstdScale);
  } else {
    // Without a buffer size, two more stuffing bytes take the place of the STD field, so the
    // length does not change.
    buf[n++] = 0xFF;
    buf[n++] = 0xFF;
  }
  if (pts == kNoTime) {
    buf[n++] = 0x0F;
  } else if (dts == kNoTime || dts == pts) {
    n += WriteTimeStamp(buf + n, 2, pts);
  } else {
    n += WriteTimeStamp(buf + n, 3, pts);
    n += WriteTimeStamp(buf + n, 1, dts);
  }
  return n;
}

int CMpeg1PS::WritePadding(uint8_t* buf, int n) {
  return WritePaddingWith(buf, n, true);
}

int CMpeg1PS::StuffPESHeader(uint8_t* buf, int length, int n) {
  // Stuffing bytes come first, right after the packet length.
  std::memmove(buf + 6 + n, buf + 6, static_cast<size_t>(length - 6));
  std::memset(buf + 6, 0xFF, static_cast<size_t>(n));
  return length + n;
}

}  // namespace packetyard
