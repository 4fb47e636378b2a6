#pragma once
// The family components the program calls that the system does not contain: the converter,
// the source-file reader, the image file and painter, and the two controls of the preview (the
// player control and the image view). Identifiers and interfaces shared by the family library
// and its callers.
#include "qxcom/com.h"
#include "qx/codes.h"
#include "qx/hosting.h"
#include "qxcom/events.h"

inline constexpr GUID LIBID_Family = qxcom::MakeGuid("{0D587F49-02B8-4571-820A-6327A24456F1}");

inline constexpr CLSID CLSID_CQXSimpleConverter = qxcom::MakeGuid("{CED7794C-1493-4D09-9EB6-4834CBC0ECBC}");
inline constexpr CLSID CLSID_CVideoFile3 = qxcom::MakeGuid("{5A65907A-7FA7-40FF-A24A-BB0DB74B9045}");
inline constexpr CLSID CLSID_CImageFile3 = qxcom::MakeGuid("{1D4FD53F-D48C-4F19-8BF0-3DF9483492EA}");
inline constexpr CLSID CLSID_CImagePaint3 = qxcom::MakeGuid("{5BA54579-1C62-44BF-924B-3BF8537946A2}");
inline constexpr CLSID CLSID_CVideoFilePlayerCtrl = qxcom::MakeGuid("{69AF5958-CC36-475D-9FFA-2D65F552FAB1}");
inline constexpr CLSID CLSID_CImageView3 = qxcom::MakeGuid("{96018B04-42EA-4592-8B85-9C2FCF8C713F}");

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
// Named values of a run's outcome, answered by GetAddParam once the run has ended (neither is
// set after a run that had no such outcome): why the run failed, in words (a text), and where
// the media of a source that ends before the part's end ended, in milliseconds of the source
// (a double; the run then succeeds with what the source holds).
inline constexpr const char16_t* kConverterErrorText = u"ErrorText";
inline constexpr const char16_t* kConverterSourceEndedAt = u"SourceEndedAt";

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
  // "TSSize": the total size in bytes of the opened files (VT_I8). "FileName": the path the
  // open file was opened by (VT_BSTR; empty while no file is open).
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
  // The inner reader of the open file's kind: IWMVFile3 for Windows Media, for a DVD one
  // object answering IDVDFile3 and IVOBFile3; null for other kinds.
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

// The VOB set of a DVD title set: the VTS_nn_1.VOB .. VTS_nn_9.VOB files the reader reads as
// one stream, and the languages its IFO data give per audio stream. Answered by the same inner
// reader as IDVDFile3.
QX_INTERFACE(IVOBFile3, IDispatch, "DA9E3E81-1AC0-4785-AEF4-2DB2383358DB");
struct IVOBFile3 : IDispatch {
  virtual HRESULT get_TitleSetNumber(LONG* value) = 0;  // nn of VTS_nn
  virtual HRESULT get_VOBFilesCount(LONG* value) = 0;
  // The path and size in bytes of one VOB file, in reading order; S_FALSE outside
  // 0..count-1.
  virtual HRESULT get_VOBFileName(LONG Index, BSTR* value) = 0;
  virtual HRESULT get_VOBFileSize(LONG Index, LONGLONG* value) = 0;
  virtual HRESULT get_VOBSetSize(LONGLONG* value) = 0;  // all of them together
  virtual HRESULT get_audioLanguagesCount(LONG* value) = 0;
  // The language of audio stream Index as IDVDFile3 gives the current one (0 when the disc
  // does not say); S_FALSE outside 0..count-1.
  virtual HRESULT get_audioLanguage(LONG Index, LONG* value) = 0;
};
QX_DISPATCH_TABLE(IVOBFile3,
                  QX_GET(TitleSetNumber, 1),
                  QX_GET(VOBFilesCount, 2),
                  QX_GET(VOBFileName, 3, u"Index"),
                  QX_GET(VOBFileSize, 4, u"Index"),
                  QX_GET(VOBSetSize, 5),
                  QX_GET(audioLanguagesCount, 6),
                  QX_GET(audioLanguage, 7, u"Index"));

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

// ---- the preview controls ---------------------------------------------------------------------
// Both are window controls: they answer IQXWindowControl (qx/hosting.h), through which the
// program takes and places their widgets, and they live on the GUI thread.

