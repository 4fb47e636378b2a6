#pragma once
// Framekit: media samples, frame transforms and the image resampler.
// Class and interface identifiers and the sample interfaces shared by every component.
#include "qxcom/com.h"
#include "qxcom/picture.h"
#include "qx/media_codes.h"

inline constexpr GUID LIBID_Framekit = qxcom::MakeGuid("{A0A0AAE5-06FE-4ABC-A9F1-26BFFEE2A11F}");

inline constexpr CLSID CLSID_CQXMediaData = qxcom::MakeGuid("{A42B5713-0AA8-4D89-87CC-0AE636F381E9}");
inline constexpr CLSID CLSID_CQXAudioData = qxcom::MakeGuid("{AAC2E3B2-9B92-4006-AC78-A1A376F1A212}");
inline constexpr CLSID CLSID_CQXAudioDataEx = qxcom::MakeGuid("{A81B5438-55CF-4BBB-82C7-F20BA8F032B3}");
inline constexpr CLSID CLSID_CQXPacketsAudioData = qxcom::MakeGuid("{A3191873-1C10-43BA-B13D-0B827F2CF116}");
inline constexpr CLSID CLSID_CQXAudioBuffer = qxcom::MakeGuid("{AF8D7AC7-C05E-4986-9C31-DFEF2B7298CC}");
inline constexpr CLSID CLSID_CQXUncompressedVideoFrame = qxcom::MakeGuid("{FA742621-AE1E-41BA-B577-4A1F3D1B3417}");
inline constexpr CLSID CLSID_CQXCompressedVideoFrame = qxcom::MakeGuid("{A1775B10-FD1E-448D-A5AB-68F1BCDDF4EB}");
inline constexpr CLSID CLSID_CQXSubtitleData = qxcom::MakeGuid("{AE4433F7-1D47-49EB-AA85-402B7EF50432}");
inline constexpr CLSID CLSID_CQXDVDSubpictureFrame = qxcom::MakeGuid("{A97B1CB0-AEB6-41BB-8CFB-74AEC476ECC5}");
inline constexpr CLSID CLSID_CQXExtraData = qxcom::MakeGuid("{A74EA295-730D-4132-A830-9C71ED225496}");
inline constexpr CLSID CLSID_CQXVideoFrameTransform = qxcom::MakeGuid("{A093D454-88E3-44B2-84DC-F4270861298D}");
inline constexpr CLSID CLSID_CQXVideoFramePainter = qxcom::MakeGuid("{AFACD890-DDCB-4432-921E-E46BDA97DE02}");
inline constexpr CLSID CLSID_CQXVideoFrameColorTransform = qxcom::MakeGuid("{AF993343-4C1A-4A1B-BCE4-B87EA40E3A00}");

// Values of IQXMediaData::MediaType.
enum QXMediaTypeCode : LONG {
  QX_MEDIA_DATA = 0,
  QX_MEDIA_AUDIO = 100,
  QX_MEDIA_VIDEO_UNCOMPRESSED = 201,
  QX_MEDIA_VIDEO_COMPRESSED = 202,
  QX_MEDIA_DVD_SUBPICTURE = 300,
  QX_MEDIA_SUBTITLE = 350,
};

// Values of CreateDuplicate's DublicateType.
enum QXDuplicateType : LONG {
  QX_DUPLICATE_NO_BUFFER = 0,  // any value but the two below
  QX_DUPLICATE_SHARE_BUFFER = 1,
  QX_DUPLICATE_COPY_BUFFER = 2,
};

