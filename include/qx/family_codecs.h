#pragma once
// The family components that the movie and program-stream libraries create but the system does
// not contain: the audio and video codec components, the elementary-stream demultiplexer, the
// H.264 frame filter, the video format probe and the subtitle painter. Identifiers and
// interfaces shared by the family library and its callers.
//
// The callers reach these components by vtable slot. Slots no caller here uses are kept as
// Reserved members (E_NOTIMPL) so that every used operation stands in its slot.
#include <string>

#include "qx/codes.h"
#include "qxcom/com.h"

inline constexpr CLSID CLSID_CQXAudioCodec = qxcom::MakeGuid("{8D3A61C0-5E27-4B91-A4F2-0C6B19E7D301}");
inline constexpr CLSID CLSID_CQXVideoCodec = qxcom::MakeGuid("{8D3A61C1-5E27-4B91-A4F2-0C6B19E7D301}");
inline constexpr CLSID CLSID_CQXVideoESDemuxer = qxcom::MakeGuid("{8D3A61C2-5E27-4B91-A4F2-0C6B19E7D301}");
inline constexpr CLSID CLSID_CQXH264FrameFilter = qxcom::MakeGuid("{8D3A61C3-5E27-4B91-A4F2-0C6B19E7D301}");
inline constexpr CLSID CLSID_CQXVideoFormatProbe = qxcom::MakeGuid("{8D3A61C4-5E27-4B91-A4F2-0C6B19E7D301}");
inline constexpr CLSID CLSID_CQXSubtitlePainter = qxcom::MakeGuid("{8D3A61C5-5E27-4B91-A4F2-0C6B19E7D301}");

#define QX_RESERVED_SLOT(N) \
  virtual HRESULT Reserved##N() { return E_NOTIMPL; }
#define QX_RESERVED_ENTRY(N, ID) QX_METHOD(Reserved##N, ID)

// ---- the audio codec component --------------------------------------------------------------
// Values of IQXAudioCodec::Start.
enum QXAudioCodecMode : LONG {
  QX_AUDIO_CODEC_DECODE = 20,    // decoding and format detection
  QX_AUDIO_CODEC_ENCODE = 1000,  // converting into the output format on writing
};

