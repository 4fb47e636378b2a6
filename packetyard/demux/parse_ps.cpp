// The program-stream parser.
#include "demux/parse_ps.h"

#include <climits>
#include <vector>

namespace packetyard {

namespace {
// Cuts a growing byte store into packs, each with its pack header, optional system header and PES
// packets. ParsePack drives the work: it finds a pack start, has ParsePackHeader read the clock
// and syntax version, then calls ParsePes for one packet after another until the pack's end shows.
// A pack that is still open stays in pack_ between calls, with resume_ marking where to go on and
// needUntil_ how large the store must grow first. Packets point into the store, so KeepFrom tells
// the owner which bytes may go.
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kProgramEnd = 0xB9;

// stream_ids whose packets carry no optional header.
bool HasNoOptionalHeader(uint8_t id) {
  // In these packets the payload starts right after the length field, at byte 6. Reading flags
  // there would take payload bytes for a header.
  switch (id) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
      return true;
    default:
      return false;
  }
}
}  // namespace

bool PesRecord::Read(int64_t offset, void* dst, int32_t n) const {
  // Offsets count from the packet's first byte. The packet's own reader starts there, while the
  // shared store needs Start added. The own reader goes first, because the store may already have
  // dropped the bytes.
  if (Data) return Data->GetStorage()->Read(dst, offset, n) == kStoreOk;
  return Source && Source->Read(dst, static_cast<int64_t>(Start) + offset, n) == kStoreOk;
}

namespace {
// The bytes of the blocks of the store that the range [position, position + length) touches.
int64_t BlockBytesUnder(const CStreamStorage& s, int64_t position, int64_t length) {
  // Blocks must lie in ascending order for this search. With blocks of 1000 bytes from 0, a range
  // at 900 of length 200 touches the first two and yields 2000, not 200.
  int32_t lo = 0, hi = s.block_count();
  while (lo < hi) {  // the first block that ends after the position
    const int32_t mid = lo + (hi - lo) / 2;
    if (s.block(mid)->end() <= position) lo = mid + 1;
    else hi = mid;
  }
  int64_t total = 0;
  for (int32_t i = lo; i < s.block_count() && s.block(i)->position() < position + length; ++i) total += s.block(i)->size();
  return total;
}
// A shared range keeps its whole blocks alive. Bytes that are only a small part of them (a few
// bytes of a large pushed chunk) are copied instead, so that what a stream keeps, however long
// nobody reads it, holds at most this many times its own size.
constexpr int64_t kShareAtMost = 4;
}  // namespace

uint32_t PesRecord::ChainInto(CStreamStorage* into, int64_t offset, int64_t length) const {
  CStreamStorage* from = Data ? Data->GetStorage() : Source;
  if (!from) return kStoreOutside;
  const int64_t at = Data ? offset : static_cast<int64_t>(Start) + offset;
  // For 100 bytes inside a 2048-byte block, 2048 exceeds 400 and the bytes are copied; for 1000
  // bytes, 2048 is below 4000 and the block is shared. The INT32_MAX test guards the narrowing
  // casts below.
  if (length > 0 && length <= INT32_MAX && BlockBytesUnder(*from, at, length) > kShareAtMost * length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    const uint32_t r = from->Read(bytes.data(), at, static_cast<int32_t>(length));
    if (r != kStoreOk) return r;
    return into->AddBuffer(bytes.data(), static_cast<int32_t>(length), 1, nullptr);
  }
  return into->AddStorageRange(from, at, length);
}

bool PesRecord::MakeData() {
  if (Data) return true;
  if (!Source) return false;
  // Data is assigned only once the chain has succeeded. ChainInto prefers Data when it is set, so
  // setting it earlier would make the packet read from its own empty reader.
  Ref<CBitStream> data = MakeRef<CBitStream>(nullptr);
  if (!data || ChainInto(data->GetStorage(), 0, Size) != kStoreOk) return false;
  Data = std::move(data);
  return true;
}

