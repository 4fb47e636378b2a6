#pragma once
// CQXPSDemuxer: splits an MPEG-1/2 program stream or DVD-Video VOB data into its elementary
// streams. Bytes pushed in through SendData go to one byte store; the program-stream parser cuts
// whole packs from it and hands each PES packet to the assembler of its stream; ReceiveData gives
// one finished unit per call. One mutex serialises every method.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "demux/assembler.h"
#include "demux/parse_ps.h"
#include "qx/packetyard.h"
#include "qxcom/object.h"

namespace packetyard {

class CQXPSDemuxer : public qxcom::ComClass<CQXPSDemuxer, qxcom::Dual<IQXPSDemuxer>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXPSDemuxer;
  static constexpr const char16_t* kName = u"CQXPSDemuxer";
  ~CQXPSDemuxer() override;

  HRESULT Restart() override;
  HRESULT Clear() override;
  HRESULT ClearStream(USHORT StreamID) override;
  HRESULT SendData(IUnknown* pData, LONG* pNewStreamsCount) override;
  HRESULT ReceiveData(USHORT StreamID, IUnknown** pData) override;
  HRESULT get_StreamsCount(LONG* pStreamsCount) override;
  HRESULT StreamIDGetAt(LONG Index, USHORT* pStreamID) override;
  HRESULT StreamPresent(USHORT StreamID, VARIANT_BOOL* pPresent) override;
  HRESULT StreamMediaTypeByID(USHORT StreamID, LONG* pMediaType) override;
  HRESULT StreamSettingByID(USHORT StreamID, IUnknown** pSetting) override;
  HRESULT get_StreamEnabled(USHORT StreamID, VARIANT_BOOL* pVal) override;
  HRESULT put_StreamEnabled(USHORT StreamID, VARIANT_BOOL value) override;
  HRESULT get_SearchState(LONG* pVal) override;
  HRESULT put_SearchState(LONG value) override;
  HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoCorrect(VARIANT_BOOL value) override;
  HRESULT ReceiveAudio(USHORT StreamID, double Duration, IUnknown** pData) override;
  HRESULT get_SystemTime(double* pData) override;

  // Pushes bytes as SendData does with a sample holding them (null with size 0: end of data).
  HRESULT PushBytes(const uint8_t* data, size_t size, bool end, LONG* newStreams);

 protected:
  HRESULT FinalConstruct() override;

 private:
  CBitStreamFrameParser* Find(USHORT id);
  CBitStreamFrameParser* Create(USHORT id);
  // PushBytes with the object's mutex held.
  HRESULT Push(const uint8_t* data, size_t size, bool end, LONG* newStreams);
  void ParseStored(LONG* newStreams);
  void ClearAll();

  // Held by every method. Recursive: an object handed in or out (a sample, a stream's data) may
  // call back into the demultiplexer from its QueryInterface or its final Release.
  std::recursive_mutex mutex_;
  std::vector<std::pair<USHORT, std::unique_ptr<CBitStreamFrameParser>>> streams_;
  bool endOfData_ = false;
  Ref<CStreamStorage> store_;
  Ref<CParsePS> parser_;
  int64_t systemClock_ = 0;
  LONG searchState_ = 0;
  VARIANT_BOOL autoCorrect_ = VARIANT_FALSE;
};

}  // namespace packetyard
