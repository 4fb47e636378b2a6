#pragma once
// Family components the list views call: the image transforms, which run a short XML script of
// transform and paint operations over source frames, and the effect catalogue of the image
// composer. Both are created by class identifier; frames cross as VT_UNKNOWN VARIANTs holding
// BGRA media-data frames.
//
// Also the audio-file reader, the audio output and the two visualisation controls the audio
// player drives, and the frame-level image transform (IImageTransform3).
#include "qxcom/com.h"
#include "qxcom/dispatch.h"

inline constexpr CLSID CLSID_ImageTransforms = qxcom::MakeGuid("{CE604C1F-F1CE-4B61-8A27-37D07292ACE5}");
inline constexpr CLSID CLSID_ImageCompose3 = qxcom::MakeGuid("{97CAAE4C-9C23-48D9-B648-80E01A188F1F}");

QX_INTERFACE(IImageTransforms, IUnknown, "649900A9-E7E5-4E30-A75B-52DCEA4A847F");
struct IImageTransforms : IUnknown {
  // The time of the script's timelines, 0 to 100 over an element's course.
  virtual HRESULT SetTime(double time) = 0;
  // Parses the script; *ok false (and S_OK) for a script it cannot read.
  virtual HRESULT SetXml(BSTR script, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SetSource(LONG index, VARIANT source) = 0;
  virtual HRESULT Transform(VARIANT_BOOL* ok) = 0;
  // The result frame of the last Transform (VT_UNKNOWN, one reference for the caller).
  virtual HRESULT GetResult(LONG index, VARIANT* result) = 0;
};

QX_INTERFACE(IImageCompose3, IUnknown, "550EB430-9A0A-4197-8D68-0B7D7500127B");
struct IImageCompose3 : IUnknown {
  virtual HRESULT SetParam(BSTR name, VARIANT value) = 0;
  virtual HRESULT get_TilesWidth(LONG* value) = 0;
  virtual HRESULT get_TilesHeight(LONG* value) = 0;
  virtual HRESULT GetCategoriesCount(LONG* count) = 0;
  virtual HRESULT GetCategoryName(LONG category, BSTR* name) = 0;
  virtual HRESULT GetEffectsCount(LONG category, LONG* count) = 0;
  virtual HRESULT GetEffectName(LONG category, LONG effect, BSTR* name) = 0;
  virtual HRESULT GetEffectAt(LONG category, LONG effect, LONG* id) = 0;
};

// ---- The frame-level image transform -------------------------------------------------------
// A dual interface whose own methods are counted after IDispatch's. Callers rely on two slots:
// the fifth (LoadFrame) and the fifty-fifth (GetFrame); the slots between are reserved and
// answer E_NOTIMPL.
inline constexpr CLSID CLSID_ImageTransform3 = qxcom::MakeGuid("{AF39114F-4558-4894-9AE2-9C72CCAE9357}");

// GetFrame mode bits: keep the picture's aspect (the rest is filled with the background colour)
// and filter smoothly; without kTransform3Smooth pixels are picked nearest.
inline constexpr LONG kTransform3KeepAspect = 0x001;
inline constexpr LONG kTransform3Smooth = 0x100;

#define QX_TRANSFORM3_RESERVED(X)                                                                     \
  X(01) X(02) X(03) X(04) X(06) X(07) X(08) X(09) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17)  \
  X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33)  \
  X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49)  \
  X(50) X(51) X(52) X(53) X(54)
#define QX_TRANSFORM3_SLOT(N) virtual HRESULT Reserved##N() = 0;