// The caller names the width of the prefix, as it differs by field: 2 bits before an MPEG-2 system
// clock, 4 before a time stamp. Parts 1, 2 and 3 give 1073741824 + 65536 + 3 = 1073807363.
uint64_t CParsePS::ReadClock(int prefixBits) {
  // prefix, then 33 bits as 3 + 15 + 15, each part followed by a marker bit
  uint64_t a = 0, b = 0, c = 0;
  SkipBits(prefixBits);
  ReadBits(3, &a);
  SkipBits(1);
  ReadBits(15, &b);
  SkipBits(1);
  ReadBits(15, &c);
  SkipBits(1);
  return (a << 30) | (b << 15) | c;
}

uint32_t CParsePS::ReadTimeStamp(int64_t* value) {
  *value = static_cast<int64_t>(ReadClock(4));
  return LastResult();
}

uint32_t CParsePS::ParsePackHeader(PackRecord* pack) {
  ClearLatch();
  uint64_t v = 0;
  // MPEG-2 pack headers begin with the bits 01, MPEG-1 ones with 0010. The version found here also
  // selects the packet syntax in ParsePes.
  PeekBits(2, &v);
  if (v == 1) {
    version_ = 2;
    uint64_t ext = 0, rate = 0, stuffing = 0;
    const uint64_t scr = ReadClock(2);
    ReadBits(9, &ext);
    SkipBits(1);
    ReadBits(22, &rate);
    SkipBits(2 + 5);
    ReadBits(3, &stuffing);
    if (LastResult()) return kBitShort;
    if (SkipBytes(static_cast<int32_t>(stuffing)) && stuffing) return kBitShort;
    // The base counts at 90 kHz and the extension at 27 MHz, so a base of 90000 with extension 0
    // becomes 27000000, one second. MPEG-1 has no extension but is scaled alike, so users of the
    // clock need not know the version.
    pack->SystemClock = scr * 300 + ext;
    pack->MuxRate = static_cast<uint32_t>(rate);
  } else {
    version_ = 1;
    uint64_t rate = 0;
    const uint64_t scr = ReadClock(4);
    SkipBits(1);
    ReadBits(22, &rate);
    SkipBits(1);
    pack->SystemClock = scr * 300;
    pack->MuxRate = static_cast<uint32_t>(rate);
  }
  uint32_t next = 0;
  if (PeekUInt32(&next) == 0 && next == 0x000001BB) {
    SkipBytes(4);
    auto header = std::make_unique<SystemHeaderRecord>();
    uint64_t f = 0;
    ReadBits(16, &f);
    header->HeaderLength = static_cast<uint16_t>(f);
    // The length counts from the byte after the length field: 6 fixed bytes, then 3 per stream
    // entry. A length of 12 leaves room for two entries.
    const int64_t end = GetPosition64() + header->HeaderLength;
    SkipBits(1);
    ReadBits(22, &f), header->RateBound = static_cast<uint32_t>(f);
    SkipBits(1);
    ReadBits(6, &f), header->AudioBound = static_cast<uint8_t>(f);
    ReadBits(1, &f), header->FixedFlag = static_cast<uint8_t>(f);
    ReadBits(1, &f), header->CspsFlag = static_cast<uint8_t>(f);
    ReadBits(1, &f), header->SystemAudioLockFlag = static_cast<uint8_t>(f);
    ReadBits(1, &f), header->SystemVideoLockFlag = static_cast<uint8_t>(f);
    SkipBits(1);
    ReadBits(5, &f), header->VideoBound = static_cast<uint8_t>(f);
    if (version_ == 2) {
      ReadBits(1, &f), header->PacketRateRestrictionFlag = static_cast<uint8_t>(f);
      SkipBits(7);
    } else {
      SkipBits(8);
    }
    // Stream entries, within the header's own length.
    uint32_t more = 0;
    // A stream entry starts with a set bit, since its stream id is 0x80 or above. A clear bit ends
    // the list even when the length would allow more.
    while (LastResult() == 0 && GetPosition64() + 3 <= end && PeekBit(&more) == 0 && more) {
      SystemHeaderRecord::Entry e;
      ReadBits(8, &f), e.StreamId = static_cast<uint8_t>(f);
      SkipBits(2);
      ReadBits(1, &f), e.BufferBoundScale = static_cast<uint8_t>(f);
      ReadBits(13, &f), e.BufferSizeBound = static_cast<uint16_t>(f);
      header->Streams.push_back(e);
    }
    if (LastResult() == 0) pack->SystemHeader = std::move(header);
  }
  return LastResult() ? kBitShort : kBitOk;
}

