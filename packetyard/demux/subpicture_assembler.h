#pragma once
// The DVD sub-picture unit assembler: the payloads of consecutive packets, from a packet with a
// PTS until the unit's own 16-bit size is reached, handed out as the raw unit in a CQXMediaData.
#include "demux/assembler.h"

namespace packetyard {

class CBitStreamSP final : public CBitStreamFrameParser {
 public:
  CBitStreamSP() : CBitStreamFrameParser(kKindSubpicture, false) {}
  int PrepareFrame() override;
  int Flush() override { return 1; }  // an incomplete unit at the end is never delivered
  HRESULT TakeFrame(IUnknown** out) override;

 private:
  std::unique_ptr<FrameRecord> inProgress_;
  uint16_t unitSize_ = 0;
};

}  // namespace packetyard
