#pragma once
// The elementary-stream demultiplexer: cuts an MPEG-1/2 video elementary stream, pushed in
// pieces of any size, into one compressed frame per picture with FFmpeg's MPEG video parser.
// It has one stream, StreamID 0 (video).
#include <deque>
#include <mutex>
#include <vector>

#include "frames.h"
#include "media/ff.h"
#include "qx/family_codecs.h"
#include "qxcom/object.h"

namespace family {

class CQXVideoESDemuxer : public qxcom::ComClass<CQXVideoESDemuxer, qxcom::Dual<IQXDemuxerTemplate>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoESDemuxer;
  static constexpr const char16_t* kName = u"CQXVideoESDemuxer";
  static constexpr USHORT kStreamID = 0;

  CQXVideoESDemuxer();
  ~CQXVideoESDemuxer() override;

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

 private:
  bool ResetParser();
  void Parse(const uint8_t* data, int size);
  void ClearData();

  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  AVCodecParserContext* parser_ = nullptr;
  CodecPtr context_;  // what the parser learns of the stream
  std::deque<std::vector<uint8_t>> frames_;
  bool present_ = false;
  bool enabled_ = true;
  bool ended_ = false;
  bool discontinuity_ = true;
  SampleMaker maker_;
};

}  // namespace family