// Expects the reader just behind the 4-byte start code, and fills the record only when the whole
// packet is stored. On a shortage needUntil_ names the store size that would do: first enough for
// the length field, then the packet's end.
uint32_t CParsePS::ParsePes(uint8_t streamId, PesRecord* pes) {
  ClearLatch();
  const int64_t start = GetPosition64() - 4;
  uint16_t length = 0;
  if (ReadUInt16(&length)) {
    needUntil_ = start + 6;
    return kBitShort;
  }
  const int64_t end = GetPosition64() + length;
  if (end > GetSize64()) {
    needUntil_ = end;
    return kBitShort;
  }
  pes->Start = static_cast<uint64_t>(start);
  pes->StreamId = streamId;
  pes->Size = static_cast<uint32_t>(length) + 6;
  pes->Source = GetStorage();
  if (HasNoOptionalHeader(streamId)) {
    pes->PayloadOffset = 6;
  } else if (version_ == 2) {
    uint64_t f = 0;
    SkipBits(2);
    ReadBits(2, &f), pes->ScramblingControl = static_cast<uint32_t>(f);
    SkipBits(4);
    uint64_t pts = 0, dts = 0, escr = 0, esRate = 0, trick = 0, copy = 0, crc = 0, ext = 0, hdl = 0;
    ReadBits(1, &pts);
    ReadBits(1, &dts);
    ReadBits(1, &escr);
    ReadBits(1, &esRate);
    ReadBits(1, &trick);
    ReadBits(1, &copy);
    ReadBits(1, &crc);
    ReadBits(1, &ext);
    ReadBits(8, &hdl);
    pes->EsRateFlag = static_cast<uint32_t>(esRate);
    pes->DsmTrickModeFlag = static_cast<uint32_t>(trick);
    pes->AdditionalCopyInfoFlag = static_cast<uint32_t>(copy);
    pes->CrcFlag = static_cast<uint32_t>(crc);
    pes->ExtensionFlag = static_cast<uint32_t>(ext);
    // Both values derive from the length byte, which counts what follows it. With 5 bytes for a
    // lone PTS, the payload starts at 6 + 3 + 5 = 14 and HeaderDataLength is 8. The offset is not
    // checked against Size here; ParseStored drops packets where it runs past the end.
    pes->HeaderDataLength = static_cast<uint32_t>(hdl) + 3;
    pes->PayloadOffset = static_cast<uint32_t>(hdl) + 9;
    const int64_t headerEnd = start + pes->PayloadOffset;
    // The optional fields follow in the order of their flags, without tags of their own. Each one
    // announced must be consumed, even if its value is dropped, or all later fields would be read
    // from the wrong place.
    if (pts) pes->PtsPresent = ReadTimeStamp(&pes->Pts) == 0;
    if (dts) pes->DtsPresent = ReadTimeStamp(&pes->Dts) == 0;
    if (escr) {
      uint64_t x = 0;
      const uint64_t base = ReadClock(2);
      ReadBits(9, &x), SkipBits(1);
      pes->EscrPresent = 1;
      pes->Escr = static_cast<int64_t>(base * 300 + x);
    }
    if (esRate) SkipBits(1), ReadBits(22, &f), SkipBits(1), pes->EsRate = static_cast<uint32_t>(f);
    if (trick) SkipBits(8);
    if (copy) SkipBits(1), ReadBits(7, &f), pes->AdditionalCopyInfo = static_cast<uint8_t>(f);
    if (crc) ReadBits(16, &f), pes->PreviousCrc = static_cast<uint16_t>(f);
    if (ext && GetPosition64() < headerEnd) {
      uint64_t priv = 0, packField = 0, counter = 0, stdBuffer = 0, ext2 = 0;
      ReadBits(1, &priv), ReadBits(1, &packField), ReadBits(1, &counter), ReadBits(1, &stdBuffer);
      SkipBits(3);
      ReadBits(1, &ext2);
      pes->PrivateDataFlag = static_cast<uint32_t>(priv);
      pes->PackHeaderFieldFlag = static_cast<uint32_t>(packField);
      pes->SequenceCounterFlag = static_cast<uint32_t>(counter);
      pes->StdBufferFlag = static_cast<uint32_t>(stdBuffer);
      pes->Extension2Flag = static_cast<uint32_t>(ext2);
      if (priv) {
        // Only the place of the 16 private bytes is recorded, counted from the packet start, so
        // they can be fetched later through Read.
        pes->PrivateDataOffset = static_cast<uint32_t>(GetPosition64() - start);
        SkipBytes(16);
      }
      if (packField) ReadBits(8, &f), SkipBytes(static_cast<int32_t>(f));
      if (counter) {
        SkipBits(1), ReadBits(7, &f), pes->SequenceCounter = static_cast<uint32_t>(f);
        SkipBits(1), ReadBits(1, &f), pes->Mpeg1Mpeg2Identifier = static_cast<int32_t>(f);
        ReadBits(6, &f), pes->OriginalStuffLength = static_cast<uint32_t>(f);
      }
      if (stdBuffer) {
        // The size stays in units of the scale: 46 with scale 1024 stands for 47104 bytes, with
        // scale 128 for 5888.
        SkipBits(2), ReadBits(1, &f), pes->StdBufferScale = f ? 1024 : 128;
        ReadBits(13, &f), pes->StdBufferSize = static_cast<uint32_t>(f);
      }
      if (ext2) {
        SkipBits(1), ReadBits(7, &f), pes->Extension2Length = static_cast<uint32_t>(f);
        SkipBytes(static_cast<int32_t>(f));
      }
    }
  } else {
    // MPEG-1: stuffing, an optional STD buffer field, then the time stamps.
    uint8_t b = 0;
    while (GetPosition64() < end && PeekByte(&b) == 0 && b == 0xFF) SkipBytes(1);
    uint64_t f = 0;
    if (PeekBits(2, &f) == 0 && f == 1) {
      SkipBits(2);
      ReadBits(1, &f), pes->StdBufferScale = f ? 1024 : 128;
      ReadBits(13, &f), pes->StdBufferSize = static_cast<uint32_t>(f);
    }
    uint64_t kind = 0;
    // The four bits are only peeked at, because ReadTimeStamp consumes them as its prefix. 2
    // announces a PTS alone, 3 a PTS followed by a DTS.
    PeekBits(4, &kind);
    if (kind == 2) {
      pes->PtsPresent = ReadTimeStamp(&pes->Pts) == 0;
    } else if (kind == 3) {
      pes->PtsPresent = ReadTimeStamp(&pes->Pts) == 0;
      pes->DtsPresent = ReadTimeStamp(&pes->Dts) == 0;
    } else {
      SkipBits(8);  // 0000 1111, or a value this syntax does not know
    }
    // MPEG-1 headers carry no length, so the payload starts where the reader has arrived. Without
    // stuffing or buffer field, a lone PTS gives 6 + 5 = 11.
    pes->PayloadOffset = static_cast<uint32_t>(GetPosition64() - start);
    pes->HeaderDataLength = pes->PayloadOffset - 6;
  }
  // The packet length decides where parsing goes on, however far the header fields were read.
  return Seek(0, end) <= 1 ? kBitOk : kBitShort;
}