QX_INTERFACE(IImageTransform3, IDispatch, "84A7760B-2669-4F07-A67A-97C1D1C8BC84");
struct IImageTransform3 : IDispatch {
  QX_TRANSFORM3_SLOT(01)
  QX_TRANSFORM3_SLOT(02)
  QX_TRANSFORM3_SLOT(03)
  QX_TRANSFORM3_SLOT(04)
  // Slot 5: takes an uncompressed frame as the picture to work on (a copy is kept) and hands
  // back that picture as a BGRA frame in *loaded (null allowed). Fails for none or a frame it
  // cannot read.
  virtual HRESULT LoadFrame(IUnknown* frame, IUnknown** loaded) = 0;
  QX_TRANSFORM3_SLOT(06) QX_TRANSFORM3_SLOT(07) QX_TRANSFORM3_SLOT(08) QX_TRANSFORM3_SLOT(09)
  QX_TRANSFORM3_SLOT(10) QX_TRANSFORM3_SLOT(11) QX_TRANSFORM3_SLOT(12) QX_TRANSFORM3_SLOT(13)
  QX_TRANSFORM3_SLOT(14) QX_TRANSFORM3_SLOT(15) QX_TRANSFORM3_SLOT(16) QX_TRANSFORM3_SLOT(17)
  QX_TRANSFORM3_SLOT(18) QX_TRANSFORM3_SLOT(19) QX_TRANSFORM3_SLOT(20) QX_TRANSFORM3_SLOT(21)
  QX_TRANSFORM3_SLOT(22) QX_TRANSFORM3_SLOT(23) QX_TRANSFORM3_SLOT(24) QX_TRANSFORM3_SLOT(25)
  QX_TRANSFORM3_SLOT(26) QX_TRANSFORM3_SLOT(27) QX_TRANSFORM3_SLOT(28) QX_TRANSFORM3_SLOT(29)
  QX_TRANSFORM3_SLOT(30) QX_TRANSFORM3_SLOT(31) QX_TRANSFORM3_SLOT(32) QX_TRANSFORM3_SLOT(33)
  QX_TRANSFORM3_SLOT(34) QX_TRANSFORM3_SLOT(35) QX_TRANSFORM3_SLOT(36) QX_TRANSFORM3_SLOT(37)
  QX_TRANSFORM3_SLOT(38) QX_TRANSFORM3_SLOT(39) QX_TRANSFORM3_SLOT(40) QX_TRANSFORM3_SLOT(41)
  QX_TRANSFORM3_SLOT(42) QX_TRANSFORM3_SLOT(43) QX_TRANSFORM3_SLOT(44) QX_TRANSFORM3_SLOT(45)
  QX_TRANSFORM3_SLOT(46) QX_TRANSFORM3_SLOT(47) QX_TRANSFORM3_SLOT(48) QX_TRANSFORM3_SLOT(49)
  QX_TRANSFORM3_SLOT(50) QX_TRANSFORM3_SLOT(51) QX_TRANSFORM3_SLOT(52) QX_TRANSFORM3_SLOT(53)
  QX_TRANSFORM3_SLOT(54)
  // Slot 55: the loaded picture as a new BGRA frame (rows bottom-up) of width x height pixels,
  // drawn by the mode bits over the background colour (0x00RRGGBB as red in the low byte).
  // E_INVALIDARG for a size of 0 or less or above 16384; E_FAIL when nothing is loaded.
  virtual HRESULT GetFrame(LONG width, LONG height, IUnknown** result, LONG background, LONG mode) = 0;
};
QX_DISPATCH_TABLE(IImageTransform3,
                  QX_METHOD(LoadFrame, 5, u"frame", u"loaded"),
                  QX_METHOD(GetFrame, 55, u"width", u"height", u"result", u"background", u"mode"));

// ---- The audio-file reader -----------------------------------------------------------------
// Decodes a sound file (any FFmpeg reads; WMA only while wmaFormatEnabled; raw Dialogic VOX
// ADPCM at the rate given by SetFormatVOX) into interleaved 16-bit PCM at the file's rate and
// channels.
//
// Times in VARIANTs are milliseconds. VariantTypeRangeMode 1 hands them out as VT_I8, 0 as VT_I4
// (held at the int limits); times handed in may be of any numeric type.
inline constexpr CLSID CLSID_AudioFile3 = qxcom::MakeGuid("{2954CDF3-A6F9-47C6-AF00-ADA581684FDB}");

