#pragma once
// CQuickTimeFile3, the one class of the Moviedock library: QuickTime, MP4, 3GP, 3G2 and F4V
// files behind the family's video-file interface, with the container brand (IQuickTimeFile3)
// and subtitle rendering per text track (IVideoFileSubPictureSettings).
//
// One recursive lock serialises the IQuickTimeFile3 slots but FileType; the subtitle settings
// and FileType take none. Writing goes through the movie writer (writer/movie_writer.h).
#include <memory>
#include <mutex>
#include <vector>

#include "qx/moviedock.h"
#include "qxcom/events.h"
#include "qxcom/object.h"
#include "reader/movie.h"
#include "writer/movie_writer.h"

namespace moviedock {

class CQuickTimeFile3 : public qxcom::ComClass<CQuickTimeFile3, qxcom::Dual<IQuickTimeFile3>,
                                               qxcom::Dual<IVideoFileSubPictureSettings>, IConnectionPointContainer>,
                        public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQuickTimeFile3;
  static constexpr const char16_t* kName = u"CQuickTimeFile3";

  CQuickTimeFile3();
  ~CQuickTimeFile3() override;

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }

  // IQXVideoFileTemplate
  HRESULT get_Status(LONG* value) override;
  HRESULT OpenFile(BSTR fileName) override;
  HRESULT CreateVideoFile(BSTR fileName) override;
  HRESULT CloseFile() override;
  HRESULT SetAddParam(BSTR name, VARIANT value) override;
  HRESULT GetAddParam(BSTR name, VARIANT* value) override;
  HRESULT ReadVideo(IUnknown** pVideo) override;
  HRESULT ReadAudio(double Duration, IUnknown** pAudio) override;
  HRESULT ReadAudioSamples(LONG nSamples, IUnknown** pAudio) override;
  HRESULT ReadData(IUnknown** pData) override;
  HRESULT WriteVideo(IUnknown* pVideo) override;
  HRESULT WriteAudio(IUnknown* pAudio) override;
  HRESULT WriteData(IUnknown* pData) override;
  HRESULT get_SeekEnabled(VARIANT_BOOL* value) override;
  HRESULT get_SeekMode(LONG* value) override;
  HRESULT put_SeekMode(LONG value) override;
  HRESULT Seek(double nVal) override;
  HRESULT SkipVideo(double nVal) override;
  HRESULT SkipAudio(double nVal) override;
  HRESULT SkipData(double nVal) override;
  HRESULT get_CompressedVideo(VARIANT_BOOL* value) override;
  HRESULT put_CompressedVideo(VARIANT_BOOL value) override;
  HRESULT get_CompressedAudio(VARIANT_BOOL* value) override;
  HRESULT put_CompressedAudio(VARIANT_BOOL value) override;
  HRESULT get_CompressedData(VARIANT_BOOL* value) override;
  HRESULT put_CompressedData(VARIANT_BOOL value) override;
  HRESULT get_videoFormat(IUnknown** value) override;
  HRESULT put_videoFormat(IUnknown* value) override;
  HRESULT get_audioFormat(IUnknown** value) override;
  HRESULT put_audioFormat(IUnknown* value) override;
  HRESULT get_dataFormat(IUnknown** value) override;
  HRESULT put_dataFormat(IUnknown* value) override;
  HRESULT get_videoCurrentTime(double* value) override;
  HRESULT get_audioCurrentTime(double* value) override;
  HRESULT get_dataCurrentTime(double* value) override;
  HRESULT get_videoDuration(double* value) override;
  HRESULT get_audioDuration(double* value) override;
  HRESULT get_dataDuration(double* value) override;
  HRESULT get_videoTracksCount(LONG* value) override;
  HRESULT put_videoTracksCount(LONG value) override;
  HRESULT get_audioTracksCount(LONG* value) override;
  HRESULT put_audioTracksCount(LONG value) override;
  HRESULT get_dataTracksCount(LONG* value) override;
  HRESULT put_dataTracksCount(LONG value) override;
  HRESULT get_videoTrackNumber(LONG* value) override;
  HRESULT put_videoTrackNumber(LONG value) override;
  HRESULT get_audioTrackNumber(LONG* value) override;
  HRESULT put_audioTrackNumber(LONG value) override;
  HRESULT get_dataTrackNumber(LONG* value) override;
  HRESULT put_dataTrackNumber(LONG value) override;
  HRESULT get_availableVideoFormatsCount(LONG* value) override;
  HRESULT get_availableVideoFormat(LONG Index, IUnknown** value) override;
  HRESULT get_availableAudioFormatsCount(LONG* value) override;
  HRESULT get_availableAudioFormat(LONG Index, IUnknown** value) override;
  HRESULT get_availableDataFormatsCount(LONG* value) override;
  HRESULT get_availableDataFormat(LONG Index, IUnknown** value) override;
  HRESULT get_VideoFrameTrasformFilter(IUnknown** value) override;
  HRESULT get_ExtraData(IUnknown** value) override;
  HRESULT put_ExtraData(IUnknown* value) override;
  HRESULT get_ExtraDataEnabled(VARIANT_BOOL* value) override;
  HRESULT put_ExtraDataEnabled(VARIANT_BOOL value) override;
  // IQuickTimeFile3
  HRESULT get_FileType(LONG* value) override;
  HRESULT put_FileType(LONG value) override;

  // IVideoFileSubPictureSettings
  HRESULT get_subpictureTop(LONG TrackIndex, VARIANT_BOOL* value) override;
  HRESULT put_subpictureTop(LONG TrackIndex, VARIANT_BOOL value) override;
  HRESULT get_textColor(LONG TrackIndex, ULONG* value) override;
  HRESULT put_textColor(LONG TrackIndex, ULONG value) override;
  HRESULT get_textAlpha(LONG TrackIndex, LONG* value) override;
  HRESULT put_textAlpha(LONG TrackIndex, LONG value) override;
  HRESULT get_fontName(LONG TrackIndex, BSTR* value) override;
  HRESULT put_fontName(LONG TrackIndex, BSTR value) override;
  HRESULT get_fontSize(LONG TrackIndex, double* value) override;
  HRESULT put_fontSize(LONG TrackIndex, double value) override;
  HRESULT get_fontBold(LONG TrackIndex, VARIANT_BOOL* value) override;
  HRESULT put_fontBold(LONG TrackIndex, VARIANT_BOOL value) override;
  HRESULT get_fontItalic(LONG TrackIndex, VARIANT_BOOL* value) override;
  HRESULT put_fontItalic(LONG TrackIndex, VARIANT_BOOL value) override;
  HRESULT get_fontUnderline(LONG TrackIndex, VARIANT_BOOL* value) override;
  HRESULT put_fontUnderline(LONG TrackIndex, VARIANT_BOOL value) override;
  HRESULT get_fontStrikeout(LONG TrackIndex, VARIANT_BOOL* value) override;
  HRESULT put_fontStrikeout(LONG TrackIndex, VARIANT_BOOL value) override;

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  bool Reading() const { return movie_ != nullptr; }
  // The entry of the video index space, the audio and the text track selected; null when missing.
  QTReader::IQTTrack* VideoEntry(LONG index) const;
  QTReader::IQTTrack* SelectedVideo() const { return VideoEntry(videoTrackNumber_); }
  QTReader::IQTTrack* SelectedAudio() const;
  QTReader::IQTTrack* SelectedText() const;
  LONG VideoIndexSpace() const;
  QTReader::CQTTextTrack* TextTrack(LONG index) const;
  void RebuildAvailableFormats();
  bool Writing() const { return writer_.IsOpen(); }
  // Whether every video track that will be encoded has a format the video codec accepts.
  bool CheckVideoEncoders();
  // Ends writing: finishes the movie when one is open; false when it could not be written.
  bool FinishWriting();

  std::recursive_mutex lock_;
  // Format puts under way on this thread: the format's own calls may re-enter this object, and
  // while a track takes its format the writer's tracks must stay (CloseFile and OpenFile refuse).
  int formatPuts_ = 0;
  qxcom::EventSource events_{this, DIID__IQuickTimeFile3Events};
  qxcom::EventSource propertyEvents_{this, IID_IPropertyNotifySink};
  LONG seekMode_ = 0;
  std::unique_ptr<QTReader::CQTMovie> movie_;
  QTWriter::CQTMovieWriter writer_;
  LONG videoTrackNumber_ = -1;
  LONG audioTrackNumber_ = -1;
  LONG dataTrackNumber_ = -1;
  bool drawSubtitles_ = true;
  bool editListEnabled_ = true;
  LONG fileType_ = QX_MOVIE_DEFAULT;
  std::vector<ULONG> availableVideo_;
  std::vector<LONG> availableAudio_;
};

}  // namespace moviedock
