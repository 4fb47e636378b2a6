#pragma once
// The MPEG-1/2 video assembler: the sequence header record (ISO/IEC 11172-2, 13818-2), the
// cutting of the elementary stream into coded pictures (field pairs kept together) with the
// entry-point search, and the reordering stage that gives every picture its presentation time
// in display order while handing pictures out in stream order.
#include <memory>
#include <vector>

#include "demux/assembler.h"
#include "qx/formatdesk.h"

namespace packetyard {

struct SequenceRecord {
  Ref<CBitStreamFind> Data;  // 00 00 01 B3 up to the GOP start code
  int32_t Version = 1;
  int32_t CodedWidth = 0, CodedHeight = 0;
  int32_t ByteRate = 0;
  int32_t VbvBufferSize = 0;
  int32_t Flags = 0;
  int32_t ChromaFormat = 1;
  int32_t Width = 0, Height = 0;
  int32_t AspectX = 0, AspectY = 0;
  double FrameRate = 0;
  double FrameDuration = 0;
  int32_t Progressive = 1;
  int32_t LowDelay = 0;
  int32_t ColourDescription = 0;
  uint8_t Profile = 4, Level = 8;
  uint8_t ColourPrimaries = 1, TransferCharacteristics = 1, MatrixCoefficients = 1;
  int32_t DefaultIntraMatrix = 0, DefaultNonIntraMatrix = 0;
  uint8_t IntraMatrix[64] = {}, NonIntraMatrix[64] = {};
  int32_t VideoFormat = 0;
  bool VariableRate = false;  // MPEG-1 bit_rate 0x3FFFF
};

// Decodes the record from its Data; false when the sequence header is not read completely.
bool ParseSequence(SequenceRecord* record);
// Fills a new CQXMPEG2VideoFormat from the record.
HRESULT FillVideoSetting(const SequenceRecord& record, IUnknown** out);

struct VideoFrameRecord : FrameRecord {
  uint32_t TopField = 0, BottomField = 0;
  int32_t PictureStructure = 3;
  int32_t PacketOffset = 0;
  int64_t SequenceLength = 0;
  int64_t PictureOffset = 0;
  bool HasSequence = false, HasGop = false;
  uint32_t DtsPresent = 0;
  int64_t Dts = 0;
  int64_t Duration = 0;
  double ExactDuration = 0;  // the same before truncation to whole ticks
  int32_t TemporalReference = 0;
  int32_t PictureType = 0;
  bool RepeatFirstField = false;
  bool Assigned = false;
};

class CBitStreamVideoPullDown final : public CBitStreamFrameParser {
 public:
  explicit CBitStreamVideoPullDown(int32_t kind = kKindVideo) : CBitStreamFrameParser(kind, true) {}

  void Clear() override;
  HRESULT DetectFormat() override;
  int PrepareFrame() override;
  int Flush() override;
  HRESULT TakeFrame(IUnknown** out) override;
  void ResetPending() override;

  const SequenceRecord* sequence() const { return sequence_.get(); }
  int32_t search_state() const { return searchState_; }
  void set_search_state(int32_t s) { searchState_ = s; }
  void set_auto_correct(bool on) { autoCorrect_ = on; }
  size_t queued() const { return queue_.size(); }

  // Longest queue of cut pictures before the smallest waiting one is given its time anyway.
  static constexpr size_t kMaxQueue = 64;

 private:
  struct Stamp {
    uint32_t present = 0;
    int64_t pts = 0;
  };
  // The cutting stage: the next picture into finished_, 1 when the data ran out.
  int Cut();
  // The sequence record from the frame's start up to end (its group or picture header).
  void TakeSequence(VideoFrameRecord* f, int64_t end);
  int CutFlush();
  // 0: the frame is finished; 2: it was dropped by the search.
  int FinishFrame(VideoFrameRecord* frame);
  Stamp StampAt(int64_t position, int32_t* offset);

  void Assign(VideoFrameRecord* frame);
  VideoFrameRecord* FindMin();
  void Enqueue();

  std::unique_ptr<VideoFrameRecord> inProgress_;
  Stamp sequencePts_, gopPts_;
  int32_t trOffset_ = 0;
  int32_t skipCount_ = 0;
  std::unique_ptr<SequenceRecord> sequence_;
  int32_t searchState_ = 0;
  bool autoCorrect_ = false;
  bool clockValid_ = false;
  std::vector<std::unique_ptr<VideoFrameRecord>> queue_;
  int64_t clock_ = 0;
  double clockFraction_ = 0;  // the clock's part below a tick, in [0, 1)
  int32_t nextTr_ = 0;
};

}  // namespace packetyard