// Decodes coded sound into PCM of the prepared format. Input and output samples are Framekit
// audio samples whose buffer starts with a wave format header (18 bytes plus the extension size
// at bytes 16-17) followed by the sound. Results are 0 (S_OK) for success.
QX_INTERFACE(IQXAudioCodec, IDispatch, "8D3A61D0-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXAudioCodec : IDispatch {
  // 0 = ready; called again to restart decoding (held input is dropped).
  virtual HRESULT Start(LONG Mode) = 0;
  // Decodes one chunk of coded audio held in a byte array behind an 18-byte wave format header;
  // S_OK with a byte array of PCM when a frame was decoded, S_OK and null while collecting input.
  virtual HRESULT DecodeBytes(SAFEARRAY* Input, SAFEARRAY** Output) = 0;
  // One compressed (or PCM) sample in, PCM of the prepared format out, or null while the
  // component still collects input. A failure means the input could not be decoded. When
  // writing, no input sample ends the input: out comes what the component still holds.
  virtual HRESULT Convert(IUnknown* Input, IUnknown** Output) = 0;
  // The output format: sample rate, channels, bits per sample (0: 16) and channel mask.
  virtual HRESULT Prepare(LONG SampleRate, LONG Channels, LONG BitsPerSample, LONG ChannelsMask) = 0;
  QX_RESERVED_SLOT(11)
  QX_RESERVED_SLOT(12)
  QX_RESERVED_SLOT(13)
  QX_RESERVED_SLOT(14)
  QX_RESERVED_SLOT(15)
  // Drops held input and decoder state.
  virtual HRESULT Reset() = 0;
  QX_RESERVED_SLOT(17)
  QX_RESERVED_SLOT(18)
  QX_RESERVED_SLOT(19)
  QX_RESERVED_SLOT(20)
  QX_RESERVED_SLOT(21)
  QX_RESERVED_SLOT(22)
  QX_RESERVED_SLOT(23)
  QX_RESERVED_SLOT(24)
  QX_RESERVED_SLOT(25)
  QX_RESERVED_SLOT(26)
  QX_RESERVED_SLOT(27)
  // The IQXAudioFormat to encode into (writing); a negative result refuses it.
  virtual HRESULT SetOutputFormat(IUnknown* Format) = 0;
  QX_RESERVED_SLOT(29)
  // An IQXAudioStreamInfo of the last decoded input, or null before any.
  virtual HRESULT GetStreamInfo(IUnknown** Info) = 0;
  // A named encoder parameter, stored for the conversion.
  virtual HRESULT SetParameter(BSTR Name, VARIANT Value) = 0;
};
QX_DISPATCH_TABLE(IQXAudioCodec,
                  QX_METHOD(Start, 301, u"Mode"),
                  QX_METHOD(DecodeBytes, 302, u"Input", u"Output"),
                  QX_METHOD(Convert, 303, u"Input", u"Output"),
                  QX_METHOD(Prepare, 304, u"SampleRate", u"Channels", u"BitsPerSample", u"ChannelsMask"),
                  QX_RESERVED_ENTRY(11, 305), QX_RESERVED_ENTRY(12, 306), QX_RESERVED_ENTRY(13, 307),
                  QX_RESERVED_ENTRY(14, 308), QX_RESERVED_ENTRY(15, 309),
                  QX_METHOD(Reset, 310),
                  QX_RESERVED_ENTRY(17, 311), QX_RESERVED_ENTRY(18, 312), QX_RESERVED_ENTRY(19, 313),
                  QX_RESERVED_ENTRY(20, 314), QX_RESERVED_ENTRY(21, 315), QX_RESERVED_ENTRY(22, 316),
                  QX_RESERVED_ENTRY(23, 317), QX_RESERVED_ENTRY(24, 318), QX_RESERVED_ENTRY(25, 319),
                  QX_RESERVED_ENTRY(26, 320), QX_RESERVED_ENTRY(27, 321),
                  QX_METHOD(SetOutputFormat, 322, u"Format"),
                  QX_RESERVED_ENTRY(29, 323),
                  QX_METHOD(GetStreamInfo, 324, u"Info"),
                  QX_METHOD(SetParameter, 325, u"Name", u"Value"));

// What the audio codec learnt of a stream.
QX_INTERFACE(IQXAudioStreamInfo, IDispatch, "8D3A61D1-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXAudioStreamInfo : IDispatch {
  virtual HRESULT get_SampleRate(LONG* value) = 0;  // Hz
  virtual HRESULT get_Bitrate(LONG* value) = 0;     // kbit/s
  virtual HRESULT get_Channels(LONG* value) = 0;
  virtual HRESULT get_ChannelsMask(LONG* value) = 0;
  virtual HRESULT get_BitsPerSample(LONG* value) = 0;
  virtual HRESULT get_FormatTag(LONG* value) = 0;
  virtual HRESULT get_BlockAlign(LONG* value) = 0;
};
QX_DISPATCH_TABLE(IQXAudioStreamInfo,
                  QX_GET(SampleRate, 1), QX_GET(Bitrate, 2), QX_GET(Channels, 3), QX_GET(ChannelsMask, 4),
                  QX_GET(BitsPerSample, 5), QX_GET(FormatTag, 6), QX_GET(BlockAlign, 7));

