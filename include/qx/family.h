#pragma once
// The family components the program calls that the system does not contain: the converter,
// the source-file reader and the image file and painter. Identifiers and interfaces shared by
// the family library and its callers.
#include "qxcom/com.h"
#include "qx/codes.h"
#include "qxcom/events.h"

inline constexpr GUID LIBID_Family = qxcom::MakeGuid("{0D587F49-02B8-4571-820A-6327A24456F1}");

inline constexpr CLSID CLSID_CQXSimpleConverter = qxcom::MakeGuid("{CED7794C-1493-4D09-9EB6-4834CBC0ECBC}");
inline constexpr CLSID CLSID_CVideoFile3 = qxcom::MakeGuid("{5A65907A-7FA7-40FF-A24A-BB0DB74B9045}");
inline constexpr CLSID CLSID_CImageFile3 = qxcom::MakeGuid("{1D4FD53F-D48C-4F19-8BF0-3DF9483492EA}");
inline constexpr CLSID CLSID_CImagePaint3 = qxcom::MakeGuid("{5BA54579-1C62-44BF-924B-3BF8537946A2}");

// ---- file types ---------------------------------------------------------------------------------
// Values of IVideoFile3::VideoFileType: the kind of an opened source, or the output type whose
// available formats the reader lists.
enum QXVideoFileType : LONG {
  QX_FILE_NONE = 0,
  QX_FILE_AVI = 1,
  QX_FILE_MPEG = 2,           // MPEG program or transport stream, VOB
  QX_FILE_WINDOWS_MEDIA = 3,  // ASF, WMV, WMA
  QX_FILE_REAL_MEDIA = 4,
  QX_FILE_QUICKTIME = 5,  // QuickTime, MP4, 3GP
  QX_FILE_MATROSKA = 6,   // Matroska, WebM
  QX_FILE_FLASH_MOVIE = 7,  // SWF
  QX_FILE_DV = 8,
  QX_FILE_OTHER = 9,        // any other container the reader understands
  QX_FILE_FLASH_VIDEO = 10,  // FLV
  QX_FILE_DVD = 11,          // a DVD-Video title set (VIDEO_TS)
};

// ---- failure codes --------------------------------------------------------------------------------
// IVideoFile3::OpenFile: the file is not a video file the reader can read.
constexpr HRESULT QX_E_NOT_VIDEO_FILE = static_cast<HRESULT>(0x80040600);
// IVideoFile3::OpenFile: the disc is protected and cannot be read.
constexpr HRESULT QX_E_PROTECTED_DVD = static_cast<HRESULT>(0x80040601);
// IVideoFile3::OpenFile: the open was cancelled through the progress event.
constexpr HRESULT QX_E_OPEN_CANCELLED = E_ABORT;

// ---- the converter --------------------------------------------------------------------------------
// Values of IQXSimpleConverter::Status.
enum QXConverterStatus : LONG {
  QX_CONVERTER_IDLE = 0,
  QX_CONVERTER_PREPARING = 1,  // opening the source and the encoders
  QX_CONVERTER_CONVERTING = 2,  // the output file is being written
  QX_CONVERTER_FINISHING = 3,   // closing the output and putting it in place
};

// Codes of the converter's OnError event (and of OnStop after a failed run).
enum QXConverterError : LONG {
  QX_CONVERT_OK = 0,
  QX_CONVERT_SOURCE_UNREADABLE = 1,     // the source cannot be opened or is no media file
  QX_CONVERT_NO_VIDEO_STREAM = 2,       // the source has no video stream
  QX_CONVERT_VIDEO_UNDECODABLE = 3,     // the source video cannot be decoded
  QX_CONVERT_AUDIO_UNUSABLE = 4,        // the chosen audio stream is missing or cannot be decoded
  QX_CONVERT_BAD_VIDEO_FORMAT = 10,     // no usable video format object (size, frame rate)
  QX_CONVERT_BAD_AUDIO_FORMAT = 11,     // no usable audio format object
  QX_CONVERT_ENCODER_UNAVAILABLE = 20,  // an encoder is missing or refuses the settings
  QX_CONVERT_OUTPUT_NOT_WRITABLE = 30,  // the output file cannot be created
  QX_CONVERT_OUTPUT_WRITE_FAILED = 31,  // writing or finishing the output failed
  QX_CONVERT_EMPTY_RANGE = 40,          // the part between begin and end time holds nothing
  QX_CONVERT_PICTURE_WORK_FAILED = 41,  // the frame transform or painter is missing or refuses
  QX_CONVERT_TEMPORARY_FOLDER = 42,     // the temporary folder cannot hold the working files
  QX_CONVERT_INTERNAL = 100,            // out of memory or another unexpected failure
};

