#pragma once
// One input stream of the multiplexer: its parser, its PES packetiser and its P-STD buffer
// model (the queue of finished packets and a model of the decoder's input buffer).
#include <cstdint>
#include <climits>
#include <deque>
#include <memory>

#include "mux/packet.h"
#include "parsers/parser.h"

namespace packetyard {

class CMuxer;
class CESStream;

enum MuxStreamKind : int32_t { kMuxVideo = 1, kMuxAudio = 2, kMuxOther = 3 };

// A stream whose queued decode time passes this (5 seconds, in 90 kHz ticks) is lagging.
inline constexpr int64_t kLagTicks = 450000;

// Cuts the stream's frames into PES packets that fill one pack each.
class CPESPacketizer {
 public:
  CPESPacketizer(CPSSpecific* writer, CESStream* stream, int32_t alignMode, int32_t tailZeros);
  ~CPESPacketizer();
  void Packetize();
  // The end of the data: every frame packetised, the open packet closed, the parser set to
  // look for a frame start in new data.
  void Flush();
  // Packetises what is there and closes the open packet, the parser untouched (the data go on).
  void CloseOpen();

  CPSSpecific* Writer;
  CESStream* Stream;
  int32_t AlignMode;
  int32_t TailZeros;
  std::unique_ptr<CFrame> Current;
  // The decoding time of Current, which every chunk of its bytes carries (its DecodeTime goes to
  // the first packet it starts in only).
  int64_t CurrentDecode = kNoTime;
  CPacket* Open = nullptr;
  std::deque<std::unique_ptr<CFrame>> FrameQueue;

 private:
  std::unique_ptr<CFrame> NextFrame();
  // Takes the next frame as Current; false when there is none.
  bool TakeNext();
  void Close(bool continueFrame);
  void CreatePacket();
  // Moves n bytes of Current into the open packet's payload as one chunk.
  void MoveBytes(int32_t n, int64_t decode);
  void FrameDone();
};

class CPSTDBuffer {
 public:
  CPSTDBuffer(CESStream* stream, CPSSpecific* writer);
  ~CPSTDBuffer() = default;
  void Queue(PacketRef packet);
  // Moves the head packet into the buffer at clock scr; false when nothing waits.
  bool Send(int64_t scr);
  void Drain(int64_t scr);
  bool MustSend(int64_t scr) const;
  // The latest decode time in the buffer (-1 when none): MustSend turns true once it is due.
  int64_t LatestBufferedDecode() const { return maxBufferedDecode_; }
  bool WontFit() const;
  // Whether the head packet can go now: it fits, or the buffer is empty (a packet larger than
  // the whole buffer goes alone).
  bool CanSend() const { return !WaitQueue.empty() && (InBuffer.empty() || !WontFit()); }
  // QueuedSpan from the first queued packet with a decode time.
  int64_t Span() const;
  void SetCapacity(int32_t bytes) { Capacity = FreeSpace = bytes; }
  // The scheduler's urgency over the waiting packets with `queued` packets queued in all: the
  // key is the smallest deadline x 300 - ticks x (j + queued x j / n + 2) over the packets j with
  // a deadline (INT64_MAX when none); the stream is urgent while the key is below the clock.
  // Keys only grow while packets leave or join the queue and the queued count falls, so a lower
  // bound kept since the last exact key answers most calls; the queue is looked at again only
  // when the bound falls below the clock.
  bool Urgent(int32_t queued, int64_t ticksPerPack, int64_t scr);
  // After Urgent: a clock at or below the one where the stream turns urgent (INT64_MAX: never).
  int64_t UrgencyBound() const { return bound_; }
  // The last pack slot, counted from the one at scr (0), in which the head packet can go so that,
  // with the stream's packets following one per slot, every waiting packet with a deadline is
  // wholly in the buffer by it; below 0 when that is too late already, INT64_MAX when no packet
  // has a deadline.
  int64_t LatestSlot(int64_t scr, int64_t ticksPerPack) const;
  // Whether a waiting packet behind the head starts a group (a GOP for video).
  bool SyncBehindHead() const { return syncSeen_ && lastSyncNumber_ > headNumber_; }
  // The first deadline of the waiting packets (-1 when none has one).
  int64_t FirstDeadline() const { return timed_.empty() ? kNoTime : timed_.front().deadline; }

  CESStream* Stream;
  CPSSpecific* Writer;
  std::deque<PacketRef> WaitQueue;
  std::deque<PacketRef> InBuffer;
  std::deque<PacketRef> SyncList;
  bool SyncListMode = false;
  int32_t Capacity = 0;
  int64_t FreeSpace = 0;
  int64_t LastSentDecode = 0;
  int64_t LastQueuedDecode = 0;
  int64_t QueuedSpan = 0;

 private:
  // The latest decode time of the chunks sent since the buffer was last empty: every chunk is
  // due once this one is (chunks leave only when due, and the clock never goes back).
  int64_t maxBufferedDecode_ = kNoTime;
  // The waiting packets that have a deadline, with their number in queueing order: packet
  // number - headNumber_ is the packet's place in WaitQueue. Of a run of packets with the same
  // deadline only the last is kept: it gives the least key and the least last slot of them.
  struct Timed {
    uint64_t number;
    int64_t deadline;
  };
  std::deque<Timed> timed_;
  uint64_t headNumber_ = 0, nextNumber_ = 0;
  bool syncSeen_ = false;
  uint64_t lastSyncNumber_ = 0;  // the latest queued packet with its sync flag set
  // A lower bound of the urgency key at boundTotal_ queued packets (exact while boundExact_).
  bool boundSet_ = false, boundExact_ = false;
  int64_t bound_ = INT64_MAX;
  int64_t boundTotal_ = 0;
  int64_t boundTicks_ = 0;
  int64_t KeyOf(const Timed& t, int64_t total, int64_t ticks) const;
  void Rebound(int64_t total, int64_t ticks);
};

class CESStream {
 public:
  CESStream(CMuxer* muxer, uint16_t streamId, int32_t extType);
  ~CESStream();
  CESStream(const CESStream&) = delete;
  CESStream& operator=(const CESStream&) = delete;

  // The bytes of one sample (a heap block the stream adopts).
  void PutData(uint8_t* bytes, int32_t size, int64_t pts, int64_t dts);
  // A copy of the bytes of one sample (in memory the stream keeps for reuse).
  void CopyData(const uint8_t* bytes, int32_t size, int64_t pts, int64_t dts);
  void AppendData(CStreamStorage* source, int32_t size, int64_t pts, int64_t dts);
  void Flush();
  // Hands the parser's new frames on: queued before the start, packetised after it.
  void Deliver();
  // The P-STD values of a parser's word: scale << 16 | size; the buffer's capacity follows.
  void SetPSTD(uint32_t word);
  bool Schedulable() const { return Parser && Packetizer && PSTD; }

  uint16_t StreamID;
  uint8_t StreamNumber = 0;
  int32_t Kind = kMuxOther;
  int32_t CodecType = 0;
  bool Enabled = true;
  bool NoWait = true;
  bool GotFrame = false;
  bool DirectMode = false;
  int64_t FirstFrameTime = kNoTime;
  int64_t Elapsed = 0;
  int64_t FirstDeadline = kNoTime;
  uint16_t PSTDBufferScale = 0, PSTDBufferSize = 0;
  Ref<CStreamStorage> InputStore;
  std::unique_ptr<CParser> Parser;
  std::unique_ptr<CPESPacketizer> Packetizer;
  std::unique_ptr<CPSTDBuffer> PSTD;
  CMuxer* Muxer;
};

}  // namespace packetyard
