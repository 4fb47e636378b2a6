#pragma once
// The pack and header writers of the multiplexer: one per output flavour (ISO/IEC 11172-1
// system streams, ISO/IEC 13818-1 program streams, also used for DVD-Video). A writer holds the
// flavour's settings and the system clock, and writes pack headers, system headers, PES headers
// and padding packets into caller buffers.
#include <cstdint>

namespace packetyard {

// Time stamps are 90 kHz counts, -1 when absent; the clock counts 27 MHz ticks.
constexpr int64_t kNoTime = -1;

// The smallest padding packet the writers make: padding of 6 bytes or fewer is only 0xFF bytes,
// which start no packet. A smaller remainder of a pack goes into a header's stuffing instead.
constexpr int32_t kMinPaddingPacket = 7;

class CPSSpecific {
 public:
  virtual ~CPSSpecific() = default;
  // Buffers: a system header needs 24 bytes, a pack header 16 (24 with stuffing), a PES header 32.
  virtual int WriteSystemHeader(uint8_t* buf, int videoBound, int audioBound, bool withPrivate) = 0;
  virtual int WritePackHeader(uint8_t* buf, int64_t scr) = 0;
  // PES_packet_length (bytes 4-5) is left for the caller.
  virtual int WritePESHeader(uint8_t* buf, uint8_t streamId, uint16_t pstdSize, uint16_t pstdScale, int64_t pts,
                             int64_t dts) = 0;
  virtual int WritePadding(uint8_t* buf, int n) = 0;
  // Adds n stuffing bytes (1 to kMinPaddingPacket - 1) to a PES header of `length` bytes that
  // WritePESHeader wrote (PES_packet_length not yet filled); the new length.
  virtual int StuffPESHeader(uint8_t* buf, int length, int n) = 0;
  // Adds n stuffing bytes (at most 7) to a pack header of `length` bytes; the new length. MPEG-1
  // pack headers have no stuffing: they stay as they are.
  virtual int StuffPackHeader(uint8_t* buf, int length, int n) = 0;
  // ProgramMuxRate and TicksPerPack from a byte rate (raised to 1 260 000 bytes per second).
  virtual void SetupRate(int64_t byteRate) = 0;
  // The 33-bit time stamp field of SCR (MPEG-1), PTS and DTS: 5 bytes.
  static int WriteTimeStamp(uint8_t* buf, int prefix, int64_t t);
  virtual int PackHeaderLength() const = 0;
  virtual bool IsMpeg1() const = 0;

  int32_t SectorSize = 0;
  int32_t PaddingSize = 0;
  int32_t MuxRate = 0;         // forced rate in units of 50 bytes per second; 0: computed
  int32_t ProgramMuxRate = 0;  // rate written into pack and system headers
  int32_t VideoDelay = 0, AudioDelay = 0, PrivateDelay = 0;  // milliseconds
  int32_t SectorsDelay = 0;
  // Switches kept in 16 bits as the properties store them (0 off, anything else on).
  uint16_t InsertSysPacket = 0xFFFF;
  uint16_t NavigationMode = 0;
  uint16_t Original = 0;
  uint16_t InsertEndPaket = 0xFFFF;
  bool Lagging = false;
  int64_t SCR = 0;
  int64_t TicksPerPack = 0;
  uint32_t PSTDWords[6] = {};  // scale << 16 | size
  int32_t QueuedPackets = 0;
  // The buffer bound the system header gives all audio streams (bytes): at least the largest
  // buffer an MPEG audio stream's packets declare.
  int64_t AudioBufferBound = 4096;

 protected:
  void SetupRateWith(int64_t byteRate, int headerBytes);
  // The system header with the flavour's lock and restriction bytes (bytes 10 and 11).
  int WriteSystemHeaderWith(uint8_t* buf, int videoBound, int audioBound, bool withPrivate, uint8_t locks,
                            uint8_t restriction) const;
  // A padding packet; MPEG-1 also marks byte 6 0x0F.
  static int WritePaddingWith(uint8_t* buf, int n, bool mpeg1);
};

class CMpeg2PS final : public CPSSpecific {
 public:
  CMpeg2PS();
  int WriteSystemHeader(uint8_t* buf, int videoBound, int audioBound, bool withPrivate) override;
  int WritePackHeader(uint8_t* buf, int64_t scr) override;
  int WritePESHeader(uint8_t* buf, uint8_t streamId, uint16_t pstdSize, uint16_t pstdScale, int64_t pts,
                     int64_t dts) override;
  int WritePadding(uint8_t* buf, int n) override;
  int StuffPESHeader(uint8_t* buf, int length, int n) override;
  int StuffPackHeader(uint8_t* buf, int length, int n) override;
  void SetupRate(int64_t byteRate) override { SetupRateWith(byteRate, 36); }
  int PackHeaderLength() const override { return 14; }
  bool IsMpeg1() const override { return false; }
};

class CMpeg1PS final : public CPSSpecific {
 public:
  CMpeg1PS();
  int WriteSystemHeader(uint8_t* buf, int videoBound, int audioBound, bool withPrivate) override;
  int WritePackHeader(uint8_t* buf, int64_t scr) override;
  int WritePESHeader(uint8_t* buf, uint8_t streamId, uint16_t pstdSize, uint16_t pstdScale, int64_t pts,
                     int64_t dts) override;
  int WritePadding(uint8_t* buf, int n) override;
  int StuffPESHeader(uint8_t* buf, int length, int n) override;
  int StuffPackHeader(uint8_t*, int length, int) override { return length; }
  void SetupRate(int64_t byteRate) override { SetupRateWith(byteRate, 30); }
  int PackHeaderLength() const override { return 12; }
  bool IsMpeg1() const override { return true; }
};

}  // namespace packetyard