// Converts the part of the source between SourceFileBeginTime and SourceFileEndTime into a
// Flash video file. Settings are read when Start is called; the run works on its own copies.
// Named parameters (SetAddParam, names compared exactly): "TestPicture" (an uncompressed
// frame, or 0 for none), "TestLeft", "TestTop" (its place in the output picture),
// "TestColorKey" (pixels of this colour are not drawn; 24-bit, as the picture's colour space
// counts keys), "TestAlways" (0 leaves the picture out; default: drawn on every frame),
// "CropEnable", "CropLeft", "CropTop", "CropRight", "CropBottom" (the rectangle of the source
// picture that is kept, in source pixels).
QX_INTERFACE(IQXSimpleConverter, IDispatch, "DA797F8C-0DBC-44C6-964F-CBB3973F58DC");
struct IQXSimpleConverter : IDispatch {
  virtual HRESULT get_SourceFile(BSTR* value) = 0;
  virtual HRESULT put_SourceFile(BSTR value) = 0;
  virtual HRESULT get_DestinationFile(BSTR* value) = 0;
  virtual HRESULT put_DestinationFile(BSTR value) = 0;
  virtual HRESULT get_DestinationFileType(LONG* value) = 0;
  virtual HRESULT put_DestinationFileType(LONG value) = 0;  // 10: Flash video
  virtual HRESULT get_TemporaryFolder(BSTR* value) = 0;
  virtual HRESULT put_TemporaryFolder(BSTR value) = 0;
  virtual HRESULT get_VideoFormat(IUnknown** value) = 0;
  virtual HRESULT put_VideoFormat(IUnknown* value) = 0;
  virtual HRESULT get_AudioFormat(IUnknown** value) = 0;
  virtual HRESULT put_AudioFormat(IUnknown* value) = 0;
  virtual HRESULT get_SourceFileAudioStream(LONG* value) = 0;
  virtual HRESULT put_SourceFileAudioStream(LONG value) = 0;
  virtual HRESULT get_SourceFileBeginTime(double* value) = 0;  // milliseconds
  virtual HRESULT put_SourceFileBeginTime(double value) = 0;
  virtual HRESULT get_SourceFileEndTime(double* value) = 0;  // milliseconds; 0: the source's end
  virtual HRESULT put_SourceFileEndTime(double value) = 0;
  virtual HRESULT get_OneThread(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_OneThread(VARIANT_BOOL value) = 0;
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
  // VARIANT_TRUE when a run started; VARIANT_FALSE while one still runs or no thread can start.
  virtual HRESULT Start(VARIANT_BOOL* started) = 0;
  // Asks the run to end: it stops, removes its output and reports no further event.
  virtual HRESULT Stop() = 0;
  virtual HRESULT get_Status(LONG* value) = 0;
  // "Begined" is kept on purpose: the program calls the property by this name.
  virtual HRESULT get_FileSaveBegined(VARIANT_BOOL* value) = 0;
};
QX_DISPATCH_TABLE(IQXSimpleConverter,
                  QX_PROP(SourceFile, 1, u"value"),
                  QX_PROP(DestinationFile, 2, u"value"),
                  QX_PROP(DestinationFileType, 3, u"value"),
                  QX_PROP(TemporaryFolder, 4, u"value"),
                  QX_PROP(VideoFormat, 5, u"value"),
                  QX_PROP(AudioFormat, 6, u"value"),
                  QX_PROP(SourceFileAudioStream, 7, u"value"),
                  QX_PROP(SourceFileBeginTime, 8, u"value"),
                  QX_PROP(SourceFileEndTime, 9, u"value"),
                  QX_PROP(OneThread, 10, u"value"),
                  QX_METHOD(SetAddParam, 11, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 12, u"ParamName", u"ParamValue"),
                  QX_METHOD(Start, 13, u"started"),
                  QX_METHOD(Stop, 14),
                  QX_GET(Status, 15),
                  // "Begined" is the published spelling; kept on purpose.
                  QX_GET(FileSaveBegined, 16));

// Events of the converter (a dispinterface), each with one 32-bit integer. They reach the
// sinks on the thread that created the converter, from its dispatcher.
inline constexpr IID DIID__IQXSimpleConverterEvents = qxcom::MakeGuid("131726FA-C957-4517-A4DA-599DEE313B65");
constexpr DISPID kConverterOnProcess = 10;             // progress 0..10000
constexpr DISPID kConverterOnError = 20;               // a QXConverterError code
constexpr DISPID kConverterOnStop = 30;                // the run ended by itself: 0 or its error code
constexpr DISPID kConverterOnFileSave = 40;            // the output file has begun to be written
constexpr DISPID kConverterOnNewDestinationFile = 50;  // declared for callers; never raised

// ---- the source-file reader -----------------------------------------------------------------------
// Opens one source (a media file or a DVD-Video title set named by its VIDEO_TS.IFO) and hands
// out its formats as Formatdesk objects, its frames as Framekit uncompressed frames (planar
// 4:2:0) and its sound as Framekit audio samples (16-bit PCM). Times are milliseconds.
// VideoFileType also selects, while no file is open, the output type whose available formats
// the reader lists (7 Flash movie, 10 Flash video).
QX_INTERFACE(IVideoFile3, IDispatch, "4740C269-0939-4401-A40C-B14A816287C6");
struct IVideoFile3 : IDispatch {
  virtual HRESULT get_Status(LONG* value) = 0;  // 1 while a file is open, else 0
  // S_OK, QX_E_NOT_VIDEO_FILE, QX_E_PROTECTED_DVD or QX_E_OPEN_CANCELLED.
  virtual HRESULT OpenFile(BSTR FileName) = 0;
  virtual HRESULT CloseFile() = 0;
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  // "TSSize": the total size in bytes of the opened files (VT_I8).
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
  // The next frame (S_OK and null after the last one; S_FALSE without video).
  virtual HRESULT ReadVideo(IUnknown** pVideo) = 0;
  // The next Duration milliseconds of sound of the current audio track (S_OK and null at the
  // end; S_FALSE without audio).
  virtual HRESULT ReadAudio(double Duration, IUnknown** pAudio) = 0;
  virtual HRESULT ReadAudioSamples(LONG nSamples, IUnknown** pAudio) = 0;
  virtual HRESULT get_SeekEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_SeekMode(LONG* value) = 0;
  virtual HRESULT put_SeekMode(LONG value) = 0;  // 0 exact, 1 the key frame before
  virtual HRESULT Seek(double nVal) = 0;
  virtual HRESULT SkipVideo(double nVal) = 0;
  virtual HRESULT SkipAudio(double nVal) = 0;
  virtual HRESULT get_videoFormat(IUnknown** value) = 0;  // a new IQXVideoFormat object, or null
  virtual HRESULT get_audioFormat(IUnknown** value) = 0;  // a new IQXAudioFormat object, or null
  virtual HRESULT get_videoCurrentTime(double* value) = 0;
  virtual HRESULT get_audioCurrentTime(double* value) = 0;
  virtual HRESULT get_videoDuration(double* value) = 0;
  virtual HRESULT get_audioDuration(double* value) = 0;
  virtual HRESULT get_videoTracksCount(LONG* value) = 0;
  virtual HRESULT get_audioTracksCount(LONG* value) = 0;
  virtual HRESULT get_videoTrackNumber(LONG* value) = 0;
  virtual HRESULT put_videoTrackNumber(LONG value) = 0;
  virtual HRESULT get_audioTrackNumber(LONG* value) = 0;
  virtual HRESULT put_audioTrackNumber(LONG value) = 0;  // S_FALSE outside 0..count-1
  virtual HRESULT get_availableVideoFormatsCount(LONG* value) = 0;
  virtual HRESULT get_availableVideoFormat(LONG Index, IUnknown** value) = 0;  // S_FALSE outside
  virtual HRESULT get_availableAudioFormatsCount(LONG* value) = 0;
  virtual HRESULT get_availableAudioFormat(LONG Index, IUnknown** value) = 0;
  virtual HRESULT get_VideoFileType(LONG* value) = 0;
  // Only while no file is open; E_INVALIDARG for a value outside QXVideoFileType, S_FALSE
  // while a file is open.
  virtual HRESULT put_VideoFileType(LONG value) = 0;
  // The inner reader of the open file's kind: IWMVFile3 for Windows Media, IDVDFile3 for a
  // DVD; null for other kinds.
  virtual HRESULT GetInternalInterface(IUnknown** value) = 0;
  // S_OK and a QXVideoFileType other than 0 for a file the reader can read; S_FALSE and 0
  // otherwise. Opens nothing that stays open.
  virtual HRESULT GetFileType(BSTR FileName, LONG* FileType) = 0;
};
QX_DISPATCH_TABLE(IVideoFile3,
                  QX_GET(Status, 1),
                  QX_METHOD(OpenFile, 2, u"FileName"),
                  QX_METHOD(CloseFile, 3),
                  QX_METHOD(SetAddParam, 4, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 5, u"ParamName", u"ParamValue"),
                  QX_METHOD(ReadVideo, 6, u"pVideo"),
                  QX_METHOD(ReadAudio, 7, u"Duration", u"pAudio"),
                  QX_METHOD(ReadAudioSamples, 8, u"nSamples", u"pAudio"),
                  QX_GET(SeekEnabled, 9),
                  QX_PROP(SeekMode, 10, u"value"),
                  QX_METHOD(Seek, 11, u"nVal"),
                  QX_METHOD(SkipVideo, 12, u"nVal"),
                  QX_METHOD(SkipAudio, 13, u"nVal"),
                  QX_GET(videoFormat, 14),
                  QX_GET(audioFormat, 15),
                  QX_GET(videoCurrentTime, 16),
                  QX_GET(audioCurrentTime, 17),
                  QX_GET(videoDuration, 18),
                  QX_GET(audioDuration, 19),
                  QX_GET(videoTracksCount, 20),
                  QX_GET(audioTracksCount, 21),
                  QX_PROP(videoTrackNumber, 22, u"value"),
                  QX_PROP(audioTrackNumber, 23, u"value"),
                  QX_GET(availableVideoFormatsCount, 24),
                  QX_GET(availableVideoFormat, 25, u"Index"),
                  QX_GET(availableAudioFormatsCount, 26),
                  QX_GET(availableAudioFormat, 27, u"Index"),
                  QX_PROP(VideoFileType, 28, u"value"),
                  QX_METHOD(GetInternalInterface, 29, u"value"),
                  QX_METHOD(GetFileType, 30, u"FileName", u"FileType"));

// The reader's open progress (a dispinterface): ProcessVideoFile (ID, Percent 0..100, Cancel
// as a by-reference 16-bit integer the sink sets to non-zero to cancel the open). Raised on
// the thread that calls OpenFile, while it runs.
inline constexpr IID DIID__IVideoFile3Events = qxcom::MakeGuid("14A23F6E-F179-415A-BE31-97CD49CF241C");
constexpr DISPID kVideoFileProcessVideoFile = 1;

// The inner reader of a Windows Media source. Index tables are not needed here: every source
// counts as indexed.
QX_INTERFACE(IWMVFile3, IDispatch, "116F5488-898D-4B16-954A-1FFB2FB7C182");
struct IWMVFile3 : IDispatch {
  virtual HRESULT get_IndexingEnabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_IndexingEnabled(VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IWMVFile3, QX_PROP(IndexingEnabled, 1, u"value"));

// The inner reader of a DVD title set: what the disc's IFO data say.
QX_INTERFACE(IDVDFile3, IDispatch, "074B01AA-4B8A-41DA-8820-AD2A07981114");
struct IDVDFile3 : IDispatch {
  // Low byte: bit n set means region n + 1 is not allowed; 0 when the disc does not say.
  virtual HRESULT get_DVDRegionMask(LONG* value) = 0;
  // The current audio track's language: two ASCII letters, the first in the high byte; 0 when
  // the disc does not say.
  virtual HRESULT get_audioLanguageCode(LONG* value) = 0;
};
QX_DISPATCH_TABLE(IDVDFile3, QX_GET(DVDRegionMask, 1), QX_GET(audioLanguageCode, 2));

// ---- image components -----------------------------------------------------------------------------
// Loads a BMP, JPEG or PNG file into an uncompressed frame of four bytes per pixel (B G R A,
// rows top-down).
QX_INTERFACE(IImageFile3, IDispatch, "F31C379A-D821-41E7-AE1C-5C2B15B009D9");
struct IImageFile3 : IDispatch {
  // Result VARIANT_TRUE and the frame for a readable image; VARIANT_FALSE and null otherwise.
  virtual HRESULT LoadImage2(BSTR FileName, IUnknown** Picture, VARIANT_BOOL* Result) = 0;
};
QX_DISPATCH_TABLE(IImageFile3, QX_METHOD(LoadImage2, 1, u"FileName", u"Picture", u"Result"));

// Paints pictures into an uncompressed frame: StartMedia takes the target and hands back the
// object to pass on (the target itself); DrawMediaImageScale draws a picture scaled into the
// rectangle (left, top, right, bottom) of the target, clipped at its edges.
QX_INTERFACE(IImagePaint3, IDispatch, "268C25C9-CC0E-4AD2-89BB-EFABBAD4CCE5");
struct IImagePaint3 : IDispatch {
  virtual HRESULT StartMedia(IUnknown* pTarget, IUnknown** pMedia) = 0;
  // E_UNEXPECTED before StartMedia; E_INVALIDARG for an unusable picture or rectangle.
  virtual HRESULT DrawMediaImageScale(double Left, double Top, double Right, double Bottom, IUnknown* pPicture) = 0;
  // Lets go of the target.
  virtual HRESULT EndMedia() = 0;
};
QX_DISPATCH_TABLE(IImagePaint3,
                  QX_METHOD(StartMedia, 1, u"pTarget", u"pMedia"),
                  QX_METHOD(DrawMediaImageScale, 2, u"Left", u"Top", u"Right", u"Bottom", u"pPicture"),
                  QX_METHOD(EndMedia, 3));