// Values of IVideoFilePlayerCtrl::PlayState. Every state the control promises it reaches, or
// reports QX_PLAYER_FAILED, within kPlayerStateLimitMs: a wait for a state ends at the state or
// at QX_PLAYER_FAILED.
enum QXPlayerState : LONG {
  QX_PLAYER_FAILED = -1,   // the file cannot be decoded or the state was not reached in time
  QX_PLAYER_STOPPED = 0,   // nothing started: no file, or the playback ran to its end
  QX_PLAYER_CHANGING = 1,  // between two states: a seek or a start waits for its first picture
  QX_PLAYER_PAUSED = 2,
  QX_PLAYER_PLAYING = 3,
};
constexpr int kPlayerStateLimitMs = 5000;

// Plays a source file in its window: pictures paced to their time stamps, sound through the
// default audio output when there is one (the picture alone otherwise). The control decodes
// on a worker thread of its own with a decoder of its own on the reader's file, so the program
// goes on seeking and reading its reader as it likes. Times are milliseconds.
QX_INTERFACE(IVideoFilePlayerCtrl, IDispatch, "ACB0E1D4-0255-4ABA-9D7D-2B1C6E29D1DB");
struct IVideoFilePlayerCtrl : IDispatch {
  // Takes the file of an open IVideoFile3 reader (with its current video and audio tracks) and
  // stands paused on its first picture when it returns: Result VARIANT_TRUE. VARIANT_FALSE and
  // QX_PLAYER_STOPPED without a file when the reader has nothing open or the file gives no
  // picture. A file already held is closed first.
  virtual HRESULT SetVideoFileTemplate(IUnknown* pVideoFile, VARIANT_BOOL* Result) = 0;
  // Plays from the position (from the start after the end of the file); S_FALSE without a file.
  virtual HRESULT Play() = 0;
  // Stops at the picture shown, which stays; QX_PLAYER_PAUSED at once (after a seek still
  // waiting, once its picture is there). S_FALSE without a file.
  virtual HRESULT Pause() = 0;
  // Goes to the picture at Position (clamped to the file), playing on or paused as before.
  // S_FALSE without a file.
  virtual HRESULT Seek(double Position) = 0;
  // Lets go of the file; QX_PLAYER_STOPPED, and the window shows nothing.
  virtual HRESULT CloseFile() = 0;
  virtual HRESULT get_PlayState(LONG* value) = 0;
  // Playing: the playback clock; otherwise the time of the picture shown, or the target of a
  // seek still waiting.
  virtual HRESULT get_Position(double* value) = 0;
  virtual HRESULT get_Length(double* value) = 0;     // the video's duration; 0 without a file
  virtual HRESULT get_VideoWidth(LONG* value) = 0;   // picture size in pixels; 0 without a file
  virtual HRESULT get_VideoHeight(LONG* value) = 0;
  // VARIANT_TRUE when the file's sound plays through an audio output (the file has sound and
  // the system an output); VARIANT_FALSE when the picture plays alone.
  virtual HRESULT get_SoundOutput(VARIANT_BOOL* value) = 0;
};
QX_DISPATCH_TABLE(IVideoFilePlayerCtrl,
                  QX_METHOD(SetVideoFileTemplate, 1, u"pVideoFile", u"Result"),
                  QX_METHOD(Play, 2),
                  QX_METHOD(Pause, 3),
                  QX_METHOD(Seek, 4, u"Position"),
                  QX_METHOD(CloseFile, 5),
                  QX_GET(PlayState, 10),
                  QX_GET(Position, 170),
                  QX_GET(Length, 180),
                  QX_GET(VideoWidth, 200),
                  QX_GET(VideoHeight, 201),
                  QX_GET(SoundOutput, 300));

// Events of the player control (a dispinterface). OnPlayStop: the playback reached the end of
// the file (the control then stands QX_PLAYER_STOPPED on the last picture).
inline constexpr IID DIID__IVideoFilePlayerCtrlEvents = qxcom::MakeGuid("298E3823-D16D-4A99-B318-C750C93BAE5F");
constexpr DISPID kPlayerOnPlayStop = 1;

