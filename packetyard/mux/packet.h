#pragma once
// One pack of the multiplexer's output: pack header, optional system header, an optional
// private header block (the MPEG-4 program stream map), the PES header and the payload store
// (payload bytes, padding packet and tail zeros). Counted: 1 at creation, deleted at 0.
#include <atomic>
#include <cstdint>
#include <vector>

#include "mux/ps_writer.h"
#include "stream/ref.h"
#include "stream/stream_storage.h"

namespace packetyard {

// One piece of payload: its decode time (-1: always due) and its byte count.
struct PayloadChunk {
  int64_t decode = kNoTime;
  int32_t size = 0;
};

// A heap block that a byte store adopts when the packet is written out.
struct HeaderBlock {
  uint8_t* data = nullptr;
  int32_t length = 0;
  void Reset();
  // A new block of `capacity` bytes (zeroed); false when none can be had.
  bool Make(int32_t capacity);
  // Hands the block to the store (when its length is above 0).
  void MoveTo(CStreamStorage* store);
};

class CPacket {
 public:
  CPacket();
  CPacket(const CPacket&) = delete;
  CPacket& operator=(const CPacket&) = delete;
  ULONG AddRef() { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release();

  // Appends the headers and the payload to the store; the headers' ownership goes with them.
  void WriteTo(CStreamStorage* store);
  // Payload bytes still in the model of the decoder's buffer.
  int64_t ChunkBytes() const;
  bool HasChunks() const { return chunkHead_ < chunks_.size(); }
  const PayloadChunk& FirstChunk() const { return chunks_[chunkHead_]; }
  void DropFirstChunk() { ++chunkHead_; }
  void AddChunk(int64_t decode, int32_t size) { chunks_.push_back({decode, size}); }
  const std::vector<PayloadChunk>& AllChunks() const { return chunks_; }
  size_t ChunkHead() const { return chunkHead_; }

  uint16_t StreamID = 0;
  int64_t SCR = 0;
  int64_t PTS = kNoTime, DTS = kNoTime;
  int64_t Deadline = kNoTime;
  int64_t DecodeTime = kNoTime;
  bool Sync = false;
  std::vector<int32_t> FrameTypes;
  std::vector<double> FrameWeights;
  int64_t PackNumber = -1;  // the sector number once emitted
  int32_t Reserve = 24;
  int32_t Free = 0;
  HeaderBlock PackHeader, SystemHeader, PESHeader;
  // The program stream map (length above 0, owned), or the private-stream header that the
  // payload store owns (length 0, the pointer kept to fill it in while the packet is open).
  HeaderBlock PrivateHeader;
  Ref<CStreamStorage> Payload;
  // Bytes of payload appended so far (headers of private streams included).
  int32_t PayloadBytes() const { return static_cast<int32_t>(Payload ? Payload->size() : 0); }

 protected:
  virtual ~CPacket();

 private:
  std::atomic<int32_t> refs_{1};
  std::vector<PayloadChunk> chunks_;
  size_t chunkHead_ = 0;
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

// The navigation pack at the start of a VOBU: pack header, system header, PCI and DSI.
class CNaviPacket final : public CPacket {
 public:
  CNaviPacket();
  uint8_t* PCI = nullptr;  // 1024-byte blocks the payload store owns
  uint8_t* DSI = nullptr;
  int64_t StartFrames = 0;
  double VOBUFrames = 0;
  int64_t VOBUStartPTM = 0;
  int64_t VOBUEndPTM = 0;
  int32_t VOBUEndAddress = 1;
  bool ok() const { return PCI && DSI; }
};

}  // namespace packetyard