// Base interface of every sample. Time stamps and durations are milliseconds; each has its own
// presence flag that only writing the value sets.
QX_INTERFACE(IQXMediaData, IDispatch, "A04D2557-D06D-406C-BA7D-27657B1F788C");
struct IQXMediaData : IDispatch {
  virtual HRESULT get_MediaType(LONG* value) = 0;
  virtual HRESULT CreateDuplicate(LONG DublicateType, IQXMediaData** duplicate) = 0;
  virtual HRESULT AllocateBuffer(LONG BufferSize) = 0;
  virtual HRESULT get_Buffer(BYTE** value) = 0;
  virtual HRESULT get_BufferSize(LONG* value) = 0;
  virtual HRESULT get_DataSize(LONG* value) = 0;
  virtual HRESULT put_DataSize(LONG value) = 0;
  virtual HRESULT get_IsDiscontinuity(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_IsDiscontinuity(VARIANT_BOOL value) = 0;
  virtual HRESULT get_IsTimeStampExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_TimeStamp(double* value) = 0;
  virtual HRESULT put_TimeStamp(double value) = 0;
  virtual HRESULT get_IsDurationExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_Duration(double* value) = 0;
  virtual HRESULT put_Duration(double value) = 0;
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
};
QX_DISPATCH_TABLE(IQXMediaData,
                  QX_GET(MediaType, 0x30d41),
                  // The parameter name "DublicateType" is the published spelling; kept on purpose.
                  QX_METHOD(CreateDuplicate, 0x30d42, u"DublicateType", u"Duplicate"),
                  QX_METHOD(AllocateBuffer, 0x30d43, u"BufferSize"),
                  QX_GET(Buffer, 0x30d44),
                  QX_GET(BufferSize, 0x30d45),
                  QX_PROP(DataSize, 0x30d46),
                  QX_PROP(IsDiscontinuity, 0x30d47),
                  QX_GET(IsTimeStampExist, 0x30d48),
                  QX_PROP(TimeStamp, 0x30d49),
                  QX_GET(IsDurationExist, 0x30d4a),
                  QX_PROP(Duration, 0x30d4b),
                  QX_METHOD(SetAddParam, 0x30d4c, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 0x30d4d, u"ParamName", u"ParamValue"));

// ---- result codes of the sample classes (plain positive HRESULTs) -------------------------
// IQXAudioBuffer::GetData: the output sample cannot be made.
constexpr HRESULT QX_AUDIO_CANNOT_CREATE_SAMPLE = 2;
// IQXUncompressedVideoFrameSerialize: the frame has no pixel data to serialise.
constexpr HRESULT QX_FRAME_NO_PIXEL_DATA = 7;
// IQXUncompressedVideoFrameSerialize: the serialised frame is refused (or no array can be made).
constexpr HRESULT QX_FRAME_DATA_REFUSED = 2;
// IQXUncompressedVideoFrameSerialize::FromBASE64: the text does not decode.
constexpr HRESULT QX_FRAME_TEXT_NOT_DECODED = 1;

// The refusals of the processing objects are small positive values, not failure codes, kept on
// purpose: callers of the family test only for negative statuses and for these values.
// IQXVideoFrameTransform::TransformFrame: the input is null or not a usable uncompressed frame,
// or the source or destination has no pixels; the output is not written.
constexpr HRESULT QX_TRANSFORM_INPUT_REFUSED = 7;
// IQXVideoFrameTransform::TransformFrame: the output frame cannot be created.
constexpr HRESULT QX_TRANSFORM_NO_OUTPUT_FRAME = 2;
// IQXVideoFramePainter: invalid frames, sizes of 0, a mask of the wrong size or format, or an
// object the call needs cannot be created; nothing is drawn. (Also the key ConvetColorKey gives
// when the frame transform cannot be created.)
constexpr HRESULT QX_PAINTER_REFUSED = 1;

// Top bit of a frame's ColorSpace: rows are stored bottom-up (the name the samples use).
constexpr LONG QX_COLORSPACE_BOTTOM_UP = QX_CS_BOTTOM_UP;

// ---- audio samples --------------------------------------------------------------------------
// An audio sample whose buffer starts with a little-endian WAVEFORMATEX header (18 bytes plus
// its extra bytes) followed by the audio bytes; the header fields are read from the buffer.
QX_INTERFACE(IQXAudioData, IQXMediaData, "A1858644-1101-4825-A7FE-3AA261BA74AC");
struct IQXAudioData : IQXMediaData {
  virtual HRESULT get_FormatTag(LONG* value) = 0;
  virtual HRESULT get_SampleRate(LONG* value) = 0;
  virtual HRESULT get_Bitrate(LONG* value) = 0;  // average bytes per second x 8
  virtual HRESULT get_Channels(LONG* value) = 0;
  virtual HRESULT get_SampleSize(LONG* value) = 0;  // bits per sample
  virtual HRESULT get_BlockAlign(LONG* value) = 0;
  virtual HRESULT get_ChannelsMask(LONG* value) = 0;
  virtual HRESULT put_ChannelsMask(LONG value) = 0;
};
QX_DISPATCH_TABLE(IQXAudioData,
                  QX_GET(FormatTag, 0x31129),
                  QX_GET(SampleRate, 0x3112a),
                  QX_GET(Bitrate, 0x3112b),
                  QX_GET(Channels, 0x3112c),
                  QX_GET(SampleSize, 0x3112d),
                  QX_GET(BlockAlign, 0x3112e),
                  QX_PROP(ChannelsMask, 0x3112f));

// An audio sample of the IQXAudioData layout with an ordered list of packet offsets.
QX_INTERFACE(IQXPacketsAudioData, IQXAudioData, "AB92459A-0727-491B-9E7F-FB0D1AA81F7B");
struct IQXPacketsAudioData : IQXAudioData {
  virtual HRESULT get_PacketsCount(LONG* value) = 0;
  // S_FALSE with 0 for an index outside the list.
  virtual HRESULT get_PacketOffset(LONG Index, LONG* value) = 0;
  virtual HRESULT AddPacket(LONG Offset) = 0;
  // Inserts before Index; an index at or past the end extends the list with zeros.
  virtual HRESULT InsertPacket(LONG Index, LONG Offset) = 0;
  // S_FALSE for an index outside the list.
  virtual HRESULT RemovePacket(LONG Index) = 0;
  virtual HRESULT RemovePacketAll() = 0;
};
QX_DISPATCH_TABLE(IQXPacketsAudioData,
                  QX_GET(PacketsCount, 0x33c21),
                  QX_GET(PacketOffset, 0x33c22, u"Index"),
                  QX_METHOD(AddPacket, 0x33c23, u"Offset"),
                  QX_METHOD(InsertPacket, 0x33c24, u"Index", u"Offset"),
                  QX_METHOD(RemovePacket, 0x33c25, u"Index"),
                  QX_METHOD(RemovePacketAll, 0x33c26));

// An audio sample that keeps its format header in a block of its own beside the audio bytes.
QX_INTERFACE(IQXAudioDataEx, IQXMediaData, "A5B7E717-3EF0-4473-884D-A42C41E80AE1");
struct IQXAudioDataEx : IQXMediaData {
  virtual HRESULT get_FormatTag(LONG* value) = 0;
  virtual HRESULT get_SampleRate(LONG* value) = 0;
  virtual HRESULT get_Bitrate(LONG* value) = 0;
  virtual HRESULT get_Channels(LONG* value) = 0;
  virtual HRESULT get_SampleSize(LONG* value) = 0;
  virtual HRESULT get_BlockAlign(LONG* value) = 0;
  virtual HRESULT get_ChannelsMask(LONG* value) = 0;
  virtual HRESULT put_ChannelsMask(LONG value) = 0;
  // Drops the old header bytes and reserves HeaderSize bytes (with the 0xFF slack of a block).
  virtual HRESULT AllocateHeader(LONG HeaderSize) = 0;
  virtual HRESULT get_Header(BYTE** value) = 0;
  virtual HRESULT get_HeaderSize(LONG* value) = 0;
};
QX_DISPATCH_TABLE(IQXAudioDataEx,
                  QX_GET(FormatTag, 0x33451),
                  QX_GET(SampleRate, 0x33452),
                  QX_GET(Bitrate, 0x33453),
                  QX_GET(Channels, 0x33454),
                  QX_GET(SampleSize, 0x33455),
                  QX_GET(BlockAlign, 0x33456),
                  QX_PROP(ChannelsMask, 0x33457),
                  QX_METHOD(AllocateHeader, 0x33458, u"HeaderSize"),
                  QX_GET(Header, 0x33459),
                  QX_GET(HeaderSize, 0x3345a));

// The audio FIFO: queues audio samples of any length and hands out samples of n sample frames
// with time stamps and durations in milliseconds. Every method holds the object's lock.
QX_INTERFACE(IQXAudioBuffer, IDispatch, "ACB6CE9F-0E75-4B17-8512-668FF3B10745");
struct IQXAudioBuffer : IDispatch {
  virtual HRESULT get_Mode(LONG* value) = 0;
  virtual HRESULT put_Mode(LONG value) = 0;  // 0 to 3; other values are ignored
  virtual HRESULT get_MaxBufferSize(LONG* value) = 0;
  virtual HRESULT put_MaxBufferSize(LONG value) = 0;
  virtual HRESULT get_BufferSize(LONG* value) = 0;  // queued sample frames
  virtual HRESULT get_CurrentTimeStamp(double* value) = 0;  // -1.0 while unknown
  virtual HRESULT SetArrayData(SAFEARRAY* pAudio) = 0;
  virtual HRESULT SetData(IQXAudioData* pAudio) = 0;
  virtual HRESULT GetData(LONG nSamples, IQXAudioData** pAudio) = 0;
  virtual HRESULT ClearBuffer() = 0;
};
QX_DISPATCH_TABLE(IQXAudioBuffer,
                  QX_PROP(Mode, 0x324b1),
                  QX_PROP(MaxBufferSize, 0x324b2),
                  QX_GET(BufferSize, 0x324b3),
                  QX_GET(CurrentTimeStamp, 0x324b4),
                  QX_METHOD(SetArrayData, 0x324ba, u"pAudio"),
                  QX_METHOD(SetData, 0x324bb, u"pAudio"),
                  QX_METHOD(GetData, 0x324bc, u"nSamples", u"pAudio"),
                  QX_METHOD(ClearBuffer, 0x324bd));

// ---- video frames ---------------------------------------------------------------------------
// One decoded picture over the sample's block: planes, strides, size, colour space, aspect,
// interlacing. Setting a property never moves the planes; SetDefaultStrides and
// AllocateBuffer(0 or less) lay the frame out from Width, Height and ColorSpace.
QX_INTERFACE(IQXUncompressedVideoFrame, IQXMediaData, "A78DE084-9D29-431C-B76B-B996D02F5F02");
struct IQXUncompressedVideoFrame : IQXMediaData {
  virtual HRESULT get_Plane(LONG Index, BYTE** value) = 0;
  virtual HRESULT put_Plane(LONG Index, BYTE* value) = 0;
  virtual HRESULT get_Stride(LONG Index, LONG* value) = 0;
  virtual HRESULT put_Stride(LONG Index, LONG value) = 0;
  virtual HRESULT get_ColorSpace(LONG* value) = 0;
  virtual HRESULT put_ColorSpace(LONG value) = 0;
  virtual HRESULT SetDefaultStrides() = 0;
  virtual HRESULT get_Width(LONG* value) = 0;
  virtual HRESULT put_Width(LONG value) = 0;
  virtual HRESULT get_Height(LONG* value) = 0;
  virtual HRESULT put_Height(LONG value) = 0;
  virtual HRESULT get_AspectRatioX(LONG* value) = 0;
  virtual HRESULT put_AspectRatioX(LONG value) = 0;
  virtual HRESULT get_AspectRatioY(LONG* value) = 0;
  virtual HRESULT put_AspectRatioY(LONG value) = 0;
  virtual HRESULT get_Interlaced(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Interlaced(VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IQXUncompressedVideoFrame,
                  QX_PROP(Plane, 0x31511, u"Index"),
                  QX_PROP(Stride, 0x31512, u"Index"),
                  QX_PROP(ColorSpace, 0x31513),
                  QX_METHOD(SetDefaultStrides, 0x31514),
                  QX_PROP(Width, 0x31515),
                  QX_PROP(Height, 0x31516),
                  QX_PROP(AspectRatioX, 0x31517),
                  QX_PROP(AspectRatioY, 0x31518),
                  QX_PROP(Interlaced, 0x31519));

// The default interface of uncompressed frames: the frame as a self-describing byte array
// (104-byte header, then the rows without stride padding) or as Base64 text.
QX_INTERFACE(IQXUncompressedVideoFrameSerialize, IQXUncompressedVideoFrame, "A9063236-01B8-4B21-9A8D-4B82C819D32B");
struct IQXUncompressedVideoFrameSerialize : IQXUncompressedVideoFrame {
  virtual HRESULT ToSafeArray(SAFEARRAY** value) = 0;
  virtual HRESULT FromSafeArray(SAFEARRAY* value) = 0;
  virtual HRESULT ToBASE64(BSTR* value) = 0;
  virtual HRESULT FromBASE64(BSTR value) = 0;
};
QX_DISPATCH_TABLE(IQXUncompressedVideoFrameSerialize,
                  QX_METHOD(ToSafeArray, 0x318f9),
                  QX_METHOD(FromSafeArray, 0x318fa, u"pArray"),
                  QX_METHOD(ToBASE64, 0x318fb),
                  QX_METHOD(FromBASE64, 0x318fc, u"Text"));

// One coded video frame: the coded bytes, the codec's four-character code and the frame type
// (1 marks a key frame).
QX_INTERFACE(IQXCompressedVideoFrame, IQXMediaData, "A1AB8643-9E1E-4037-A4C1-D166CCF47467");
struct IQXCompressedVideoFrame : IQXMediaData {
  virtual HRESULT get_fccHandler(ULONG* value) = 0;
  virtual HRESULT put_fccHandler(ULONG value) = 0;
  virtual HRESULT get_IsKeyFrame(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_FrameType(LONG* value) = 0;
  virtual HRESULT put_FrameType(LONG value) = 0;
};
QX_DISPATCH_TABLE(IQXCompressedVideoFrame,
                  QX_PROP(fccHandler, 0x318f9),
                  QX_GET(IsKeyFrame, 0x318fa),
                  QX_PROP(FrameType, 0x318fb));

// The text box of a subtitle (member names as the interface publishes them).
struct tagRECT {
  LONG Left;
  LONG Top;
  LONG right;
  LONG bottom;
};

// One subtitle: the text bytes in the block (encoding left to the producers) and its placement.
QX_INTERFACE(IQXSubtitleData, IQXMediaData, "A6FDBD8F-33B1-4092-B731-005A41579FAA");
struct IQXSubtitleData : IQXMediaData {
  virtual HRESULT get_TextBox(tagRECT* value) = 0;
  virtual HRESULT put_TextBox(tagRECT value) = 0;
  virtual HRESULT get_TypeScroll(LONG* value) = 0;
  virtual HRESULT put_TypeScroll(LONG value) = 0;
  virtual HRESULT get_ContinuousScroll(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ContinuousScroll(VARIANT_BOOL value) = 0;
  virtual HRESULT get_TextOverlay(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_TextOverlay(VARIANT_BOOL value) = 0;
  virtual HRESULT get_AutoScale(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_AutoScale(VARIANT_BOOL value) = 0;
};
QX_DISPATCH_TABLE(IQXSubtitleData,
                  QX_PROP(TextBox, 0x33839),
                  QX_PROP(TypeScroll, 0x3383a),
                  QX_PROP(ContinuousScroll, 0x3383b),
                  QX_PROP(TextOverlay, 0x3383c),
                  QX_PROP(AutoScale, 0x3383d));

// A DVD subpicture: one colour index (0 to 3) per pixel in the block, rows of |Width| bytes,
// a list of display marks and a highlight rectangle. Draw blends it onto a planar 4:2:0 frame
// at that frame's time.
QX_INTERFACE(IQXDVDSubpictureFrame, IQXMediaData, "AEE83C44-5BE4-4545-9657-6A47184ACB4F");
struct IQXDVDSubpictureFrame : IQXMediaData {
  virtual HRESULT get_Width(LONG* value) = 0;
  virtual HRESULT put_Width(LONG value) = 0;
  virtual HRESULT get_Height(LONG* value) = 0;
  virtual HRESULT put_Height(LONG value) = 0;
  // Color: a 4 x 4 byte array, for colour index 0 to 3 its Y, U, V and alpha (0 to 15);
  // Left and Top -1 mean "as the mark before". Sets Duration to Delay.
  virtual HRESULT AddMark(double Delay, SAFEARRAY* Color, LONG Left, LONG Top) = 0;
  virtual HRESULT AddStopMark(double Delay) = 0;
  virtual HRESULT get_MarkCount(LONG* value) = 0;
  // S_FALSE and nothing written for an index outside the list.
  virtual HRESULT get_Mark(LONG Index, VARIANT_BOOL* pStopMark, double* pDelay, SAFEARRAY** pColor,
                           LONG* pLeft, LONG* pTop) = 0;
  virtual HRESULT get_HighlightEnable(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_HighlightEnable(VARIANT_BOOL value) = 0;
  virtual HRESULT get_HighlightLeft(LONG* value) = 0;
  virtual HRESULT put_HighlightLeft(LONG value) = 0;
  virtual HRESULT get_HighlightTop(LONG* value) = 0;
  virtual HRESULT put_HighlightTop(LONG value) = 0;
  virtual HRESULT get_HighlightWidth(LONG* value) = 0;
  virtual HRESULT put_HighlightWidth(LONG value) = 0;
  virtual HRESULT get_HighlightHeight(LONG* value) = 0;
  virtual HRESULT put_HighlightHeight(LONG value) = 0;
  virtual HRESULT get_HighlightColorY(LONG Index, BYTE* value) = 0;
  virtual HRESULT put_HighlightColorY(LONG Index, BYTE value) = 0;
  virtual HRESULT get_HighlightColorU(LONG Index, BYTE* value) = 0;
  virtual HRESULT put_HighlightColorU(LONG Index, BYTE value) = 0;
  virtual HRESULT get_HighlightColorV(LONG Index, BYTE* value) = 0;
  virtual HRESULT put_HighlightColorV(LONG Index, BYTE value) = 0;
  virtual HRESULT get_HighlightAlpha(LONG Index, BYTE* value) = 0;
  virtual HRESULT put_HighlightAlpha(LONG Index, BYTE value) = 0;  // 15 or more is stored as 15
  virtual HRESULT Draw(IQXUncompressedVideoFrame* pFrame) = 0;
};
QX_DISPATCH_TABLE(IQXDVDSubpictureFrame,
                  QX_PROP(Width, 0x32899),
                  QX_PROP(Height, 0x3289a),
                  QX_METHOD(AddMark, 0x328a2, u"Delay", u"Color", u"Left", u"Top"),
                  QX_METHOD(AddStopMark, 0x328a3, u"Delay"),
                  QX_GET(MarkCount, 0x328a7),
                  QX_GET(Mark, 0x328a8, u"Index", u"pStopMark", u"pDelay", u"pColor", u"pLeft", u"pTop"),
                  QX_PROP(HighlightEnable, 0x328ac),
                  QX_PROP(HighlightLeft, 0x328ad),
                  QX_PROP(HighlightTop, 0x328ae),
                  QX_PROP(HighlightWidth, 0x328af),
                  QX_PROP(HighlightHeight, 0x328b0),
                  QX_PROP(HighlightColorY, 0x328b6, u"Index"),
                  QX_PROP(HighlightColorU, 0x328b7, u"Index"),
                  QX_PROP(HighlightColorV, 0x328b8, u"Index"),
                  QX_PROP(HighlightAlpha, 0x328b9, u"Index"),
                  QX_METHOD(Draw, 0x328ca, u"pFrame"));

// ---- metadata -------------------------------------------------------------------------------
// Descriptive metadata of a media file: text tags, year, track, a cover picture, name/value
// pairs and markers. Not a sample.
QX_INTERFACE(IQXExtraData, IDispatch, "A04698FD-7956-4BCF-B579-512CBC1ECB0F");
struct IQXExtraData : IDispatch {
  virtual HRESULT get_Album(BSTR* value) = 0;
  virtual HRESULT put_Album(BSTR value) = 0;
  virtual HRESULT get_Artist(BSTR* value) = 0;
  virtual HRESULT put_Artist(BSTR value) = 0;
  virtual HRESULT get_Comments(BSTR* value) = 0;
  virtual HRESULT put_Comments(BSTR value) = 0;
  virtual HRESULT get_Copyright(BSTR* value) = 0;
  virtual HRESULT put_Copyright(BSTR value) = 0;
  virtual HRESULT get_Title(BSTR* value) = 0;
  virtual HRESULT put_Title(BSTR value) = 0;
  virtual HRESULT get_Year(LONG* value) = 0;
  virtual HRESULT put_Year(LONG value) = 0;
  virtual HRESULT get_URL(BSTR* value) = 0;
  virtual HRESULT put_URL(BSTR value) = 0;
  virtual HRESULT get_Track(LONG* value) = 0;
  virtual HRESULT put_Track(LONG value) = 0;
  virtual HRESULT get_EncodedBy(BSTR* value) = 0;
  virtual HRESULT put_EncodedBy(BSTR value) = 0;
  virtual HRESULT get_Composer(BSTR* value) = 0;
  virtual HRESULT put_Composer(BSTR value) = 0;
  virtual HRESULT get_Genre(BSTR* value) = 0;
  virtual HRESULT put_Genre(BSTR value) = 0;
  virtual HRESULT get_OriginalArtist(BSTR* value) = 0;
  virtual HRESULT put_OriginalArtist(BSTR value) = 0;
  virtual HRESULT get_Picture(IPictureDisp** value) = 0;
  virtual HRESULT put_Picture(IPictureDisp* value) = 0;
  virtual HRESULT get_AdditionalCount(LONG* value) = 0;
  // An index outside the list writes nothing.
  virtual HRESULT GetAddParam(LONG Index, BSTR* Name, BSTR* Value) = 0;
  // Extends the list with empty pairs up to Index first.
  virtual HRESULT SetAddParam(LONG Index, BSTR Name, BSTR Value) = 0;
  virtual HRESULT DeleteAdditional(LONG Index) = 0;
  virtual HRESULT get_MarkerCount(LONG* value) = 0;
  // An index outside the list writes nothing.
  virtual HRESULT GetMarker(LONG Index, double* Position, double* Length, BSTR* Label, BSTR* Note) = 0;
  // Extends the list with (0, 0, empty, empty) markers up to Index first.
  virtual HRESULT SetMarker(LONG Index, double Position, double Length, BSTR Label, BSTR Note) = 0;
  virtual HRESULT DeleteMarker(LONG Index) = 0;
  // A new, empty metadata object (nothing is copied).
  virtual HRESULT CreateDuplicate(IQXExtraData** value) = 0;
};
QX_DISPATCH_TABLE(IQXExtraData,
                  QX_PROP(Album, 0x32c81),
                  QX_PROP(Artist, 0x32c82),
                  QX_PROP(Comments, 0x32c83),
                  QX_PROP(Copyright, 0x32c84),
                  QX_PROP(Title, 0x32c86),
                  QX_PROP(Year, 0x32c87),
                  QX_PROP(URL, 0x32c88),
                  QX_PROP(Track, 0x32c89),
                  QX_PROP(EncodedBy, 0x32c8a),
                  QX_PROP(Composer, 0x32c8b),
                  QX_PROP(Genre, 0x32c8c),
                  QX_PROP(OriginalArtist, 0x32c8d),
                  QX_PROP(Picture, 0x32c8e),
                  QX_GET(AdditionalCount, 0x32c94),
                  QX_METHOD(GetAddParam, 0x32c95, u"Index", u"Name", u"Value"),
                  QX_METHOD(SetAddParam, 0x32c96, u"Index", u"Name", u"Value"),
                  QX_METHOD(DeleteAdditional, 0x32c97, u"Index"),
                  QX_GET(MarkerCount, 0x32c9e),
                  QX_METHOD(GetMarker, 0x32c9f, u"Index", u"Position", u"Length", u"Label", u"Note"),
                  QX_METHOD(SetMarker, 0x32ca0, u"Index", u"Position", u"Length", u"Label", u"Note"),
                  QX_METHOD(DeleteMarker, 0x32ca1, u"Index"),
                  QX_METHOD(CreateDuplicate, 0x32cb2));

// ==== video frame processing ==================================================================
// The frame transform, the painter and the colour transform. Their refusals are small positive
// statuses, not failure codes (see each member).

// The three serve IDispatch by rules of their own: a name table of member, get_/put_ and
// parameter names; the call checked before the member is looked up, a property-put marker
// first among the named arguments taken as the last parameter of any call; the member's status
// handed back as it is (so the positive refusals reach late-bound callers too, kept on
// purpose); frame arguments that must be uncompressed frames; ULONG values as 4-byte integers.
inline constexpr qxcom::DispatchRules kQXFrameProcessingDispatch{
    .nameTable = true,
    .checkCallFirst = true,
    .putMarkerOnAnyCall = true,
    .memberStatus = true,
    .requireInterfaces = true,
    .ulongAsLong = true,
};

// Turns uncompressed frames into frames of the size, display aspect and colour space of a
// video format: fit or crop, resize, deinterlace, row-direction flip, colour conversion and a
// border colour for the uncovered area. TransformFrame hands back the input frame itself when
// nothing is to be done. Statuses: 7 the input is null or not a usable uncompressed frame (or
// the source or destination has no pixels), 2 the output frame cannot be created.
QX_INTERFACE(IQXVideoFrameTransform, IDispatch, "A85AD485-8667-4846-B56C-23ECCB661503");
struct IQXVideoFrameTransform : IDispatch {
  virtual HRESULT SetVideoFormat(IUnknown* pVideoFormat) = 0;
  virtual HRESULT get_ResizeMode(LONG* pVal) = 0;  // 0 nearest, 1 linear, 2 cubic, 3 area average
  virtual HRESULT put_ResizeMode(LONG pVal) = 0;
  virtual HRESULT get_DeinterlaceEnabled(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_DeinterlaceEnabled(VARIANT_BOOL pVal) = 0;
  virtual HRESULT get_DeinterlaceMethod(LONG* pVal) = 0;  // 0 blend, 1 keep the even rows
  virtual HRESULT put_DeinterlaceMethod(LONG pVal) = 0;
  virtual HRESULT get_CropScale(LONG* pVal) = 0;  // 0 fit .. 100 fill
  virtual HRESULT put_CropScale(LONG pVal) = 0;
  virtual HRESULT get_DstBorderGrayScale(ULONG* pVal) = 0;  // red in bits 0-7, green 8-15, blue 16-23
  virtual HRESULT put_DstBorderGrayScale(ULONG pVal) = 0;
  virtual HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) = 0;
  virtual HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) = 0;
  virtual HRESULT TransformFrame(IUnknown* pInpFrame, IUnknown** pOutFrame) = 0;
  virtual HRESULT ReleaseBuffers() = 0;
};
QX_DISPATCH_TABLE_RULES(IQXVideoFrameTransform, kQXFrameProcessingDispatch,
                  QX_METHOD(SetVideoFormat, 204001, u"pVideoFormat"),
                  QX_PROP(ResizeMode, 204002, u"pVal"),
                  QX_PROP(DeinterlaceEnabled, 204003, u"pVal"),
                  QX_PROP(DeinterlaceMethod, 204004, u"pVal"),
                  QX_PROP(CropScale, 204005, u"pVal"),
                  QX_PROP(DstBorderGrayScale, 204006, u"pVal"),
                  QX_METHOD(SetAddParam, 204007, u"ParamName", u"ParamValue"),
                  QX_METHOD(GetAddParam, 204008, u"ParamName", u"ParamValue"),
                  QX_METHOD(TransformFrame, 204009, u"pInpFrame", u"pOutFrame"),
                  QX_METHOD(ReleaseBuffers, 204010));

// Draws a picture onto a frame: opaquely, through a mask (the Y plane of a planar frame of the
// picture's size, 255 opaque) or with a colour key. Keys are 24-bit: for RGB frames the first
// three pixel bytes as a little-endian number, for YUV frames Y in bits 16-23, U 8-15, V 0-7.
// Statuses: 0 drawn or nothing visible, 1 refused.
QX_INTERFACE(IQXVideoFramePainter, IDispatch, "A04B8788-F3E5-463A-95F5-FFFE39DDEF8C");
struct IQXVideoFramePainter : IDispatch {
  virtual HRESULT DrawMasked(IQXUncompressedVideoFrame* pFrame, LONG Left, LONG Top,
                             IQXUncompressedVideoFrame* pPicture, IQXUncompressedVideoFrame* pMask) = 0;
  virtual HRESULT DrawMaskedUnknown(IUnknown* pFrame, LONG Left, LONG Top, IUnknown* pPicture, IUnknown* pMask) = 0;
  virtual HRESULT DrawColorKey(IQXUncompressedVideoFrame* pFrame, LONG Left, LONG Top,
                               IQXUncompressedVideoFrame* pPicture, LONG ColorKey) = 0;
  virtual HRESULT DrawColorKeyUnknown(IUnknown* pFrame, LONG Left, LONG Top, IUnknown* pPicture, LONG ColorKey) = 0;
  virtual HRESULT ConvetColorKey(LONG SrcColorSpace, LONG DstColorSpace, LONG SrcColorKey, LONG* pDstColorKey) = 0;
};
QX_DISPATCH_TABLE_RULES(IQXVideoFramePainter, kQXFrameProcessingDispatch,
                  QX_METHOD(DrawMasked, 209010, u"pFrame", u"Left", u"Top", u"pPicture", u"pMask"),
                  QX_METHOD(DrawMaskedUnknown, 209020, u"pFrame", u"Left", u"Top", u"pPicture", u"pMask"),
                  QX_METHOD(DrawColorKey, 209030, u"pFrame", u"Left", u"Top", u"pPicture", u"ColorKey"),
                  QX_METHOD(DrawColorKeyUnknown, 209040, u"pFrame", u"Left", u"Top", u"pPicture", u"ColorKey"),
                  // "Convet" is the published member name; kept on purpose.
                  QX_METHOD(ConvetColorKey, 209100, u"SrcColorSpace", u"DstColorSpace", u"SrcColorKey",
                            u"pDstColorKey"));

// Brightness, contrast and gamma of a frame, in place, through a 256-entry table: the Y bytes
// of YUV frames, the colour bytes of RGB frames. Level -255..255 (0 changes nothing).
QX_INTERFACE(IQXVideoFrameColorTransform, IDispatch, "ACB91A6E-430B-46EA-BD08-6A2C81602577");
struct IQXVideoFrameColorTransform : IDispatch {
  virtual HRESULT AdjustBrightness(IQXUncompressedVideoFrame* pFrame, LONG Level) = 0;
  virtual HRESULT AdjustContrast(IQXUncompressedVideoFrame* pFrame, LONG Level) = 0;
  virtual HRESULT AdjustGamma(IQXUncompressedVideoFrame* pFrame, LONG Level) = 0;
};
QX_DISPATCH_TABLE_RULES(IQXVideoFrameColorTransform, kQXFrameProcessingDispatch,
                  QX_METHOD(AdjustBrightness, 205001, u"pFrame", u"Level"),
                  QX_METHOD(AdjustContrast, 205002, u"pFrame", u"Level"),
                  QX_METHOD(AdjustGamma, 205003, u"pFrame", u"Level"));