// Failure codes of the reader.
inline constexpr HRESULT QX_AUDIOFILE_E_OPEN = static_cast<HRESULT>(0x80040501);     // cannot be read
inline constexpr HRESULT QX_AUDIOFILE_E_NOSOUND = static_cast<HRESULT>(0x80040502);  // no sound stream
inline constexpr HRESULT QX_AUDIOFILE_E_NOTOPEN = static_cast<HRESULT>(0x80040503);  // no file open

// Origins of SeekFileToMs.
inline constexpr LONG kSeekFromCurrent = 1;
inline constexpr LONG kSeekFromEnd = 2;
inline constexpr LONG kSeekFromStart = 3;

QX_INTERFACE(IAudioInfo, IUnknown, "8B1E1E7D-CB7A-42DE-9FE1-0F030558F573");
struct IAudioInfo : IUnknown {
  virtual HRESULT get_Duration(VARIANT* ms) = 0;
  virtual HRESULT get_SampleRate(LONG* value) = 0;
  virtual HRESULT get_Channels(LONG* value) = 0;
  virtual HRESULT get_SampleSize(LONG* bits) = 0;  // of the data ReadFile gives: 16
  virtual HRESULT get_ChannelsMask(LONG* value) = 0;
  // Bytes of ReadFile's data per byte of the same sound in PCM: 1.
  virtual HRESULT get_CompressRate(double* value) = 0;
};

QX_INTERFACE(IAudioFile3, IUnknown, "882F6415-62DE-4951-9168-C181EE0D60AC");
struct IAudioFile3 : IUnknown {
  virtual HRESULT put_VariantTypeRangeMode(LONG mode) = 0;
  virtual HRESULT put_wmaFormatEnabled(VARIANT_BOOL enabled) = 0;
  // The next OpenFile (that one only) reads the file as raw VOX ADPCM, mono, at this rate
  // (0 or less: off).
  virtual HRESULT SetFormatVOX(LONG sampleRate) = 0;
  // S_OK, or one of the reader's failure codes; a file already open is closed first.
  virtual HRESULT OpenFile(BSTR fileName) = 0;
  // The open file's description (QX_AUDIOFILE_E_NOTOPEN without one).
  virtual HRESULT get_AudioInfo(IAudioInfo** info) = 0;
  // Goes to Time from the origin (kSeekFrom...), held inside the file; *CurrentTime (may be
  // null) is the position reached.
  virtual HRESULT SeekFileToMs(VARIANT Time, LONG Origin, VARIANT* CurrentTime) = 0;
  // Up to size bytes (whole sample frames) of PCM from the position on, as a VT_UI1 vector;
  // an empty vector at the end of the file.
  virtual HRESULT ReadFile(LONG size, SAFEARRAY** data) = 0;
  virtual HRESULT CloseFile() = 0;
};

// ---- The audio output ----------------------------------------------------------------------
// Plays the PCM blocks sent to it in order, through the system's default output (Qt
// Multimedia); without an output device it keeps the same clock and events silently. Its events
// reach the sinks on the GUI thread from the event loop, never inside a call into it.
inline constexpr CLSID CLSID_AudioDXPlayer3 = qxcom::MakeGuid("{210C7D9C-0FB6-4F17-9E89-681E244F60BC}");

// Start refuses a format the output cannot play.
inline constexpr HRESULT QX_AUDIOOUT_E_FORMAT = static_cast<HRESULT>(0x80040511);
inline constexpr HRESULT QX_AUDIOOUT_E_NOTSTARTED = static_cast<HRESULT>(0x80040512);

