#pragma once
// CQXPSMuxer and CQXDVDMuxer: the COM front of the multiplexer engine. Every method holds the
// object's mutex for its whole run. The DVD multiplexer adds cells, the VOBU records of each
// cell, the highlight information of the navigation packs and the completion of every VOBU's
// navigation pack before it is written.
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "mux/muxer.h"
#include "qx/packetyard.h"
#include "qxcom/object.h"

namespace packetyard {

template <class Derived, class I>
class CQXPSMuxerImpl : public qxcom::ComClass<Derived, qxcom::Dual<I>> {
 public:
  CQXPSMuxerImpl() : engine_(2) {}

  // IQXMuxerTemplate
  HRESULT Reset(LONG preset) override;
  HRESULT ReceiveData(LONG mode, IUnknown** data) override;
  HRESULT SendData(USHORT id, IUnknown* data) override;
  HRESULT get_StreamsCount(LONG* value) override;
  HRESULT GetStreamID(LONG index, USHORT* id) override;
  HRESULT AddStream(USHORT id, LONG extType) override;
  HRESULT RemoveStreamByIndex(LONG index) override;
  HRESULT RemoveStreamByID(USHORT id) override;
  HRESULT RemoveAllStreams() override;
  HRESULT get_StreamEnabled(USHORT id, VARIANT_BOOL* value) override;
  HRESULT put_StreamEnabled(USHORT id, VARIANT_BOOL value) override;
  HRESULT get_StreamNoData(USHORT id, VARIANT_BOOL* value) override;
  // IQXPSMuxer
  HRESULT get_PSTDBufferScale(USHORT id, LONG* value) override;
  HRESULT put_PSTDBufferScale(USHORT id, LONG value) override;
  HRESULT get_PSTDBufferSize(USHORT id, LONG* value) override;
  HRESULT put_PSTDBufferSize(USHORT id, LONG value) override;
  HRESULT get_AlignMode(USHORT id, LONG* value) override;
  HRESULT put_AlignMode(USHORT id, LONG value) override;
  HRESULT get_TimestampsMode(USHORT id, LONG* value) override;
  HRESULT put_TimestampsMode(USHORT id, LONG value) override;
  HRESULT get_SectorSize(LONG* value) override;
  HRESULT put_SectorSize(LONG value) override;
  HRESULT get_PaddingSize(LONG* value) override;
  HRESULT put_PaddingSize(LONG value) override;
  HRESULT get_VideoDelay(LONG* value) override;
  HRESULT put_VideoDelay(LONG value) override;
  HRESULT get_AudioDelay(LONG* value) override;
  HRESULT put_AudioDelay(LONG value) override;
  HRESULT get_PrivateDelay(LONG* value) override;
  HRESULT put_PrivateDelay(LONG value) override;
  HRESULT get_SectorsDelay(LONG* value) override;
  HRESULT put_SectorsDelay(LONG value) override;
  HRESULT get_InsertSysPacket(VARIANT_BOOL* value) override;
  HRESULT put_InsertSysPacket(VARIANT_BOOL value) override;
  HRESULT get_Original(VARIANT_BOOL* value) override;
  HRESULT put_Original(VARIANT_BOOL value) override;
  HRESULT get_InsertEndPaket(VARIANT_BOOL* value) override;
  HRESULT put_InsertEndPaket(VARIANT_BOOL value) override;
  HRESULT get_MuxRate(LONG* value) override;
  HRESULT put_MuxRate(LONG value) override;

 protected:
  virtual void DoReset(LONG preset) { engine_.Reset(preset); }
  virtual HRESULT DoReceive(LONG mode, IUnknown** data);
  virtual HRESULT DoSend(USHORT id, IUnknown* data) { return engine_.SendData(id, data); }

  std::recursive_mutex mutex_;
  CMuxer engine_;
};

class CQXPSMuxer final : public CQXPSMuxerImpl<CQXPSMuxer, IQXPSMuxer> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXPSMuxer;
  static constexpr const char16_t* kName = u"CQXPSMuxer";
};

// One VOBU as written: start time (90 kHz), first sector, sectors and frames.
struct CDVDVobuInfo {
  int64_t StartPTM = 0;
  uint32_t StartSector = 0;
  uint32_t SectorsCount = 0;
  uint32_t FramesCount = 0;
};

struct CDVDCell {
  uint16_t VOBNumber = 0;
  uint8_t CellNumber = 0;
  std::vector<CDVDVobuInfo> Vobus;
};

class CQXDVDMuxer final : public CQXPSMuxerImpl<CQXDVDMuxer, IQXDVDMuxer> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDMuxer;
  static constexpr const char16_t* kName = u"CQXDVDMuxer";
  CQXDVDMuxer();
  ~CQXDVDMuxer() override;

  HRESULT get_VOBID(LONG* value) override;
  HRESULT put_VOBID(LONG value) override;
  HRESULT get_CELLID(LONG* value) override;
  HRESULT put_CELLID(LONG value) override;
  HRESULT get_CurrentSector(LONG* value) override;
  HRESULT put_CurrentSector(LONG value) override;
  HRESULT get_AnalogProtectionSystem(LONG* value) override;
  HRESULT put_AnalogProtectionSystem(LONG value) override;
  HRESULT get_UserOperationMask(LONG* value) override;
  HRESULT put_UserOperationMask(LONG value) override;
  HRESULT CellAdd(LONG vobId, LONG cellId) override;
  HRESULT FinalizeCell(VARIANT_BOOL discontinuity, VARIANT_BOOL* finalized) override;
  HRESULT get_CELLsCount(LONG* value) override;
  HRESULT get_VOBUsCount(LONG cell, LONG* value) override;
  HRESULT get_VOBUStartPTM(LONG cell, LONG vobu, LONGLONG* value) override;
  HRESULT get_VOBUStartSector(LONG cell, LONG vobu, LONG* value) override;
  HRESULT get_VOBUSectorsCount(LONG cell, LONG vobu, LONG* value) override;
  HRESULT get_VOBUFramesCount(LONG cell, LONG vobu, LONG* value) override;

 protected:
  void DoReset(LONG preset) override;
  HRESULT DoReceive(LONG mode, IUnknown** data) override;
  HRESULT DoSend(USHORT id, IUnknown* data) override;

 private:
  void CompleteVOBUs(LONG mode);
  void MakeCurrent(std::unique_ptr<CDVDCell> cell);
  // The end of the cell under way: a new chain of VOBU links, the highlight given anew, the
  // pending cell current (and at the end of the data the frame count back to 0).
  void EndCell(bool endOfData);
  // Passes the held pictures, oldest first, to their streams.
  void SendHeld();
  // Whether the cell end waits for an audio stream that has no packet queued yet.
  bool WaitForAudio() const;
  const CDVDVobuInfo* Vobu(LONG cell, LONG vobu) const;
  // Unlinked first, then released.
  void ReleaseHeld() {
    auto held = std::move(held_);
    held_.clear();
  }

  std::vector<std::unique_ptr<CDVDCell>> cells_;
  CDVDCell* current_ = nullptr;
  std::unique_ptr<CDVDCell> pending_;
  std::deque<std::pair<USHORT, qxcom::ComPtr<IUnknown>>> held_;  // stream, picture
  bool finishing_ = false;
  bool videoHeld_ = false;
  qxcom::ComPtr<IQXDVDHighlightPacket> highlight_;
  bool highlightChanged_ = true;
  std::array<uint8_t, 986> savedPci_{};
};

}  // namespace packetyard
