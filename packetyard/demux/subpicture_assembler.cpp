// The sub-picture unit assembler.
#include "demux/subpicture_assembler.h"

namespace packetyard {

// Returns 0 with a whole unit in finished_, or 1 once the held packets are used up. A unit still
// short then stays in inProgress_ with state_ at 1, so the next call goes on with it. With state_
// at 0, packets without a PTS are dropped.
int CBitStreamSP::PrepareFrame() {
  if (state_ == 0) {
    inProgress_.reset();
    finished_.reset();
  }
  for (;;) {
    if (held_.empty()) return 1;
    PesRecord& packet = held_.front();
    // The unit's bytes follow the sub-stream number.
    const int64_t from = static_cast<int64_t>(packet.PayloadOffset) + 1;
    if (packet.PtsPresent) {
      inProgress_.reset();
      // The size is peeked, not read, and copying starts at the same offset, so the two size bytes
      // stay part of the unit and count towards it.
      uint16_t size = 0;
      if (!packet.Data || packet.Data->Seek(0, from) || packet.Data->PeekUInt16(&size)) {
        // A packet too short for the unit size starts nothing.
        held_.pop_front();
        state_ = 0;
        continue;
      }
      auto unit = std::make_unique<FrameRecord>();
      unit->Data = MakeRef<CBitStream>(nullptr);
      if (!unit->Data) return 1;
      unit->PtsPresent = 1;
      unit->Pts = packet.Pts;
      unit->Time = packet.Pts;
      unitSize_ = size;
      inProgress_ = std::move(unit);
      state_ = 1;
    }
    if (state_ == 1 && inProgress_) {
      CStreamStorage* store = inProgress_->Data->GetStorage();
      if (packet.Data && from < static_cast<int64_t>(packet.Size))
        store->AddStorageRange(packet.Data->GetStorage(), from, packet.Size - from);
      // With a unit size of 3000, payloads of 2000 and 1000 bytes finish the unit at the second
      // packet. Bytes past the size in that last packet are kept, as Size is the stored length.
      if (store->size() >= unitSize_) {
        inProgress_->Size = static_cast<uint32_t>(store->size());
        finished_ = std::move(inProgress_);
        state_ = 0;
        held_.pop_front();
        return 0;
      }
    }
    held_.pop_front();
  }
}

HRESULT CBitStreamSP::TakeFrame(IUnknown** out) {
  *out = nullptr;
  if (!finished_) return S_OK;
  qxcom::ComPtr<IQXMediaData> sample;
  if (FAILED(CreateObject(CLSID_CQXMediaData, &sample)) || !sample) return QX_E_CANNOT_CREATE_OBJECT;
  HRESULT hr = sample->AllocateBuffer(static_cast<LONG>(finished_->Size));
  BYTE* buffer = nullptr;
  if (SUCCEEDED(hr)) hr = sample->get_Buffer(&buffer);
  if (SUCCEEDED(hr) && !buffer && finished_->Size) hr = E_OUTOFMEMORY;
  // PTS ticks run at 90 kHz and the sample takes milliseconds: 180000 becomes 2000.0.
  if (SUCCEEDED(hr) && finished_->PtsPresent) hr = sample->put_TimeStamp(static_cast<double>(finished_->Pts) / 90.0);
  if (FAILED(hr)) return hr;
  if (!finished_->CopyTo(buffer)) return E_FAIL;
  MarkDiscontinuity(sample.get());
  *out = sample.Detach();
  return S_OK;
}

}  // namespace packetyard
