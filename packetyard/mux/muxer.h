#pragma once
// CMuxer: the multiplexer engine behind CQXPSMuxer and CQXDVDMuxer. It owns the writer of the
// chosen preset, the input streams and the packs emitted and not yet written out; it schedules
// one stream's packet per pack slot by a decoder buffer model, stamps every pack with the system
// clock, adds system headers, navigation packs (DVD) and an end code, and hands the bytes out as
// one generic media sample per call. No thread, no timer: all work happens inside the calls.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "mux/es_stream.h"
#include "mux/packet.h"
#include "mux/ps_writer.h"
#include "qx/framekit.h"
#include "qxcom/com.h"

namespace packetyard {

constexpr int32_t kModeFlush = 1;      // end of the data
constexpr int32_t kModeCellEnd = 2;    // end of a DVD cell
constexpr int32_t kMinSectorRoom = 128;  // bytes a pack needs besides its padding bytes
constexpr int32_t kMaxSectorSize = 65536;

// The cell elapsed time word (C_ELTM) of a frame count at a frame rate: BCD hours, minutes,
// seconds and frames, the frame-rate code in the top bits of the last byte (11: 30, 01: 25).
uint32_t CellElapsedTime(int64_t frames, double rate);

// The serialised packs of a closed VOBU, in the sample that is handed out as it is when one
// call's output is exactly these packs.
struct OutputSegment {
  qxcom::ComPtr<IQXMediaData> sample;
  uint8_t* bytes = nullptr;
  size_t packs = 0;  // entries in it
  size_t left = 0;   // entries not yet handed out
};

class CMuxer {
 public:
  explicit CMuxer(int32_t preset);
  ~CMuxer();
  CMuxer(const CMuxer&) = delete;
  CMuxer& operator=(const CMuxer&) = delete;

  void Reset(int32_t preset);
  void AddStream(uint16_t streamId, int32_t extType);
  void RemoveStreamByIndex(int32_t index);
  void RemoveStreamByID(uint16_t streamId);
  void RemoveAllStreams();
  int32_t StreamsCount() const { return static_cast<int32_t>(Streams.size()); }
  uint16_t GetStreamID(int32_t index) const;
  CESStream* Find(uint16_t streamId) const;
  // S_OK, also for samples it ignores; QX_E_CANNOT_CREATE_OBJECT when the first sample of an
  // audio stream that takes its format from the wave header (LPCM) gives a format the stream
  // cannot carry: that stream is then taken out of the multiplex, the others go on.
  HRESULT SendData(uint16_t streamId, IUnknown* data);
  void MuxPacks(int32_t mode);
  // Writes out up to maxPackets packs from the head of OutputPackets; the number written.
  int32_t FlushOutput(int32_t maxPackets);
  // The written bytes in a CQXMediaData (null when none); the failure when the sample cannot
  // be made (the bytes stay for the next call).
  HRESULT ReceiveOutput(IUnknown** out);
  // Serialises the packs emitted since the last call into one segment and lets their frame
  // bytes go (run when a VOBU closes: its packs wait about 7.5 s for their navigation pack to
  // be completed, and are written now while their bytes are still at hand).
  void SealOutput();
  bool StreamNoData(uint16_t streamId) const;

  // Whether a writer setting can be put: the packs must stay makeable.
  bool SectorSizeAllowed(int32_t sectorSize) const;
  bool PaddingSizeAllowed(int32_t paddingSize) const;
  bool MuxRateAllowed(int32_t muxRate) const;

  CPSSpecific* Writer() const { return writer_.get(); }
  bool Navigation() const { return writer_ && writer_->NavigationMode; }

  int32_t DefaultPreset = 2;
  std::vector<std::unique_ptr<CESStream>> Streams;
  bool Started = false;
  bool TimeBaseSet = false;
  int64_t TimeBase = 0;
  int32_t DefaultTimestampsMode = 0;
  bool SystemHeaderDue = true;
  int64_t PackCounter = 0;
  double FramesSent = 0;
  int64_t CellStartFrames = 0;
  PacketRef CurrentNavPack;  // a CNaviPacket
  std::deque<PacketRef> NavPacks;
  std::deque<OutputEntry> OutputPackets;
  std::deque<OutputEntry> WrittenPackets;  // packs written out and not yet handed back
  std::deque<OutputSegment> Segments;      // oldest first; entries point into them
  uint16_t AnalogProtectionSystem = 0;
  uint32_t UserOperationMask = 0;
  uint16_t VOBID = 1;
  uint8_t CELLID = 1;
  int64_t VOBFirstPTS = kNoTime;
  // Ticks from the count of pictures sent to the time the first picture of a VOBU is shown:
  // not 0 when the VOB begins with an open group, whose leading pictures are shown before its
  // intra picture. Taken from the first intra picture of each VOB.
  int64_t DisplayShift = 0;
  // The last four bytes of video seen by the navigation, to find sequence end codes.
  uint32_t VideoScan = 0xFFFFFFFF;

  static CNaviPacket* Nav(const PacketRef& p) { return static_cast<CNaviPacket*>(p.get()); }

 private:
  void Start(int32_t mode);
  void RecheckLag();
  void AdvanceClock();
  void MakeSystemPacket();
  void MakeEndPacket();
  void NavigationStep(CESStream* video, CPacket* p, bool idle);
  // The stream to send in place of the chosen one: the chosen one, unless sending it first makes
  // a packet of a stream in near_ miss its decoding time.
  CESStream* InTime(CESStream* chosen);
  // Whether an enabled video stream has packets waiting.
  bool VideoWaiting() const;
  // The system header's video and audio bounds, whether a private stream 1 is present; sets the
  // writer's bound for the audio buffers.
  void Bounds(int* video, int* audio, bool* privateStream) const;
  // Empties WrittenPackets, counting its entries out of their segments.
  void DropWritten();

  std::unique_ptr<CPSSpecific> writer_;
  // A stream within a few pack slots of a deadline and the last slot in which it can go.
  struct Near {
    CESStream* stream;
    int64_t latest;
  };
  std::vector<Near> near_;  // scratch of a scheduling round
};

}  // namespace packetyard
