#pragma once
// The program-stream parser: cuts the demultiplexer's byte store into packs and PES packets
// (ISO/IEC 11172-1 and 13818-1 syntax).
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/bit_stream.h"

namespace packetyard {

struct SystemHeaderRecord {
  struct Entry {
    uint8_t StreamId = 0, BufferBoundScale = 0;
    uint16_t BufferSizeBound = 0;
  };
  uint16_t HeaderLength = 0;
  uint32_t RateBound = 0;
  uint8_t AudioBound = 0, FixedFlag = 0, CspsFlag = 0, SystemAudioLockFlag = 0, SystemVideoLockFlag = 0;
  uint8_t VideoBound = 0, PacketRateRestrictionFlag = 0;
  std::vector<Entry> Streams;
};

// One PES packet. Its bytes (from the 00 00 01 prefix) lie in the demultiplexer's store at Start
// while the parser hands the pack out (Source); a packet that is kept beyond that gets its own
// reader over them (Data, by reference to the stored blocks, MakeData). Streams that chain the
// payload into their elementary stream take it from Source and need no reader of their own.
struct PesRecord {
  Ref<CBitStream> Data;
  CStreamStorage* Source = nullptr;  // null in copies kept by the assemblers
  uint64_t Start = 0;
  uint8_t StreamId = 0;
  uint32_t Size = 0;           // PES_packet_length + 6
  uint32_t PayloadOffset = 0;  // first payload byte from the packet start
  uint32_t ScramblingControl = 0, EsRateFlag = 0, DsmTrickModeFlag = 0, AdditionalCopyInfoFlag = 0;
  uint32_t CrcFlag = 0, ExtensionFlag = 0;
  uint32_t HeaderDataLength = 0;
  uint64_t SystemClock = 0;
  uint32_t PtsPresent = 0;
  int64_t Pts = 0;
  uint32_t DtsPresent = 0;
  int64_t Dts = 0;
  uint32_t EscrPresent = 0;
  int64_t Escr = 0;
  uint32_t EsRate = 0;
  uint8_t AdditionalCopyInfo = 0;
  uint16_t PreviousCrc = 0;
  uint32_t PrivateDataFlag = 0, PackHeaderFieldFlag = 0, SequenceCounterFlag = 0, StdBufferFlag = 0,
           Extension2Flag = 0;
  uint32_t PrivateDataOffset = 0, SequenceCounter = 0;
  int32_t Mpeg1Mpeg2Identifier = -1;
  uint32_t OriginalStuffLength = 0, StdBufferScale = 0, StdBufferSize = 0, Extension2Length = 0;

  // Set by the assembler that holds the packet: where its chained payload lies in the
  // elementary stream, and from which packet byte it was taken.
  int64_t EsStart = 0;
  int32_t EsLength = 0;
  uint32_t ChainOffset = 0;
  // LPCM (private stream 1, 0xA0-0xAF): the first access unit's offset in the chained payload by
  // the first access unit pointer; -1 when there is none.
  int32_t FirstUnit = -1;

  bool HasBytes() const { return Data || Source; }
  // The packet's bytes [offset, offset + n) into dst; false when they are not there.
  bool Read(int64_t offset, void* dst, int32_t n) const;
  // Appends views of the packet's bytes [offset, offset + length) to the store.
  uint32_t ChainInto(CStreamStorage* into, int64_t offset, int64_t length) const;
  // Gives the packet its reader over its bytes where it has none; false when it cannot.
  bool MakeData();
};

struct PackRecord {
  uint64_t Position = 0;
  uint64_t SystemClock = 0;  // 27 MHz
  uint32_t MuxRate = 0;
  std::unique_ptr<SystemHeaderRecord> SystemHeader;
  std::vector<PesRecord> Packets;
};

class CParsePS : public CBitStreamFind {
 public:
  explicit CParsePS(CStreamStorage* store) : CBitStreamFind(store) {}

  // The next complete pack, moving forward: 0 with the record, 1 when the data it needs is not
  // stored yet (the parser then stays at the pack's start). A pack is complete when the next
  // pack start or program end code follows it; until then it is held, so that its packets come
  // out together whatever the chunking. After SetFinal no more data comes: a pack ends where
  // the data ends, before a packet that the data cut short.
  uint32_t ParsePack(PackRecord* out);
  void SetFinal(bool final) { final_ = final; }
  // Store size below which another ParsePack cannot make progress.
  int64_t NeedUntil() const { return needUntil_; }
  void ResetNeed() { needUntil_ = 0; }
  int version() const { return version_; }
  // The first byte the store must keep: the parser's position, or the start of the pack being
  // held, whose packets lie in the store. A held pack that lies far behind the position (data
  // without a start code after it) gives its packets readers of their own instead.
  int64_t KeepFrom();
  // A cleared store also drops the pack being held.
  uint32_t OnStorageEmptied() override;

 private:
  ~CParsePS() override = default;
  uint32_t ParsePackHeader(PackRecord* pack);
  // 0 with the record, 1 when the packet is not completely stored.
  uint32_t ParsePes(uint8_t streamId, PesRecord* pes);
  uint64_t ReadClock(int prefixBits);
  uint32_t ReadTimeStamp(int64_t* value);

  int version_ = 0;
  bool final_ = false;
  int64_t needUntil_ = 0;
  // The pack whose end has not been seen yet, and where its parsing goes on when more data
  // comes, so that a pack is parsed once however the data arrives.
  bool holding_ = false;
  PackRecord pack_;
  size_t withData_ = 0;  // the held pack's first packets that have readers of their own
  int64_t resume_ = 0;
};

}  // namespace packetyard