int64_t CParsePS::KeepFrom() {
  constexpr int64_t kHeldBehind = 1 << 16;
  if (!holding_) return GetPosition64();
  // A pack starting at 150000 with the reader at 200000 is 50000 bytes behind and stays stored
  // whole. One starting at 100000 exceeds the 65536 limit, so its packets get readers and only the
  // bytes from 200000 on are asked for.
  if (GetPosition64() - static_cast<int64_t>(pack_.Position) <= kHeldBehind) return static_cast<int64_t>(pack_.Position);
  // Only the packets added since the last call need readers: a pack of many packets fed in
  // small chunks costs no more than one fed whole. A packet whose reader cannot be made is
  // tried again at the next call.
  while (withData_ < pack_.Packets.size() && pack_.Packets[withData_].MakeData()) ++withData_;
  return GetPosition64();
}

// Positions in pack_ and resume_ refer to bytes that are gone. The need threshold and the final
// flag are not touched; ClearAll in the demultiplexer resets those itself.
uint32_t CParsePS::OnStorageEmptied() {
  holding_ = false;
  pack_ = PackRecord();
  withData_ = 0;
  resume_ = 0;
  return CBitStreamFind::OnStorageEmptied();
}

// The outer loop repeats only when the final data cuts a pack header short. Otherwise a call
// either hands out a pack or returns kBitShort with the state needed to continue.
uint32_t CParsePS::ParsePack(PackRecord* out) {
  for (;;) {
    uint8_t code = 0;
    if (holding_) {
      Seek(0, resume_);
    } else {
      if (FindStartCodeIn({kPackStart}, &code)) {
        // One byte more than is stored now, so the search is not repeated until something has been
        // added.
        needUntil_ = GetSize64() + 1;
        return kBitShort;
      }
      const int64_t packStart = GetPosition64() - 4;
      pack_ = PackRecord();
      withData_ = 0;
      pack_.Position = static_cast<uint64_t>(packStart);
      if (ParsePackHeader(&pack_)) {
        if (final_) {
          // A pack header the data cut short: look for the next pack.
          Seek(0, packStart + 4);
          continue;
        }
        // A cut header is not resumed in the middle; the next call finds this start code again and
        // reads the header afresh.
        Seek(0, packStart);
        needUntil_ = GetSize64() + 1;
        return kBitShort;
      }
      holding_ = true;
    }

    // The pack's contents, up to the next pack start or program end code.
    for (;;) {
      const int64_t here = GetPosition64();
      if (FindStartCode(&code)) {
        if (final_) break;
        resume_ = GetPosition64();  // the search goes on from the bytes it kept
        needUntil_ = GetSize64() + 1;
        return kBitShort;
      }
      if (code > kPackStart) {
        PesRecord pes;
        const int64_t prefix = GetPosition64() - 4;
        if (ParsePes(code, &pes)) {
          Seek(0, final_ ? here : prefix);
          if (final_) break;  // the next search passes over the cut packet
          // The next call finds this packet's start code again and parses it from its beginning.
          // ParsePes has already set needUntil_.
          resume_ = prefix;
          return kBitShort;
        }
        pes.SystemClock = pack_.SystemClock;
        pack_.Packets.push_back(std::move(pes));
      } else if (code == kProgramEnd || code == kPackStart) {
        // Steps back before the code, so that a pack start is still there for the next call to
        // find.
        MoveBytes(-4);
        break;
      }
      uint32_t next = 0;
      // The four bytes after a packet decide whether the pack is complete, so the pack stays held
      // until they arrive.
      if (PeekUInt32(&next)) {
        if (final_) break;
        resume_ = GetPosition64();
        needUntil_ = resume_ + 4;
        return kBitShort;
      }
      if (next == 0x000001BA) break;
    }
    holding_ = false;
    needUntil_ = 0;
    *out = std::move(pack_);
    pack_ = PackRecord();
    withData_ = 0;
    return kBitOk;
  }
}

}  // namespace packetyard