// Shows one still picture fitted into its window, and a rectangle the user drags and resizes
// over it (the crop rectangle). Picture coordinates are pixels of the shown frame, as doubles.
// Over the rectangle the pointer shows the size-all cursor, which stays while the whole
// rectangle is dragged; near an edge or a corner the edge's size cursor, and dragging there
// moves that edge. The picture outside the rectangle is shaded with formatBackColor1, the
// rectangle drawn in formatBackColor2. Hint and resting cursor are set through
// IQXWindowControl.
QX_INTERFACE(IImageView3, IDispatch, "7E22FB74-FFCF-4C4C-8EC6-A1EF5C78AF32");
struct IImageView3 : IDispatch {
  // Shows an uncompressed frame (the view keeps a copy of its picture), or nothing for null.
  // E_INVALIDARG for another object or a frame it cannot show.
  virtual HRESULT SetMediaData(IUnknown* pMediaData) = 0;
  // Fits the picture into the window (the view keeps it fitted as the window changes size).
  virtual HRESULT ZoomToFit() = 0;
  // Shows the rectangle (x1, y1)-(x2, y2) in picture coordinates (corners in any order) for
  // the user to drag; OnTrackRectangle reports it with type -1 once the call has returned.
  // E_INVALIDARG for a coordinate that is no finite number.
  virtual HRESULT BeginTrackRectangle(double x1, double y1, double x2, double y2) = 0;
  // Removes the rectangle.
  virtual HRESULT EndTrack() = 0;
  // Turns the point (x, y) from picture into window coordinates in place. Result VARIANT_FALSE,
  // and the point unchanged, while no picture is shown.
  virtual HRESULT TransformCoordToControl(double* x, double* y, VARIANT_BOOL* Result) = 0;
  // The rectangle as it stands; Result VARIANT_FALSE and zeros without one.
  virtual HRESULT GetTrackRectangle(double* x1, double* y1, double* x2, double* y2, VARIANT_BOOL* Result) = 0;
  // The shape of the shown picture, width over height; 0 or less: that of its pixel size.
  virtual HRESULT get_viewAspect(double* value) = 0;
  virtual HRESULT put_viewAspect(double value) = 0;
  // A line in formatBackColor2 around the picture.
  virtual HRESULT get_formatShowBorder(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_formatShowBorder(VARIANT_BOOL value) = 0;
  // QXImageViewWindowStyle; E_INVALIDARG for other values.
  virtual HRESULT get_formatWindowStyle(LONG* value) = 0;
  virtual HRESULT put_formatWindowStyle(LONG value) = 0;
  // Colours as 0x00BBGGRR. formatBackColor1: the window around the picture and the shade over
  // the picture outside the rectangle; formatBackColor2: the rectangle, its grips and the border.
  virtual HRESULT get_formatBackColor1(LONG* value) = 0;
  virtual HRESULT put_formatBackColor1(LONG value) = 0;
  virtual HRESULT get_formatBackColor2(LONG* value) = 0;
  virtual HRESULT put_formatBackColor2(LONG value) = 0;
};
QX_DISPATCH_TABLE(IImageView3,
                  QX_METHOD(SetMediaData, 1, u"pMediaData"),
                  QX_METHOD(ZoomToFit, 2),
                  QX_METHOD(BeginTrackRectangle, 3, u"x1", u"y1", u"x2", u"y2"),
                  QX_METHOD(EndTrack, 4),
                  QX_METHOD(TransformCoordToControl, 5, u"x", u"y", u"Result"),
                  QX_METHOD(GetTrackRectangle, 6, u"x1", u"y1", u"x2", u"y2", u"Result"),
                  QX_PROP(viewAspect, 504, u"value"),
                  QX_PROP(formatShowBorder, 511, u"value"),
                  QX_PROP(formatWindowStyle, 512, u"value"),
                  QX_PROP(formatBackColor1, 532, u"value"),
                  QX_PROP(formatBackColor2, 533, u"value"));

// Values of IImageView3::formatWindowStyle.
enum QXImageViewWindowStyle : LONG {
  QX_VIEW_FLAT = 0,    // the picture on the back colour, no frame
  QX_VIEW_SUNKEN = 1,  // a sunken frame around the window
};

// Events of the image view (a dispinterface), on the GUI thread.
// OnTrackRectangle (Type, x1, y1, x2, y2): the rectangle in picture coordinates, (x1, y1) its
// top-left and (x2, y2) its bottom-right corner. Type QX_TRACK_BEGIN when a drag of it begins, QX_TRACK_DRAGGING
// at each step, QX_TRACK_END when the button is released, QX_TRACK_SET when the program set it
// (BeginTrackRectangle).
// OnMouseUp (Button, Shift, X, Y): a button released over the view, after the QX_TRACK_END of a
// drag; Button 1 left, 2 right, 4 middle; Shift bits 1 Shift, 2 Ctrl, 4 Alt; X, Y in window
// coordinates.
inline constexpr IID DIID__IImageView3Events = qxcom::MakeGuid("4ED44F5C-33E3-4128-AB53-9551249A669D");
constexpr DISPID kImageViewOnTrackRectangle = 1;
constexpr DISPID kImageViewOnMouseUp = 2;
enum QXTrackType : LONG {
  QX_TRACK_SET = -1,
  QX_TRACK_BEGIN = 0,
  QX_TRACK_DRAGGING = 1,
  QX_TRACK_END = 2,
};
