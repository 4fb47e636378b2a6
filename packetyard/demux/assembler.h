#pragma once
// The stream assembler interface: the PES packet chain of every stream (CBitStreamPES) and the
// frame-building contract (CBitStreamFrameParser) that the audio, video, sub-picture and
// navigation assemblers fill in.
#include <cstdint>
#include <deque>
#include <memory>

#include "demux/parse_ps.h"
#include "qx/codes.h"
#include "qx/framekit.h"
#include "qxcom/com.h"

namespace packetyard {

// Stream kinds of the demultiplexer; the audio kinds double as wave format tags.
enum StreamKind : int32_t {
  kKindNone = 0,
  kKindVideo = 1,
  kKindPci = 2,
  kKindDsi = 3,
  kKindRdi = 4,
  kKindSubpicture = 5,
  kKindMpegAudio = 80,
  kKindAc3 = 146,
  kKindDts = 8,
  kKindLpcm = 26445,
};
StreamKind KindOfStream(uint16_t streamId);
bool IsAudioKind(int32_t kind);

// One finished unit.
struct FrameRecord {
  virtual ~FrameRecord() = default;
  uint64_t Start = 0;     // elementary-stream position of the first byte
  Ref<CBitStream> Data;   // the frame's bytes, chained by reference
  uint32_t Size = 0;
  int64_t Time = 0;       // 90 kHz
  uint32_t PtsPresent = 0;
  int64_t Pts = 0;
  // Copies the frame's bytes into dst (Size bytes); false when they are not all there.
  bool CopyTo(uint8_t* dst) const;
};

class CBitStreamPES {
 public:
  virtual ~CBitStreamPES() = default;
  CBitStreamPES(const CBitStreamPES&) = delete;
  CBitStreamPES& operator=(const CBitStreamPES&) = delete;

  // Drops every held packet and the chained bytes.
  virtual void Reset();
  // Holds a copy of the packet and chains its payload; false (nothing held) for a packet whose
  // header or private sub-header runs past its end.
  virtual bool AddPacket(const PesRecord& packet);
  // The held packet whose chained payload holds the elementary-stream position, and the offset
  // of the position in that payload; null when none does.
  PesRecord* FindPacket(int64_t position, int64_t* offset = nullptr);
  PesRecord* CurrentPacket();
  // Drops every held packet whose payload ends at or before the position and the chained
  // bytes before it.
  virtual void DiscardBefore(int64_t position);

  size_t HeldCount() const { return held_.size(); }
  CBitStreamFind* Reader() const { return reader_.get(); }

 protected:
  explicit CBitStreamPES(bool withReader);
  uint64_t consumed_ = 0;
  std::deque<PesRecord> held_;
  Ref<CBitStreamFind> reader_;
};

class CBitStreamFrameParser : public CBitStreamPES {
 public:
  CBitStreamFrameParser(int32_t kind, bool withReader) : CBitStreamPES(withReader), kind_(kind) {}

  virtual void Clear();
  virtual HRESULT DetectFormat() { return S_OK; }
  // 0 when a frame is ready in the finished slot, nonzero when nothing is ready yet.
  virtual int PrepareFrame() = 0;
  virtual int Flush() = 0;
  // The output object for the finished frame (nothing when there is none); a failure and no
  // object when the object cannot be made and filled.
  virtual HRESULT TakeFrame(IUnknown** out) = 0;
  // The frame-building state goes back to idle (the stream's backlog was cut).
  virtual void ResetPending() { state_ = 0; }
  // Holds the stream's backlog within its bound: 32 MiB unread for a reader, 1024 packets without.
  void BoundBacklog();

  int32_t kind() const { return kind_; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }
  int32_t state() const { return state_; }

 protected:
  // Marks the sample as a discontinuity when the stream's flag is set, clearing the flag.
  void MarkDiscontinuity(IQXMediaData* sample);

  int32_t state_ = 0;
  std::unique_ptr<FrameRecord> finished_;
  int32_t kind_;
  bool enabled_ = true;
  bool discontinuity_ = true;
  double frameDuration_ = 0;
  double runningTime_ = 0;
};

constexpr int64_t kBacklogBytes = 0x2000000;
constexpr size_t kBacklogPackets = 1024;

// Creates an object of another component by class identifier. The class object of each class
// is asked for once and kept for the process (it keeps its library loaded), so that making the
// many output samples does not look the class up each time.
HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out);
template <class I>
HRESULT CreateObject(REFCLSID clsid, qxcom::ComPtr<I>* out) {
  return CreateObject(clsid, qxcom::IidOf<I>(), out->put_void());
}

// Chains the bytes [start, start + size) of a reader's store into a new frame store.
Ref<CBitStream> ChainBytes(CBitStream* from, int64_t start, int64_t size);

}  // namespace packetyard