// ---- the video codec component --------------------------------------------------------------
// Decodes compressed frames of the set format into uncompressed frames (planar 4:2:0 or another
// layout Framekit holds), each carrying the time stamp of its compressed frame. Results are 0
// for success.
QX_INTERFACE(IQXVideoCodec, IDispatch, "8D3A61D2-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXVideoCodec : IDispatch {
  QX_RESERVED_SLOT(7)
  QX_RESERVED_SLOT(8)
  // Selects the encoder by the format's InternalCodecType (writing).
  virtual HRESULT SetCodecType(LONG CodecType) = 0;
  QX_RESERVED_SLOT(10)
  // Drops the frames still held (before a seek).
  virtual HRESULT Flush() = 0;
  QX_RESERVED_SLOT(12)
  // 0 = ready to encode the set format (writing).
  virtual HRESULT Start() = 0;
  QX_RESERVED_SLOT(14)
  QX_RESERVED_SLOT(15)
  // 0 = ready to decode the set format.
  virtual HRESULT StartDecoding() = 0;
  QX_RESERVED_SLOT(17)
  // Takes a frame; after a call with no frame every held frame comes out.
  virtual HRESULT PutFrame(VARIANT_BOOL EndOfInput, IUnknown* Frame) = 0;
  // The next frame, or null when none is ready.
  virtual HRESULT GetFrame(IUnknown** Frame) = 0;
  QX_RESERVED_SLOT(20)
  // The video format object to decode (or encode); 0 = accepted.
  virtual HRESULT SetFormat(IUnknown* Format) = 0;
};
QX_DISPATCH_TABLE(IQXVideoCodec,
                  QX_RESERVED_ENTRY(7, 401), QX_RESERVED_ENTRY(8, 402),
                  QX_METHOD(SetCodecType, 403, u"CodecType"),
                  QX_RESERVED_ENTRY(10, 404),
                  QX_METHOD(Flush, 405),
                  QX_RESERVED_ENTRY(12, 406),
                  QX_METHOD(Start, 407),
                  QX_RESERVED_ENTRY(14, 408), QX_RESERVED_ENTRY(15, 409),
                  QX_METHOD(StartDecoding, 410),
                  QX_RESERVED_ENTRY(17, 411),
                  QX_METHOD(PutFrame, 412, u"EndOfInput", u"Frame"),
                  QX_METHOD(GetFrame, 413, u"Frame"),
                  QX_RESERVED_ENTRY(20, 414),
                  QX_METHOD(SetFormat, 415, u"Format"));

// ---- the audio encoder component ------------------------------------------------------------
// Encodes sound into packets of the set format (AAC, AMR) on writing. Input samples are Framekit
// audio samples (wave format header, then PCM); output samples offer IQXPacketsAudioData: a wave
// format header, then the packets, whose PacketOffset values count from behind the header, and a
// Duration (milliseconds) covering all of them. AAC packets start with their ADTS header.
inline constexpr CLSID CLSID_CQXAudioEncoder = qxcom::MakeGuid("{8D3A61C6-5E27-4B91-A4F2-0C6B19E7D301}");
QX_INTERFACE(IQXAudioEncoder, IDispatch, "8D3A61D7-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXAudioEncoder : IDispatch {
  virtual HRESULT SetFormatTag(LONG FormatTag) = 0;
  virtual HRESULT SetFormat(IUnknown* Format) = 0;  // the IQXAudioFormat to encode into; 0 = accepted
  virtual HRESULT Start() = 0;                      // 0 = ready
  virtual HRESULT PutSamples(IUnknown* Input) = 0;  // no sample: the input has ended
  virtual HRESULT GetPackets(IUnknown** Output) = 0;  // null when none is ready
  virtual HRESULT SetParameter(BSTR Name, VARIANT Value) = 0;
};
QX_DISPATCH_TABLE(IQXAudioEncoder,
                  QX_METHOD(SetFormatTag, 801, u"FormatTag"),
                  QX_METHOD(SetFormat, 802, u"Format"),
                  QX_METHOD(Start, 803),
                  QX_METHOD(PutSamples, 804, u"Input"),
                  QX_METHOD(GetPackets, 805, u"Output"),
                  QX_METHOD(SetParameter, 806, u"Name", u"Value"));

// ---- frame filters: the H.264 frame filter and the video format probe ------------------------
// Compressed frames go in one by one. The H.264 frame filter hands out the frames worth decoding
// (GetFrame); the format probe learns the stream's real format from them (GetFormat).
QX_INTERFACE(IQXVideoFrameFilter, IDispatch, "8D3A61D3-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXVideoFrameFilter : IDispatch {
  QX_RESERVED_SLOT(7)
  virtual HRESULT PutFrame(LONG Flags, IUnknown* Frame) = 0;  // Flags: 0
  virtual HRESULT GetFrame(IUnknown** Frame) = 0;             // null when none is ready
  virtual HRESULT GetFormat(IUnknown** Format) = 0;           // an IQXVideoFormat, or null
  virtual HRESULT SetFormat(IUnknown* Format) = 0;            // the stream's format as stored; 0 = accepted
};
QX_DISPATCH_TABLE(IQXVideoFrameFilter,
                  QX_RESERVED_ENTRY(7, 501),
                  QX_METHOD(PutFrame, 502, u"Flags", u"Frame"),
                  QX_METHOD(GetFrame, 503, u"Frame"),
                  QX_METHOD(GetFormat, 504, u"Format"),
                  QX_METHOD(SetFormat, 505, u"Format"));