QX_INTERFACE(IAudioDXPlayer3, IUnknown, "B38C2E82-D1F9-4AFB-8922-1FBD1D625285");
struct IAudioDXPlayer3 : IUnknown {
  virtual HRESULT put_VariantTypeRangeMode(LONG mode) = 0;
  virtual HRESULT put_TimerInterval(LONG ms) = 0;  // of OnTimer; 10 to 1000
  // Opens the output for PCM of that rate (8000 to 192000), channels (1 to 8) and sample size
  // (8 or 16 bits), clearing its queue and clock; QX_AUDIOOUT_E_FORMAT otherwise.
  virtual HRESULT Start(LONG SampleRate, LONG Channels, LONG SampleSize, LONG ChannelsMask) = 0;
  virtual HRESULT Stop() = 0;
  // Queues a VT_UI1 vector of PCM (cut to whole sample frames).
  virtual HRESULT SendAudioArray(SAFEARRAY* data) = 0;
  // Up to count sample frames now playing, mixed to one channel, as a VT_I2 vector.
  virtual HRESULT GetCurrentArray(LONG count, SAFEARRAY** samples) = 0;
  // Milliseconds played since Start (pauses not counted).
  virtual HRESULT get_CurrentTime(VARIANT* ms) = 0;
  virtual HRESULT put_Volume(LONG volume) = 0;  // 0 to 65535
  // "Pause", "Continue", "Mute" (VT_BOOL), "VolumeVersion" (2: Volume is linear 0..65535, else
  // 0..100), "CalibratePosition" and "RoomWidthHeight" (VT_CY pairs, kept); E_INVALIDARG for
  // other names.
  virtual HRESULT SetAddParam(BSTR name, VARIANT value) = 0;
  // Whether the sound goes to a device (VARIANT_FALSE: played silently on the clock).
  virtual HRESULT get_SoundOutput(VARIANT_BOOL* value) = 0;
  // The last values of the named parameters (VT_EMPTY for one never set).
  virtual HRESULT GetAddParam(BSTR name, VARIANT* value) = 0;
};

// Events of the output (a dispinterface); every one carries the output as its first argument
// (VT_UNKNOWN). OnEndArrayPlay: a block sent has been played; OnRequestOnLoadArray: the queue
// ran dry while started; OnEndPlay: nothing came after that request; OnTimer (sender,
// CurrentSamples VT_I8, LevelArray: VT_I2 vector of the channels' peak levels) every
// TimerInterval while started and not paused.
inline constexpr IID DIID__IAudioDXPlayer3Events = qxcom::MakeGuid("0DEF1E35-4E5B-4F70-82B6-3E878419E17E");
constexpr DISPID kAudioOutOnEndArrayPlay = 1;
constexpr DISPID kAudioOutOnRequestOnLoadArray = 2;
constexpr DISPID kAudioOutOnEndPlay = 3;
constexpr DISPID kAudioOutOnTimer = 4;

// ---- The visualisation controls ------------------------------------------------------------
// Window controls (IQXWindowControl of qx/hosting.h besides their own interface).
//
// AudioVisualization3Type2 draws the waveform of the samples sent last (VT_I2 vector; none
// clears it). AudioVisualization is a level display that animates while started.
inline constexpr CLSID CLSID_AudioVisualization3Type2 = qxcom::MakeGuid("{B0130242-EA97-4957-9B56-ADA6757D9749}");
inline constexpr CLSID CLSID_AudioVisualization = qxcom::MakeGuid("{88505464-65C2-4CAD-A9B5-871A8DBF5273}");

QX_INTERFACE(IAudioVisualization3Type2, IUnknown, "E10AE36B-3879-4B92-AB41-6351DB6CC43D");
struct IAudioVisualization3Type2 : IUnknown {
  virtual HRESULT SendAudioArray(SAFEARRAY* samples) = 0;
  // The number of samples shown now.
  virtual HRESULT get_SampleCount(LONG* count) = 0;
};

QX_INTERFACE(IAudioVisualization, IUnknown, "4D2D8689-0ABC-4834-9C87-58F32A7C13EC");
struct IAudioVisualization : IUnknown {
  virtual HRESULT IsStarted(VARIANT_BOOL* started) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
};
