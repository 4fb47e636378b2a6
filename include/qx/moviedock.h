#pragma once
// Moviedock: the QuickTime movie file library. CQuickTimeFile3 reads (and later writes)
// QuickTime, MP4, 3GP, 3G2 and F4V files behind the family's video-file interface.
// Times are milliseconds everywhere.
#include "qx/codes.h"
#include "qxcom/com.h"

inline constexpr GUID LIBID_Moviedock = qxcom::MakeGuid("{3C2D7E51-8A44-4F0B-9D6E-5B1A7C90E412}");
inline constexpr GUID APPID_Moviedock = qxcom::MakeGuid("{3C2D7E52-8A44-4F0B-9D6E-5B1A7C90E412}");
inline constexpr CLSID CLSID_CQuickTimeFile3 = qxcom::MakeGuid("{6E0F5D21-34B7-4C8A-A1D9-2F7B3E64C805}");

// Brand codes of IQuickTimeFile3::FileType: the container brand used for writing, or the brand
// of the opened file (the major brand of its 'ftyp').
enum QXMovieFileType : LONG {
  QX_MOVIE_DEFAULT = 11,  // no 'ftyp', or a brand not listed
  QX_MOVIE_QT = 12,       // 'qt  ', reported by reading only
  QX_MOVIE_3GP4 = 21,
  QX_MOVIE_3GP5 = 22,
  QX_MOVIE_3GPA = 23,
  QX_MOVIE_3G2A = 24,
  QX_MOVIE_MMP4 = 25,
  QX_MOVIE_3GP6 = 26,  // reported by reading only
  QX_MOVIE_3GP7 = 27,  // reported by reading only
  QX_MOVIE_MP41 = 31,  // 'mp41' and 'isom'
  QX_MOVIE_MP42 = 32,
  QX_MOVIE_MSNV = 41,
  QX_MOVIE_M4V = 51,
  QX_MOVIE_M4A = 52,
  QX_MOVIE_F4V = 53,  // written only
};

// Values of IQXVideoFileTemplate::Status.
enum QXMovieStatus : LONG { QX_MOVIE_IDLE = 0, QX_MOVIE_READING = 1, QX_MOVIE_WRITING = 2 };

// Values of SeekMode.
enum QXSeekMode : LONG { QX_SEEK_EXACT = 0, QX_SEEK_PREVIOUS_KEY = 1, QX_SEEK_NEXT_KEY = 2 };