// ---- the subtitle painter -------------------------------------------------------------------
// Draws into an uncompressed frame the subtitle whose time covers the frame's time stamp. The
// subtitles come with the settings text (IQXSubtitlePainterSettings): "SPTrack" holding one
// "TextSettings" with FontSize, FontName, FontBold, FontItalic, FontUnderline and FontStrikeout,
// then one "TextSettings" per subtitle with Time and Delay (milliseconds) and Text.
QX_INTERFACE(IQXSubtitlePainter, IDispatch, "8D3A61D4-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXSubtitlePainter : IDispatch {
  QX_RESERVED_SLOT(7)
  QX_RESERVED_SLOT(8)
  QX_RESERVED_SLOT(9)
  QX_RESERVED_SLOT(10)
  QX_RESERVED_SLOT(11)
  virtual HRESULT Draw(IUnknown* Frame) = 0;
  QX_RESERVED_SLOT(13)
  QX_RESERVED_SLOT(14)
  QX_RESERVED_SLOT(15)
  QX_RESERVED_SLOT(16)
  QX_RESERVED_SLOT(17)
  QX_RESERVED_SLOT(18)
  QX_RESERVED_SLOT(19)
  QX_RESERVED_SLOT(20)
  virtual HRESULT get_Top(VARIANT_BOOL* value) = 0;  // at the top of the picture instead of the bottom
  virtual HRESULT put_Top(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TextColor(ULONG* value) = 0;  // an OLE colour, 0x00BBGGRR
  virtual HRESULT put_TextColor(ULONG value) = 0;
  virtual HRESULT get_TextAlpha(LONG* value) = 0;  // 0 .. 255
  virtual HRESULT put_TextAlpha(LONG value) = 0;
  virtual HRESULT get_FontName(BSTR* value) = 0;
  virtual HRESULT put_FontName(BSTR value) = 0;
  virtual HRESULT get_FontSize(double* value) = 0;  // pixels at a 240-line picture, scaled with its height
  virtual HRESULT put_FontSize(double value) = 0;
  virtual HRESULT get_FontBold(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FontBold(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FontItalic(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FontItalic(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FontUnderline(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FontUnderline(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FontStrikeout(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FontStrikeout(VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IQXSubtitlePainter,
                  QX_RESERVED_ENTRY(7, 601), QX_RESERVED_ENTRY(8, 602), QX_RESERVED_ENTRY(9, 603),
                  QX_RESERVED_ENTRY(10, 604), QX_RESERVED_ENTRY(11, 605),
                  QX_METHOD(Draw, 606, u"Frame"),
                  QX_RESERVED_ENTRY(13, 607), QX_RESERVED_ENTRY(14, 608), QX_RESERVED_ENTRY(15, 609),
                  QX_RESERVED_ENTRY(16, 610), QX_RESERVED_ENTRY(17, 611), QX_RESERVED_ENTRY(18, 612),
                  QX_RESERVED_ENTRY(19, 613), QX_RESERVED_ENTRY(20, 614),
                  QX_PROP(Top, 615, u"value"),
                  QX_PROP(TextColor, 616, u"value"),
                  QX_PROP(TextAlpha, 617, u"value"),
                  QX_PROP(FontName, 618, u"value"),
                  QX_PROP(FontSize, 619, u"value"),
                  QX_PROP(FontBold, 620, u"value"),
                  QX_PROP(FontItalic, 621, u"value"),
                  QX_PROP(FontUnderline, 622, u"value"),
                  QX_PROP(FontStrikeout, 623, u"value"));

// The rendering settings of subtitles: as the movie reader keeps them per text track, and as
// the painter draws with them.
struct QXSubtitleStyle {
  bool top = false;
  ULONG color = 0xFFFFFF;  // an OLE colour
  LONG alpha = 255;
  std::u16string fontName = u"Arial";
  double fontSize = 12.0;
  bool bold = false, italic = false, underline = false, strikeout = false;
};

// The painter's settings text.
QX_INTERFACE(IQXSubtitlePainterSettings, IDispatch, "8D3A61D5-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXSubtitlePainterSettings : IDispatch {
  QX_RESERVED_SLOT(7)
  QX_RESERVED_SLOT(8)
  QX_RESERVED_SLOT(9)
  QX_RESERVED_SLOT(10)
  QX_RESERVED_SLOT(11)
  QX_RESERVED_SLOT(12)
  QX_RESERVED_SLOT(13)
  QX_RESERVED_SLOT(14)
  QX_RESERVED_SLOT(15)
  QX_RESERVED_SLOT(16)
  // The "SPTrack" text; S_OK, or E_INVALIDARG when it is not well-formed (nothing changes).
  virtual HRESULT put_Settings(BSTR value) = 0;
};
QX_DISPATCH_TABLE(IQXSubtitlePainterSettings,
                  QX_RESERVED_ENTRY(7, 701), QX_RESERVED_ENTRY(8, 702), QX_RESERVED_ENTRY(9, 703),
                  QX_RESERVED_ENTRY(10, 704), QX_RESERVED_ENTRY(11, 705), QX_RESERVED_ENTRY(12, 706),
                  QX_RESERVED_ENTRY(13, 707), QX_RESERVED_ENTRY(14, 708), QX_RESERVED_ENTRY(15, 709),
                  QX_RESERVED_ENTRY(16, 710),
                  QX_PUT(Settings, 711, u"value"));

// ---- the demultiplexer interface ------------------------------------------------------------
// The family's demultiplexer: bytes go in through SendData (a Framekit sample, or null for the
// end of the data), one elementary-stream unit per ReceiveData comes out. Stream identifiers are
// 16-bit; for program streams the PES stream_id is the high byte.
enum QXDemuxerStreamMediaType : LONG {
  QX_STREAM_NAVIGATION = 0,
  QX_STREAM_AUDIO = 100,
  QX_STREAM_VIDEO = 200,
  QX_STREAM_SUBPICTURE = 301,
};

QX_INTERFACE(IQXDemuxerTemplate, IDispatch, "8D3A61D6-5E27-4B91-A4F2-0C6B19E7D301");
struct IQXDemuxerTemplate : IDispatch {
  virtual HRESULT Restart() = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT ClearStream(USHORT StreamID) = 0;
  virtual HRESULT SendData(IUnknown* pData, LONG* pNewStreamsCount) = 0;
  virtual HRESULT ReceiveData(USHORT StreamID, IUnknown** pData) = 0;
  virtual HRESULT get_StreamsCount(LONG* pStreamsCount) = 0;
  virtual HRESULT StreamIDGetAt(LONG Index, USHORT* pStreamID) = 0;
  virtual HRESULT StreamPresent(USHORT StreamID, VARIANT_BOOL* pPresent) = 0;
  virtual HRESULT StreamMediaTypeByID(USHORT StreamID, LONG* pMediaType) = 0;
  virtual HRESULT StreamSettingByID(USHORT StreamID, IUnknown** pSetting) = 0;
  virtual HRESULT get_StreamEnabled(USHORT StreamID, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_StreamEnabled(USHORT StreamID, VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IQXDemuxerTemplate,
                  QX_METHOD(Restart, 0x7A12A),
                  QX_METHOD(Clear, 0x7A134),
                  QX_METHOD(ClearStream, 0x7A13E, u"StreamID"),
                  QX_METHOD(SendData, 0x7A148, u"pData", u"pNewStreamsCount"),
                  QX_METHOD(ReceiveData, 0x7A152, u"StreamID", u"pData"),
                  QX_GET(StreamsCount, 0x7A184),
                  QX_METHOD(StreamIDGetAt, 0x7A18E, u"Index", u"pStreamID"),
                  QX_METHOD(StreamPresent, 0x7A198, u"StreamID", u"pPresent"),
                  QX_METHOD(StreamMediaTypeByID, 0x7A1A2, u"StreamID", u"pMediaType"),
                  QX_METHOD(StreamSettingByID, 0x7A1AC, u"StreamID", u"pSetting"),
                  QX_PROP(StreamEnabled, 0x7A1B6, u"StreamID"));
