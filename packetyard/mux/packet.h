#pragma once
// One pack of the multiplexer's output: pack header, optional system header, the optional
// program stream map (MPEG-4 video), the PES header, the payload (a private-stream header the
// parser fills in while the packet is open, then byte ranges of the frames, referenced rather
// than copied), a padding packet and tail zeros. The pack is serialised once, when the VOBU it
// belongs to closes or when it is written out. Counted: 1 at creation, deleted at 0. Packets
// never leave the multiplexer and are only touched under its object's lock, so the count is a
// plain one.
#include <cstdint>
#include <utility>

#include "mux/ps_writer.h"
#include "stream/pool.h"
#include "stream/ref.h"
#include "stream/stream_storage.h"

namespace packetyard {

// One piece of payload: its decode time (-1: always due) and its byte count.
struct PayloadChunk {
  int64_t decode = kNoTime;
  int32_t size = 0;
};

// Bytes [offset, offset + size) of a block of frame data.
struct PayloadRange {
  Ref<CStreamAllocBlock> block;
  int32_t offset = 0;
  int32_t size = 0;
};

struct CFrame;

class CPacket : public PoolAllocated {
 public:
  CPacket() = default;
  CPacket(const CPacket&) = delete;
  CPacket& operator=(const CPacket&) = delete;
  ULONG AddRef() { return static_cast<ULONG>(++refs_); }
  ULONG Release();

  // Writes the whole pack (WrittenSize bytes) at out; padding packets are the writer's. The size.
  int32_t WriteTo(uint8_t* out, CPSSpecific* writer) const;
  // The packet's size once written: headers, payload, padding and tail zeros.
  int32_t WrittenSize() const;

  // The payload chunks still in the model of the decoder's buffer.
  int64_t ChunkBytes() const { return chunkBytes_; }
  bool HasChunks() const { return chunkHead_ < chunks_.size(); }
  const PayloadChunk& FirstChunk() const { return chunks_[chunkHead_]; }
  void DropFirstChunk() { chunkBytes_ -= chunks_[chunkHead_++].size; }
  void AddChunk(int64_t decode, int32_t size) {
    chunks_.push_back({decode, size});
    chunkBytes_ += size;
  }
  const SmallList<PayloadChunk, 4>& AllChunks() const { return chunks_; }
  size_t ChunkHead() const { return chunkHead_; }
  // Appends bytes [from, from + size) of the frame to the payload; false when the frame does
  // not hold them (nothing is appended then).
  bool AddPayload(const CFrame& frame, int32_t from, int32_t size);
  int32_t PayloadBytes() const { return PayloadHeaderLength + rangeBytes_; }
  // Runs the frame bytes of the payload through `state` (the last four bytes seen, carried from
  // packet to packet); true when the start code 00 00 01 `code` ends in them.
  bool ScanStartCode(uint8_t code, uint32_t* state) const;
  // Lets the frame bytes go once the pack is serialised (the packet record may live on in the
  // buffer model and the synchronisation lists); the pack cannot be written again after this.
  void DropPayload() { ranges_.clear(); }

  uint16_t StreamID = 0;
  int64_t SCR = 0;
  int64_t PTS = kNoTime, DTS = kNoTime;
  int32_t TemporalReference = 0;  // of the picture whose PES header the packet carries
  int64_t Deadline = kNoTime;
  int64_t DecodeTime = kNoTime;
  bool Sync = false;
  SmallList<int32_t, 4> FrameTypes;
  SmallList<double, 4> FrameWeights;
  int64_t PackNumber = -1;  // the sector number once emitted
  int32_t Reserve = 24;
  int32_t Free = 0;
  uint8_t PackHeader[24] = {};  // with room for stuffing
  int32_t PackHeaderLength = 0;
  uint8_t SystemHeader[24] = {};
  int32_t SystemHeaderLength = 0;
  // The program stream map written between the system header and the PES header (MPEG-4 video).
  uint8_t StreamMap[20] = {};
  int32_t StreamMapLength = 0;
  uint8_t PESHeader[32] = {};
  int32_t PESHeaderLength = 0;
  // The private-stream header at the start of the payload (AC-3, DTS, LPCM, sub-picture).
  uint8_t PayloadHeader[8] = {};
  int32_t PayloadHeaderLength = 0;
  int32_t PaddingBytes = 0;  // a padding packet after the payload
  int32_t TailZeros = 0;
  bool EndCode = false;      // the program end code closes the pack
  bool Navigation = false;   // a navigation pack: completed after it is emitted

 protected:
  virtual ~CPacket() = default;
  // The navigation pack's PCI and DSI packets come after the headers, before the padding.
  virtual void WriteBody(uint8_t*) const {}
  virtual int32_t BodySize() const { return 0; }

 private:
  int32_t refs_ = 1;
  SmallList<PayloadChunk, 4> chunks_;
  size_t chunkHead_ = 0;
  int64_t chunkBytes_ = 0;
  SmallList<PayloadRange, 3> ranges_;
  int32_t rangeBytes_ = 0;
};

// A counted reference to a packet (the packet's own count starts at 1: Adopt takes that one).
class PacketRef {
 public:
  PacketRef() = default;
  static PacketRef Adopt(CPacket* p) {
    PacketRef r;
    r.p_ = p;
    return r;
  }
  explicit PacketRef(CPacket* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  PacketRef(const PacketRef& o) : PacketRef(o.p_) {}
  PacketRef(PacketRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  PacketRef& operator=(PacketRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~PacketRef() {
    if (p_) p_->Release();
  }
  CPacket* get() const { return p_; }
  CPacket* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  CPacket* p_ = nullptr;
};

// A pack emitted and not yet handed out. Until its VOBU closes it is the pack itself; then its
// bytes sit at `offset` in a segment and only a navigation pack is kept (its PCI and DSI are
// completed later and written over its bytes when it goes out).
struct OutputSegment;
struct OutputEntry {
  OutputEntry(PacketRef p) : packet(std::move(p)) {}  // NOLINT: a pack not yet serialised
  PacketRef packet;
  OutputSegment* segment = nullptr;
  int32_t offset = 0;
  int32_t size = 0;
};

// The navigation pack at the start of a VOBU: pack header, system header, PCI and DSI.
class CNaviPacket final : public CPacket {
 public:
  CNaviPacket();
  uint8_t PCI[986] = {};
  uint8_t DSI[1024] = {};
  int64_t StartFrames = 0;
  double VOBUFrames = 0;
  int64_t VOBUStartPTM = 0;
  int64_t VOBUEndPTM = 0;
  int32_t VOBUEndAddress = 1;

 protected:
  void WriteBody(uint8_t* out) const override;
  int32_t BodySize() const override { return static_cast<int32_t>(sizeof PCI + sizeof DSI); }
};

}  // namespace packetyard