// The family's video-file interface: open or create a file, read and write video, audio and
// data samples, seek and skip, formats, times, durations, track counts and numbers.
// Video frames come out as Framekit compressed or uncompressed frames, sound as Framekit audio
// samples, formats as Formatdesk objects; each with one reference the caller releases.
QX_INTERFACE(IQXVideoFileTemplate, IDispatch, "5B2E9C40-71D3-4E6A-8F15-C4A09B3D2E71");
struct IQXVideoFileTemplate : IDispatch {
  virtual HRESULT get_Status(LONG* value) = 0;
  virtual HRESULT OpenFile(BSTR fileName) = 0;
  virtual HRESULT CreateVideoFile(BSTR fileName) = 0;
  virtual HRESULT CloseFile() = 0;
  virtual HRESULT SetAddParam(BSTR name, VARIANT value) = 0;
  virtual HRESULT GetAddParam(BSTR name, VARIANT* value) = 0;
  virtual HRESULT ReadVideo(IUnknown** pVideo) = 0;
  virtual HRESULT ReadAudio(double Duration, IUnknown** pAudio) = 0;
  virtual HRESULT ReadAudioSamples(LONG nSamples, IUnknown** pAudio) = 0;
  virtual HRESULT ReadData(IUnknown** pData) = 0;
  virtual HRESULT WriteVideo(IUnknown* pVideo) = 0;
  virtual HRESULT WriteAudio(IUnknown* pAudio) = 0;
  virtual HRESULT WriteData(IUnknown* pData) = 0;
  virtual HRESULT get_SeekEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_SeekMode(LONG* value) = 0;
  virtual HRESULT put_SeekMode(LONG value) = 0;
  virtual HRESULT Seek(double nVal) = 0;
  virtual HRESULT SkipVideo(double nVal) = 0;
  virtual HRESULT SkipAudio(double nVal) = 0;
  virtual HRESULT SkipData(double nVal) = 0;
  virtual HRESULT get_CompressedVideo(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CompressedVideo(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CompressedAudio(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CompressedAudio(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CompressedData(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CompressedData(VARIANT_BOOL value) = 0;
  virtual HRESULT get_videoFormat(IUnknown** value) = 0;
  virtual HRESULT put_videoFormat(IUnknown* value) = 0;
  virtual HRESULT get_audioFormat(IUnknown** value) = 0;
  virtual HRESULT put_audioFormat(IUnknown* value) = 0;
  virtual HRESULT get_dataFormat(IUnknown** value) = 0;
  virtual HRESULT put_dataFormat(IUnknown* value) = 0;
  virtual HRESULT get_videoCurrentTime(double* value) = 0;
  virtual HRESULT get_audioCurrentTime(double* value) = 0;
  virtual HRESULT get_dataCurrentTime(double* value) = 0;
  virtual HRESULT get_videoDuration(double* value) = 0;
  virtual HRESULT get_audioDuration(double* value) = 0;
  virtual HRESULT get_dataDuration(double* value) = 0;
  virtual HRESULT get_videoTracksCount(LONG* value) = 0;
  virtual HRESULT put_videoTracksCount(LONG value) = 0;
  virtual HRESULT get_audioTracksCount(LONG* value) = 0;
  virtual HRESULT put_audioTracksCount(LONG value) = 0;
  virtual HRESULT get_dataTracksCount(LONG* value) = 0;
  virtual HRESULT put_dataTracksCount(LONG value) = 0;
  virtual HRESULT get_videoTrackNumber(LONG* value) = 0;
  virtual HRESULT put_videoTrackNumber(LONG value) = 0;
  virtual HRESULT get_audioTrackNumber(LONG* value) = 0;
  virtual HRESULT put_audioTrackNumber(LONG value) = 0;
  virtual HRESULT get_dataTrackNumber(LONG* value) = 0;
  virtual HRESULT put_dataTrackNumber(LONG value) = 0;
  virtual HRESULT get_availableVideoFormatsCount(LONG* value) = 0;
  virtual HRESULT get_availableVideoFormat(LONG Index, IUnknown** value) = 0;
  virtual HRESULT get_availableAudioFormatsCount(LONG* value) = 0;
  virtual HRESULT get_availableAudioFormat(LONG Index, IUnknown** value) = 0;
  virtual HRESULT get_availableDataFormatsCount(LONG* value) = 0;
  virtual HRESULT get_availableDataFormat(LONG Index, IUnknown** value) = 0;
  virtual HRESULT get_VideoFrameTrasformFilter(IUnknown** value) = 0;
  virtual HRESULT get_ExtraData(IUnknown** value) = 0;
  virtual HRESULT put_ExtraData(IUnknown* value) = 0;
  virtual HRESULT get_ExtraDataEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ExtraDataEnabled(VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IQXVideoFileTemplate,
                  QX_GET(Status, 0x493e1),
                  QX_METHOD(OpenFile, 0x493e2, u"fileName"),
                  QX_METHOD(CreateVideoFile, 0x493e3, u"fileName"),
                  QX_METHOD(CloseFile, 0x493e4),
                  QX_METHOD(SetAddParam, 0x493e5, u"name", u"value"),
                  QX_METHOD(GetAddParam, 0x493e6, u"name", u"value"),
                  QX_METHOD(ReadVideo, 0x493e7, u"pVideo"),
                  QX_METHOD(ReadAudio, 0x493e8, u"Duration", u"pAudio"),
                  QX_METHOD(ReadAudioSamples, 0x493e9, u"nSamples", u"pAudio"),
                  QX_METHOD(ReadData, 0x493ea, u"pData"),
                  QX_METHOD(WriteVideo, 0x493eb, u"pVideo"),
                  QX_METHOD(WriteAudio, 0x493ec, u"pAudio"),
                  QX_METHOD(WriteData, 0x493ed, u"pData"),
                  QX_GET(SeekEnabled, 0x493ee),
                  QX_PROP(SeekMode, 0x493ef, u"value"),
                  QX_METHOD(Seek, 0x493f0, u"nVal"),
                  QX_METHOD(SkipVideo, 0x493f1, u"nVal"),
                  QX_METHOD(SkipAudio, 0x493f2, u"nVal"),
                  QX_METHOD(SkipData, 0x493f3, u"nVal"),
                  QX_PROP(CompressedVideo, 0x493f4, u"value"),
                  QX_PROP(CompressedAudio, 0x493f5, u"value"),
                  QX_PROP(CompressedData, 0x493f6, u"value"),
                  QX_PROP(videoFormat, 0x493f7, u"value"),
                  QX_PROP(audioFormat, 0x493f8, u"value"),
                  QX_PROP(dataFormat, 0x493f9, u"value"),
                  QX_GET(videoCurrentTime, 0x493fa),
                  QX_GET(audioCurrentTime, 0x493fb),
                  QX_GET(dataCurrentTime, 0x493fc),
                  QX_GET(videoDuration, 0x493fd),
                  QX_GET(audioDuration, 0x493fe),
                  QX_GET(dataDuration, 0x493ff),
                  QX_PROP(videoTracksCount, 0x49400, u"value"),
                  QX_PROP(audioTracksCount, 0x49401, u"value"),
                  QX_PROP(dataTracksCount, 0x49402, u"value"),
                  QX_PROP(videoTrackNumber, 0x49403, u"value"),
                  QX_PROP(audioTrackNumber, 0x49404, u"value"),
                  QX_PROP(dataTrackNumber, 0x49405, u"value"),
                  QX_GET(availableVideoFormatsCount, 0x49406),
                  QX_GET(availableVideoFormat, 0x49407, u"Index"),
                  QX_GET(availableAudioFormatsCount, 0x49408),
                  QX_GET(availableAudioFormat, 0x49409, u"Index"),
                  QX_GET(availableDataFormatsCount, 0x4940a),
                  QX_GET(availableDataFormat, 0x4940b, u"Index"),
                  QX_GET(VideoFrameTrasformFilter, 0x4940c),
                  QX_PROP(ExtraData, 0x49412, u"value"),
                  QX_PROP(ExtraDataEnabled, 0x49413, u"value"));

// The default interface of CQuickTimeFile3: the container brand.
QX_INTERFACE(IQuickTimeFile3, IQXVideoFileTemplate, "5B2E9C41-71D3-4E6A-8F15-C4A09B3D2E71");
struct IQuickTimeFile3 : IQXVideoFileTemplate {
  virtual HRESULT get_FileType(LONG* value) = 0;
  // One of the QXMovieFileType codes that can be written, only while no file is open for
  // reading; S_FALSE and nothing changes otherwise.
  virtual HRESULT put_FileType(LONG value) = 0;
};
QX_DISPATCH_TABLE(IQuickTimeFile3, QX_PROP(FileType, 0x4bedb, u"value"));

// Subtitle rendering of the open movie's text tracks, by their index in its text-track list.
// Getters answer 0 (a null name) and S_OK for a missing file or track; setters then change nothing.
QX_INTERFACE(IVideoFileSubPictureSettings, IDispatch, "5B2E9C42-71D3-4E6A-8F15-C4A09B3D2E71");
struct IVideoFileSubPictureSettings : IDispatch {
  virtual HRESULT get_subpictureTop(LONG TrackIndex, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_subpictureTop(LONG TrackIndex, VARIANT_BOOL value) = 0;
  virtual HRESULT get_textColor(LONG TrackIndex, ULONG* value) = 0;  // an OLE colour, 0x00BBGGRR
  virtual HRESULT put_textColor(LONG TrackIndex, ULONG value) = 0;
  virtual HRESULT get_textAlpha(LONG TrackIndex, LONG* value) = 0;  // 0 transparent .. 255 opaque
  virtual HRESULT put_textAlpha(LONG TrackIndex, LONG value) = 0;
  virtual HRESULT get_fontName(LONG TrackIndex, BSTR* value) = 0;
  virtual HRESULT put_fontName(LONG TrackIndex, BSTR value) = 0;
  virtual HRESULT get_fontSize(LONG TrackIndex, double* value) = 0;
  virtual HRESULT put_fontSize(LONG TrackIndex, double value) = 0;
  virtual HRESULT get_fontBold(LONG TrackIndex, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_fontBold(LONG TrackIndex, VARIANT_BOOL value) = 0;
  virtual HRESULT get_fontItalic(LONG TrackIndex, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_fontItalic(LONG TrackIndex, VARIANT_BOOL value) = 0;
  virtual HRESULT get_fontUnderline(LONG TrackIndex, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_fontUnderline(LONG TrackIndex, VARIANT_BOOL value) = 0;
  virtual HRESULT get_fontStrikeout(LONG TrackIndex, VARIANT_BOOL* value) = 0;
  virtual HRESULT put_fontStrikeout(LONG TrackIndex, VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IVideoFileSubPictureSettings,
                  QX_PROP(subpictureTop, 0x4de22, u"TrackIndex"),
                  QX_PROP(textColor, 0x4de2c, u"TrackIndex"),
                  QX_PROP(textAlpha, 0x4de36, u"TrackIndex"),
                  QX_PROP(fontName, 0x4de40, u"TrackIndex"),
                  QX_PROP(fontSize, 0x4de4a, u"TrackIndex"),
                  QX_PROP(fontBold, 0x4de54, u"TrackIndex"),
                  QX_PROP(fontItalic, 0x4de5e, u"TrackIndex"),
                  QX_PROP(fontUnderline, 0x4de68, u"TrackIndex"),
                  QX_PROP(fontStrikeout, 0x4de72, u"TrackIndex"));

// Events of CQuickTimeFile3 (a dispinterface): ProcessVideoFile (ID, Percent, Cancel). The
// connection point exists; nothing is fired.
inline constexpr IID DIID__IQuickTimeFile3Events = qxcom::MakeGuid("5B2E9C43-71D3-4E6A-8F15-C4A09B3D2E71");
constexpr DISPID kQuickTimeFileProcessVideoFile = 1;

// The standard property-change sink interface, offered as a second connection point.
inline constexpr IID IID_IPropertyNotifySink = qxcom::MakeGuid("9BFBBC02-EFF1-101A-84ED-00AA00341D07");
