#pragma once
// CVideoFile3: the source-file reader. It opens one media file or DVD title set, describes it
// with Formatdesk format objects and hands out its pictures and sound as Framekit samples; while
// no file is open it lists the output formats of a file type.
#include <memory>
#include <mutex>

#include "frames.h"
#include "media/source.h"
#include "qx/family.h"
#include "qxcom/object.h"

namespace family {

class CVideoFile3 : public qxcom::ComClass<CVideoFile3, qxcom::Dual<IVideoFile3>, IConnectionPointContainer>,
                    public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_CVideoFile3;
  static constexpr const char16_t* kName = u"CVideoFile3";

  CVideoFile3();
  ~CVideoFile3() override;

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }

  HRESULT get_Status(LONG* value) override;
  HRESULT OpenFile(BSTR FileName) override;
  HRESULT CloseFile() override;
  HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) override;
  HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) override;
  HRESULT ReadVideo(IUnknown** pVideo) override;
  HRESULT ReadAudio(double Duration, IUnknown** pAudio) override;
  HRESULT ReadAudioSamples(LONG nSamples, IUnknown** pAudio) override;
  HRESULT get_SeekEnabled(VARIANT_BOOL* value) override;
  HRESULT get_SeekMode(LONG* value) override;
  HRESULT put_SeekMode(LONG value) override;
  HRESULT Seek(double nVal) override;
  HRESULT SkipVideo(double nVal) override;
  HRESULT SkipAudio(double nVal) override;
  HRESULT get_videoFormat(IUnknown** value) override;
  HRESULT get_audioFormat(IUnknown** value) override;
  HRESULT get_videoCurrentTime(double* value) override;
  HRESULT get_audioCurrentTime(double* value) override;
  HRESULT get_videoDuration(double* value) override;
  HRESULT get_audioDuration(double* value) override;
  HRESULT get_videoTracksCount(LONG* value) override;
  HRESULT get_audioTracksCount(LONG* value) override;
  HRESULT get_videoTrackNumber(LONG* value) override;
  HRESULT put_videoTrackNumber(LONG value) override;
  HRESULT get_audioTrackNumber(LONG* value) override;
  HRESULT put_audioTrackNumber(LONG value) override;
  HRESULT get_availableVideoFormatsCount(LONG* value) override;
  HRESULT get_availableVideoFormat(LONG Index, IUnknown** value) override;
  HRESULT get_availableAudioFormatsCount(LONG* value) override;
  HRESULT get_availableAudioFormat(LONG Index, IUnknown** value) override;
  HRESULT get_VideoFileType(LONG* value) override;
  HRESULT put_VideoFileType(LONG value) override;
  HRESULT GetInternalInterface(IUnknown** value) override;
  HRESULT GetFileType(BSTR FileName, LONG* FileType) override;

  // For the DVD inner reader.
  LONG DvdRegionMask();
  LONG DvdLanguageCode();
  // The open title set; false while no DVD is open.
  bool DvdTitleSetOf(DvdTitleSet* set);

 private:
  void CloseLocked();
  int VideoStream() const;  // stream index, -1 without video
  int AudioStream() const;
  bool OpenVideoDecoder();
  bool OpenAudioReader();
  // Moves the sound reader to `position` (a seek, else a new reader from the start); false
  // when the source cannot be opened again.
  bool PlaceAudioReader(double position);
  // Decodes the next picture at or after the seek target; false at the end.
  bool NextPicture(AVFrame* frame);
  // Fills the sound queue to `samples` sample frames (fewer at the end).
  void FillAudio(int samples);
  void ResetAudio(double position);
  double FrameDurationMs() const;

  std::recursive_mutex lock_;
  qxcom::EventSource events_{this, DIID__IVideoFile3Events};
  LONG listType_ = QX_FILE_FLASH_VIDEO;  // the type whose output formats are listed
  LONG seekMode_ = 0;
  std::string path_;
  std::unique_ptr<MediaSource> video_, audio_;
  int videoTrack_ = -1, audioTrack_ = -1;
  SampleMaker frames_, sounds_;

  Decoder videoDecoder_;
  PictureAdapter adapter_;
  PacketPtr packet_ = NewPacket();
  double videoTarget_ = -1;  // drop pictures that end before this time
  double videoPos_ = 0;
  bool videoFlushed_ = false, videoEnd_ = false;

  Decoder audioDecoder_;
  SwrPtr swr_;
  FifoPtr fifo_;
  int rate_ = 0, channels_ = 0;
  double audioTarget_ = -1;
  double audioPos_ = 0;
  bool audioFlushed_ = false, audioEnd_ = false;
  bool audioBroken_ = false;
};

}  // namespace family
