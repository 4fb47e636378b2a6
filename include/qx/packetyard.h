#pragma once
// Packetyard: MPEG program stream and DVD-Video demultiplexing and multiplexing. Class and
// interface identifiers of the library's classes and their interfaces, shared by every component
// that creates them. The demultiplexer's family interface IQXDemuxerTemplate comes from
// family_codecs.h; the family's multiplexer interface IQXMuxerTemplate is declared here.
#include "qx/codes.h"
#include "qx/family_codecs.h"
#include "qxcom/com.h"

inline constexpr GUID LIBID_Packetyard = qxcom::MakeGuid("{814F7FC9-901B-45B6-BE25-14905A3B990A}");

inline constexpr CLSID CLSID_CQXPSDemuxer = qxcom::MakeGuid("{2BEED3D9-2C11-4A30-8AA2-5A169EFA3BF5}");
inline constexpr CLSID CLSID_CQXDVDPCIPacket = qxcom::MakeGuid("{56C446E2-AF1C-45B5-8A7E-510349325D79}");
inline constexpr CLSID CLSID_CQXDVDDSIPacket = qxcom::MakeGuid("{B69A34B4-D96C-43AB-A76F-01091CD11898}");
inline constexpr CLSID CLSID_CQXDVDRDIPacket = qxcom::MakeGuid("{005546E3-9CF8-491C-B0E9-3F4B69542835}");
inline constexpr CLSID CLSID_CQXDVDHighlightPacket = qxcom::MakeGuid("{8DB20077-5A60-4B3F-A431-A51654469A3A}");
inline constexpr CLSID CLSID_CQXDVDButtonInfo = qxcom::MakeGuid("{7CEFA1F9-9780-435E-9FFD-B9FE4796B3F3}");
inline constexpr CLSID CLSID_CQXPSMuxer = qxcom::MakeGuid("{3F0D6C51-8A42-4E0B-9C7D-2B61E4A0F7C3}");
inline constexpr CLSID CLSID_CQXDVDMuxer = qxcom::MakeGuid("{A7E25B90-14C3-4D8F-B6A1-5C09D3E8F246}");

// ---- stream identifiers and kinds of the demultiplexer --------------------------------------
// A StreamID is the PES stream_id in the high byte and, for private streams 1 and 2 (0xBD,
// 0xBF), the sub-stream number (the first payload byte) in the low byte.
enum QXPSStreamID : USHORT {
  QX_PS_STREAM_VIDEO = 0xE000,     // first MPEG video stream
  QX_PS_STREAM_MPEG_AUDIO = 0xC000,  // first MPEG audio stream
  QX_PS_STREAM_AC3 = 0xBD80,       // first AC-3 stream
  QX_PS_STREAM_DTS = 0xBD88,       // first DTS stream
  QX_PS_STREAM_LPCM = 0xBDA0,      // first DVD LPCM stream
  QX_PS_STREAM_SUBPICTURE = 0xBD20,  // first DVD sub-picture stream
  QX_PS_STREAM_PCI = 0xBF00,       // DVD presentation control information
  QX_PS_STREAM_DSI = 0xBF01,       // DVD data search information
  QX_PS_STREAM_RDI = 0xBF50,       // DVD Video Recording real-time data information
};

// Values of IQXPSDemuxer::SearchState.
enum QXPSSearchState : LONG {
  QX_PS_SEARCH_NONE = 0,      // pass every picture
  QX_PS_SEARCH_SEQUENCE = 1,  // drop pictures until one that begins with a sequence header
  QX_PS_SEARCH_GOP = 2,       // drop pictures until one that holds a GOP header
};

// ---- the program-stream demultiplexer ------------------------------------------------------------
// Program-stream bytes go in through SendData in chunks of any size (null for the end of the
// data); ReceiveData gives one unit of a stream: a compressed video picture (CQXCompressedVideoFrame),
// an audio frame (CQXAudioData behind its 18-byte wave format header), a sub-picture unit
// (CQXMediaData) or a DVD navigation packet object. Every method holds the object's mutex; out
// pointers that are null give E_POINTER. Times are milliseconds.
QX_INTERFACE(IQXPSDemuxer, IQXDemuxerTemplate, "8FC4AF1C-A24D-402F-84D3-A9E3BC57E13B");
struct IQXPSDemuxer : IQXDemuxerTemplate {
  virtual HRESULT get_SearchState(LONG* pVal) = 0;
  virtual HRESULT put_SearchState(LONG value) = 0;
  virtual HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_AutoCorrect(VARIANT_BOOL value) = 0;
  // The audio of an audio stream gathered into one CQXAudioData of about Duration milliseconds.
  virtual HRESULT ReceiveAudio(USHORT StreamID, double Duration, IUnknown** pData) = 0;
  // The system clock reference of the last pack parsed, in milliseconds.
  virtual HRESULT get_SystemTime(double* pData) = 0;
};
QX_DISPATCH_TABLE(IQXPSDemuxer,
                  QX_PROP(SearchState, 0x7A509),
                  QX_PROP(AutoCorrect, 0x7A50A),
                  QX_METHOD(ReceiveAudio, 0x7A53A, u"StreamID", u"Duration", u"pData"),
                  QX_GET(SystemTime, 0x7A544));

// ---- DVD navigation packets --------------------------------------------------------------------
// Plain value holders: a put stores the value as given (narrower storage keeps the low bits), a
// VARIANT_BOOL put stores true for any nonzero value. Byte arrays are one-dimensional VT_UI1
// copies: a get hands out a new array the caller destroys (null when empty), a put copies the
// argument (null empties the property; S_FALSE and empty when no array can be made).

// One menu button of a highlight.
QX_INTERFACE(IQXDVDButtonInfo, IDispatch, "B19098DC-62DE-45B4-B7B2-562BE4D5BFA5");
struct IQXDVDButtonInfo : IDispatch {
  virtual HRESULT get_ColorTable(LONG* value) = 0;
  virtual HRESULT put_ColorTable(LONG value) = 0;
  virtual HRESULT get_StartX(LONG* value) = 0;
  virtual HRESULT put_StartX(LONG value) = 0;
  virtual HRESULT get_EndX(LONG* value) = 0;
  virtual HRESULT put_EndX(LONG value) = 0;
  virtual HRESULT get_StartY(LONG* value) = 0;
  virtual HRESULT put_StartY(LONG value) = 0;
  virtual HRESULT get_EndY(LONG* value) = 0;
  virtual HRESULT put_EndY(LONG value) = 0;
  virtual HRESULT get_AutoAction(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_AutoAction(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Up(LONG* value) = 0;
  virtual HRESULT put_Up(LONG value) = 0;
  virtual HRESULT get_Down(LONG* value) = 0;
  virtual HRESULT put_Down(LONG value) = 0;
  virtual HRESULT get_Left(LONG* value) = 0;
  virtual HRESULT put_Left(LONG value) = 0;
  virtual HRESULT get_Right(LONG* value) = 0;
  virtual HRESULT put_Right(LONG value) = 0;
  virtual HRESULT get_VMCommand(SAFEARRAY** value) = 0;
  virtual HRESULT put_VMCommand(SAFEARRAY* value) = 0;
};
QX_DISPATCH_TABLE(IQXDVDButtonInfo,
                  QX_PROP(ColorTable, 1),
                  QX_PROP(StartX, 2),
                  QX_PROP(EndX, 3),
                  QX_PROP(StartY, 4),
                  QX_PROP(EndY, 5),
                  QX_PROP(AutoAction, 6),
                  QX_PROP(Up, 7),
                  QX_PROP(Down, 8),
                  QX_PROP(Left, 9),
                  QX_PROP(Right, 10),
                  QX_PROP(VMCommand, 11));

// The highlight information of a PCI. Colour tables are indexed by button group 0-2 and the
// code's place 0-3 in the group's entry; indexes out of range store nothing and read 0. It owns
// 36 buttons; ButtonInfoGetAt hands out the button itself (null outside 0-35).
QX_INTERFACE(IQXDVDHighlightPacket, IDispatch, "C5E3B872-C092-4119-ABF5-1AF4197B0A76");
struct IQXDVDHighlightPacket : IDispatch {
  virtual HRESULT get_HighlightStatus(USHORT* value) = 0;
  virtual HRESULT put_HighlightStatus(USHORT value) = 0;
  virtual HRESULT get_HighlightStartPTS(ULONG* value) = 0;
  virtual HRESULT put_HighlightStartPTS(ULONG value) = 0;
  virtual HRESULT get_HighlightEndPTS(ULONG* value) = 0;
  virtual HRESULT put_HighlightEndPTS(ULONG value) = 0;
  virtual HRESULT get_ButtonSelectionEndPTS(ULONG* value) = 0;
  virtual HRESULT put_ButtonSelectionEndPTS(ULONG value) = 0;
  virtual HRESULT get_StartButtonNumber(LONG* value) = 0;
  virtual HRESULT put_StartButtonNumber(LONG value) = 0;
  virtual HRESULT get_ButtonsCount(LONG* value) = 0;
  virtual HRESULT put_ButtonsCount(LONG value) = 0;
  virtual HRESULT get_NumSelectedButtonsCount(LONG* value) = 0;
  virtual HRESULT put_NumSelectedButtonsCount(LONG value) = 0;
  virtual HRESULT get_ForceSelectButtonNumber(LONG* value) = 0;
  virtual HRESULT put_ForceSelectButtonNumber(LONG value) = 0;
  virtual HRESULT get_ForceActionButtonNumber(LONG* value) = 0;
  virtual HRESULT put_ForceActionButtonNumber(LONG value) = 0;
  virtual HRESULT GetSelectionColor(LONG BTNGroup, LONG Type, LONG* value) = 0;
  virtual HRESULT SetSelectionColor(LONG BTNGroup, LONG Type, LONG value) = 0;
  virtual HRESULT GetSelectionContr(LONG BTNGroup, LONG Type, LONG* value) = 0;
  virtual HRESULT SetSelectionContr(LONG BTNGroup, LONG Type, LONG value) = 0;
  virtual HRESULT GetActionColor(LONG BTNGroup, LONG Type, LONG* value) = 0;
  virtual HRESULT SetActionColor(LONG BTNGroup, LONG Type, LONG value) = 0;
  virtual HRESULT GetActionContr(LONG BTNGroup, LONG Type, LONG* value) = 0;
  virtual HRESULT SetActionContr(LONG BTNGroup, LONG Type, LONG value) = 0;
  virtual HRESULT ButtonInfoGetAt(LONG nIndex, IQXDVDButtonInfo** value) = 0;
  virtual HRESULT get_ButtonsGroupCount(LONG* value) = 0;
  virtual HRESULT put_ButtonsGroupCount(LONG value) = 0;
  virtual HRESULT ButtonGroupTypeGetAt(LONG nIndex, LONG* value) = 0;
  virtual HRESULT ButtonGroupSetAt(LONG nIndex, LONG Type) = 0;
};
QX_DISPATCH_TABLE(IQXDVDHighlightPacket,
                  QX_PROP(HighlightStatus, 9),
                  QX_PROP(HighlightStartPTS, 10),
                  QX_PROP(HighlightEndPTS, 11),
                  QX_PROP(ButtonSelectionEndPTS, 12),
                  QX_PROP(StartButtonNumber, 13),
                  QX_PROP(ButtonsCount, 14),
                  QX_PROP(NumSelectedButtonsCount, 15),
                  QX_PROP(ForceSelectButtonNumber, 16),
                  QX_PROP(ForceActionButtonNumber, 17),
                  QX_METHOD(GetSelectionColor, 18, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(SetSelectionColor, 19, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(GetSelectionContr, 20, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(SetSelectionContr, 21, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(GetActionColor, 22, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(SetActionColor, 23, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(GetActionContr, 24, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(SetActionContr, 25, u"BTNGroup", u"Type", u"value"),
                  QX_METHOD(ButtonInfoGetAt, 26, u"nIndex", u"value"),
                  QX_PROP(ButtonsGroupCount, 30),
                  QX_METHOD(ButtonGroupTypeGetAt, 31, u"nIndex", u"value"),
                  QX_METHOD(ButtonGroupSetAt, 32, u"nIndex", u"Type"));

// The presentation control information of one navigation pack; it owns its highlight.
QX_INTERFACE(IQXDVDPCIPacket, IDispatch, "7C530497-DAFD-4D44-B16F-38FE3EFB5FFB");
struct IQXDVDPCIPacket : IDispatch {
  virtual HRESULT get_LBA(ULONG* value) = 0;
  virtual HRESULT put_LBA(ULONG value) = 0;
  virtual HRESULT put_APSFlags(SHORT value) = 0;
  virtual HRESULT get_APSFlags(SHORT* value) = 0;
  virtual HRESULT get_UserOperationsFlags(ULONG* value) = 0;
  virtual HRESULT put_UserOperationsFlags(ULONG value) = 0;
  virtual HRESULT get_VOBUStartPTS(ULONG* value) = 0;
  virtual HRESULT put_VOBUStartPTS(ULONG value) = 0;
  virtual HRESULT get_VOBUEndPTS(ULONG* value) = 0;
  virtual HRESULT put_VOBUEndPTS(ULONG value) = 0;
  virtual HRESULT get_VOBUEndSeqPTS(ULONG* value) = 0;
  virtual HRESULT put_VOBUEndSeqPTS(ULONG value) = 0;
  virtual HRESULT get_CellTime(ULONG* value) = 0;
  virtual HRESULT put_CellTime(ULONG value) = 0;
  virtual HRESULT GetNonSeamlessAngleRelativeOffset(LONG Angle, ULONG* value) = 0;
  virtual HRESULT SetNonSeamlessAngleRelativeOffset(LONG Angle, ULONG value) = 0;
  virtual HRESULT GetDVDHighlightPacket(IQXDVDHighlightPacket** value) = 0;
};
QX_DISPATCH_TABLE(IQXDVDPCIPacket,
                  QX_PROP(LBA, 1), QX_PROP(APSFlags, 2),
                  QX_PROP(UserOperationsFlags, 3),
                  QX_PROP(VOBUStartPTS, 4),
                  QX_PROP(VOBUEndPTS, 5),
                  QX_PROP(VOBUEndSeqPTS, 6),
                  QX_PROP(CellTime, 7),
                  QX_METHOD(GetNonSeamlessAngleRelativeOffset, 10, u"Angle", u"value"),
                  QX_METHOD(SetNonSeamlessAngleRelativeOffset, 11, u"Angle", u"value"),
                  QX_METHOD(GetDVDHighlightPacket, 20, u"value"));

// The data search information of one navigation pack. Indexed properties take the index first;
// an index out of range leaves a get's variable as it was and makes a put store nothing.
QX_INTERFACE(IQXDVDDSIPacket, IDispatch, "84B1A4B7-7B88-4159-BBBE-36EF856C1DAC");
struct IQXDVDDSIPacket : IDispatch {
  virtual HRESULT get_SCR(ULONG* value) = 0;
  virtual HRESULT put_SCR(ULONG value) = 0;
  virtual HRESULT get_LBA(ULONG* value) = 0;
  virtual HRESULT put_LBA(ULONG value) = 0;
  virtual HRESULT get_VOBUSize(ULONG* value) = 0;
  virtual HRESULT put_VOBUSize(ULONG value) = 0;
  virtual HRESULT get_Ref1EndBlock(ULONG* value) = 0;
  virtual HRESULT put_Ref1EndBlock(ULONG value) = 0;
  virtual HRESULT get_Ref2EndBlock(ULONG* value) = 0;
  virtual HRESULT put_Ref2EndBlock(ULONG value) = 0;
  virtual HRESULT get_Ref3EndBlock(ULONG* value) = 0;
  virtual HRESULT put_Ref3EndBlock(ULONG value) = 0;
  virtual HRESULT get_VOBNumber(LONG* value) = 0;
  virtual HRESULT put_VOBNumber(LONG value) = 0;
  virtual HRESULT get_CELLNumber(LONG* value) = 0;
  virtual HRESULT put_CELLNumber(LONG value) = 0;
  virtual HRESULT get_CellTime(ULONG* value) = 0;
  virtual HRESULT put_CellTime(ULONG value) = 0;
  virtual HRESULT get_InterleavedUnitFlag(USHORT* value) = 0;
  virtual HRESULT put_InterleavedUnitFlag(USHORT value) = 0;
  virtual HRESULT get_ILVUSize(ULONG* value) = 0;
  virtual HRESULT put_ILVUSize(ULONG value) = 0;
  virtual HRESULT get_ILVUNextOffset(ULONG* value) = 0;
  virtual HRESULT put_ILVUNextOffset(ULONG value) = 0;
  virtual HRESULT get_ILVUNextSize(USHORT* value) = 0;
  virtual HRESULT put_ILVUNextSize(USHORT value) = 0;
  virtual HRESULT get_VOBStartPTS(ULONG* value) = 0;
  virtual HRESULT put_VOBStartPTS(ULONG value) = 0;
  virtual HRESULT get_VOBEndPTS(ULONG* value) = 0;
  virtual HRESULT put_VOBEndPTS(ULONG value) = 0;
  virtual HRESULT get_AudioGap1PTS(LONG Stream, ULONG* value) = 0;
  virtual HRESULT put_AudioGap1PTS(LONG Stream, ULONG value) = 0;
  virtual HRESULT get_AudioGap2PTS(LONG Stream, ULONG* value) = 0;
  virtual HRESULT put_AudioGap2PTS(LONG Stream, ULONG value) = 0;
  virtual HRESULT get_AudioGap1Duration(LONG Stream, ULONG* value) = 0;
  virtual HRESULT put_AudioGap1Duration(LONG Stream, ULONG value) = 0;
  virtual HRESULT get_AudioGap2Duration(LONG Stream, ULONG* value) = 0;
  virtual HRESULT put_AudioGap2Duration(LONG Stream, ULONG value) = 0;
  virtual HRESULT get_AngleILVUOffset(LONG Angle, ULONG* value) = 0;
  virtual HRESULT put_AngleILVUOffset(LONG Angle, ULONG value) = 0;
  virtual HRESULT get_AngleILVUSize(LONG Angle, USHORT* value) = 0;
  virtual HRESULT put_AngleILVUSize(LONG Angle, USHORT value) = 0;
  virtual HRESULT get_NextVOBUVideoOffset(ULONG* value) = 0;
  virtual HRESULT put_NextVOBUVideoOffset(ULONG value) = 0;
  virtual HRESULT get_PrevVOBUVideoOffset(ULONG* value) = 0;
  virtual HRESULT put_PrevVOBUVideoOffset(ULONG value) = 0;
  virtual HRESULT get_NextVOBUOffset(LONG IndexTime, ULONG* value) = 0;
  virtual HRESULT put_NextVOBUOffset(LONG IndexTime, ULONG value) = 0;
  virtual HRESULT get_PrevVOBUOffset(LONG IndexTime, ULONG* value) = 0;
  virtual HRESULT put_PrevVOBUOffset(LONG IndexTime, ULONG value) = 0;
  virtual HRESULT get_NextVOBUPossibleVideo(ULONG* value) = 0;
  virtual HRESULT put_NextVOBUPossibleVideo(ULONG value) = 0;
  virtual HRESULT get_PrevVOBUPossibleVideo(ULONG* value) = 0;
  virtual HRESULT put_PrevVOBUPossibleVideo(ULONG value) = 0;
  virtual HRESULT get_VOBUAudioOffset(LONG Stream, USHORT* value) = 0;
  virtual HRESULT put_VOBUAudioOffset(LONG Stream, USHORT value) = 0;
  virtual HRESULT get_VOBUSPOffset(LONG Stream, ULONG* value) = 0;
  virtual HRESULT put_VOBUSPOffset(LONG Stream, ULONG value) = 0;
};
QX_DISPATCH_TABLE(IQXDVDDSIPacket,
                  QX_PROP(SCR, 1),
                  QX_PROP(LBA, 2),
                  QX_PROP(VOBUSize, 3),
                  QX_PROP(Ref1EndBlock, 4),
                  QX_PROP(Ref2EndBlock, 5),
                  QX_PROP(Ref3EndBlock, 6),
                  QX_PROP(VOBNumber, 7),
                  QX_PROP(CELLNumber, 8),
                  QX_PROP(CellTime, 9),
                  QX_PROP(InterleavedUnitFlag, 10),
                  QX_PROP(ILVUSize, 11),
                  QX_PROP(ILVUNextOffset, 12),
                  QX_PROP(ILVUNextSize, 13),
                  QX_PROP(VOBStartPTS, 14),
                  QX_PROP(VOBEndPTS, 15),
                  QX_PROP(AudioGap1PTS, 16, u"Stream"),
                  QX_PROP(AudioGap2PTS, 17, u"Stream"),
                  QX_PROP(AudioGap1Duration, 18, u"Stream"),
                  QX_PROP(AudioGap2Duration, 19, u"Stream"),
                  QX_PROP(AngleILVUOffset, 20, u"Angle"),
                  QX_PROP(AngleILVUSize, 21, u"Angle"),
                  QX_PROP(NextVOBUVideoOffset, 22),
                  QX_PROP(PrevVOBUVideoOffset, 23),
                  QX_PROP(NextVOBUOffset, 24, u"IndexTime"),
                  QX_PROP(PrevVOBUOffset, 25, u"IndexTime"),
                  QX_PROP(NextVOBUPossibleVideo, 26),
                  QX_PROP(PrevVOBUPossibleVideo, 27),
                  QX_PROP(VOBUAudioOffset, 28, u"Stream"),
                  QX_PROP(VOBUSPOffset, 29, u"Stream"));

// The real-time data information of DVD Video Recording streams. AspectRatioX and AspectRatioY
// follow from AspectRatioMode.
QX_INTERFACE(IQXDVDRDIPacket, IDispatch, "A8719FBE-A9EB-4F06-9E1F-F390B7408B39");
struct IQXDVDRDIPacket : IDispatch {
  virtual HRESULT get_VOBUStartPTS(ULONG* value) = 0;
  virtual HRESULT put_VOBUStartPTS(ULONG value) = 0;
  virtual HRESULT get_VOBUStartPTSExt(USHORT* value) = 0;
  virtual HRESULT put_VOBUStartPTSExt(USHORT value) = 0;
  virtual HRESULT get_RecordTimeYear(LONG* value) = 0;
  virtual HRESULT put_RecordTimeYear(LONG value) = 0;
  virtual HRESULT get_RecordTimeMonth(LONG* value) = 0;
  virtual HRESULT put_RecordTimeMonth(LONG value) = 0;
  virtual HRESULT get_RecordTimeDay(LONG* value) = 0;
  virtual HRESULT put_RecordTimeDay(LONG value) = 0;
  virtual HRESULT get_RecordTimeHour(LONG* value) = 0;
  virtual HRESULT put_RecordTimeHour(LONG value) = 0;
  virtual HRESULT get_RecordTimeMinute(LONG* value) = 0;
  virtual HRESULT put_RecordTimeMinute(LONG value) = 0;
  virtual HRESULT get_RecordTimeSecond(LONG* value) = 0;
  virtual HRESULT put_RecordTimeSecond(LONG value) = 0;
  virtual HRESULT get_AspectRatioInfoExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_AspectRatioInfoExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_SubTitleInfoExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_SubTitleInfoExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FilmCameraInfoExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FilmCameraInfoExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_SourceInfoExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_SourceInfoExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_APSInfoExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_APSInfoExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CGMSInfoExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CGMSInfoExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_AspectRatioMode(LONG* value) = 0;
  virtual HRESULT put_AspectRatioMode(LONG value) = 0;
  virtual HRESULT get_AspectRatioX(LONG* value) = 0;
  virtual HRESULT get_AspectRatioY(LONG* value) = 0;
  virtual HRESULT get_SubTitleMode(LONG* value) = 0;
  virtual HRESULT put_SubTitleMode(LONG value) = 0;
  virtual HRESULT get_FilmCameraMode(LONG* value) = 0;
  virtual HRESULT put_FilmCameraMode(LONG value) = 0;
  virtual HRESULT get_CGMSMode(LONG* value) = 0;
  virtual HRESULT put_CGMSMode(LONG value) = 0;
  virtual HRESULT get_APSTBMode(LONG* value) = 0;
  virtual HRESULT put_APSTBMode(LONG value) = 0;
  virtual HRESULT get_SourceMode(LONG* value) = 0;
  virtual HRESULT put_SourceMode(LONG value) = 0;
  virtual HRESULT get_EPNMode(LONG* value) = 0;
  virtual HRESULT put_EPNMode(LONG value) = 0;
  virtual HRESULT get_ManufactureID(SAFEARRAY** value) = 0;
  virtual HRESULT put_ManufactureID(SAFEARRAY* value) = 0;
  virtual HRESULT get_ManufactureData(SAFEARRAY** value) = 0;
  virtual HRESULT put_ManufactureData(SAFEARRAY* value) = 0;
};
QX_DISPATCH_TABLE(IQXDVDRDIPacket,
                  QX_PROP(VOBUStartPTS, 1),
                  QX_PROP(VOBUStartPTSExt, 2),
                  QX_PROP(RecordTimeYear, 3),
                  QX_PROP(RecordTimeMonth, 4),
                  QX_PROP(RecordTimeDay, 5),
                  QX_PROP(RecordTimeHour, 6),
                  QX_PROP(RecordTimeMinute, 7),
                  QX_PROP(RecordTimeSecond, 8),
                  QX_PROP(AspectRatioInfoExist, 9),
                  QX_PROP(SubTitleInfoExist, 10),
                  QX_PROP(FilmCameraInfoExist, 11),
                  QX_PROP(SourceInfoExist, 12),
                  QX_PROP(APSInfoExist, 13),
                  QX_PROP(CGMSInfoExist, 14),
                  QX_PROP(AspectRatioMode, 15),
                  QX_GET(AspectRatioX, 16), QX_GET(AspectRatioY, 17),
                  QX_PROP(SubTitleMode, 18),
                  QX_PROP(FilmCameraMode, 19),
                  QX_PROP(CGMSMode, 20),
                  QX_PROP(APSTBMode, 21),
                  QX_PROP(SourceMode, 22),
                  QX_PROP(EPNMode, 23),
                  QX_PROP(ManufactureID, 24),
                  QX_PROP(ManufactureData, 25));

// ---- the multiplexers ------------------------------------------------------------------------------
// Elementary-stream samples go in per stream through SendData (video: one coded picture per
// sample with the headers before it; audio: the sample's buffer starts with its wave format
// header, then the coded bytes; sub-pictures: one unit per sample); ReceiveData hands out one
// CQXMediaData holding the whole packs made by the call, or no sample. Mode bit 0 ends the data,
// bit 1 ends a DVD cell. Times are milliseconds. Every method holds the object's mutex.
// An LPCM stream (0xBDA0-0xBDA7) takes its format from the wave header of its first sample; a
// format DVD LPCM cannot carry (other than 1-8 channels of 16 or 24 bits at 48 or 96 kHz) makes
// that SendData answer QX_E_CANNOT_CREATE_OBJECT and takes the stream out; the others go on.
enum QXMuxerMode : LONG {
  QX_MUX_MODE_NORMAL = 0,
  QX_MUX_MODE_END_OF_DATA = 1,
  QX_MUX_MODE_END_OF_CELL = 2,
};

// Presets of Reset: 0 and 1 MPEG-1 system streams (1 with 20 padding bytes and 30 sectors of
// delay), 2 MPEG-2 program stream, 3 MPEG-2 in 2324-byte packs, 4 DVD-Video (navigation packs),
// 5 DVD rate without navigation packs; -1 the default preset 2.
enum QXMuxerPreset : LONG {
  QX_MUX_PRESET_DEFAULT = -1,
  QX_MUX_PRESET_MPEG1 = 0,
  QX_MUX_PRESET_MPEG1_PADDED = 1,
  QX_MUX_PRESET_MPEG2 = 2,
  QX_MUX_PRESET_MPEG2_2324 = 3,
  QX_MUX_PRESET_DVD = 4,
  QX_MUX_PRESET_DVD_RATE = 5,
};

// AddStream's ExtType: for a video StreamID 0 MPEG-1/2 video, anything else MPEG-4 video; for
// an MPEG audio StreamID 2 marks MPEG-2 audio.
QX_INTERFACE(IQXMuxerTemplate, IDispatch, "5D2C7E14-9B3A-4F61-8E05-A1C4F7B2D963");
struct IQXMuxerTemplate : IDispatch {
  virtual HRESULT Reset(LONG StreamPreset) = 0;
  virtual HRESULT ReceiveData(LONG Mode, IUnknown** pData) = 0;
  virtual HRESULT SendData(USHORT StreamID, IUnknown* pData) = 0;
  virtual HRESULT get_StreamsCount(LONG* pVal) = 0;
  virtual HRESULT GetStreamID(LONG Index, USHORT* StreamID) = 0;
  virtual HRESULT AddStream(USHORT StreamID, LONG ExtType) = 0;
  virtual HRESULT RemoveStreamByIndex(LONG Index) = 0;
  virtual HRESULT RemoveStreamByID(USHORT StreamID) = 0;
  virtual HRESULT RemoveAllStreams() = 0;
  virtual HRESULT get_StreamEnabled(USHORT StreamID, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_StreamEnabled(USHORT StreamID, VARIANT_BOOL value) = 0;
  virtual HRESULT get_StreamNoData(USHORT StreamID, VARIANT_BOOL* pVal) = 0;
};
QX_DISPATCH_TABLE(IQXMuxerTemplate,
                  QX_METHOD(Reset, 600010, u"StreamPreset"),
                  QX_METHOD(ReceiveData, 600040, u"Mode", u"pData"),
                  QX_METHOD(SendData, 600050, u"StreamID", u"pData"),
                  QX_GET(StreamsCount, 600060),
                  QX_METHOD(GetStreamID, 600061, u"Index", u"StreamID"),
                  QX_METHOD(AddStream, 600062, u"StreamID", u"ExtType"),
                  QX_METHOD(RemoveStreamByIndex, 600063, u"Index"),
                  QX_METHOD(RemoveStreamByID, 600064, u"StreamID"),
                  QX_METHOD(RemoveAllStreams, 600065),
                  QX_PROP(StreamEnabled, 600070, u"StreamID"),
                  QX_GET(StreamNoData, 600080, u"StreamID"));

// The program-stream multiplexer's settings. Stream-keyed values of a StreamID that matches no
// stream read -1 (StreamEnabled FALSE); writer settings read 0 (sizes), -1 or TRUE when a Reset
// left no writer. SectorSize, PaddingSize and MuxRate refuse values the packs cannot be made
// with (E_INVALIDARG, nothing changes): a pack must keep at least 128 bytes besides its padding
// bytes (2048 with navigation packs) and at most 65536 in all; a mux rate must give at least one
// pack per second and fit its 22-bit field.
QX_INTERFACE(IQXPSMuxer, IQXMuxerTemplate, "0B8E4F27-6C1D-4A93-B5E2-7D3F9A16C048");
struct IQXPSMuxer : IQXMuxerTemplate {
  virtual HRESULT get_PSTDBufferScale(USHORT StreamID, LONG* pVal) = 0;
  virtual HRESULT put_PSTDBufferScale(USHORT StreamID, LONG value) = 0;
  virtual HRESULT get_PSTDBufferSize(USHORT StreamID, LONG* pVal) = 0;
  virtual HRESULT put_PSTDBufferSize(USHORT StreamID, LONG value) = 0;
  virtual HRESULT get_AlignMode(USHORT StreamID, LONG* pVal) = 0;
  virtual HRESULT put_AlignMode(USHORT StreamID, LONG value) = 0;
  virtual HRESULT get_TimestampsMode(USHORT StreamID, LONG* pVal) = 0;
  virtual HRESULT put_TimestampsMode(USHORT StreamID, LONG value) = 0;
  virtual HRESULT get_SectorSize(LONG* pVal) = 0;
  virtual HRESULT put_SectorSize(LONG value) = 0;
  virtual HRESULT get_PaddingSize(LONG* pVal) = 0;
  virtual HRESULT put_PaddingSize(LONG value) = 0;
  virtual HRESULT get_VideoDelay(LONG* pVal) = 0;
  virtual HRESULT put_VideoDelay(LONG value) = 0;
  virtual HRESULT get_AudioDelay(LONG* pVal) = 0;
  virtual HRESULT put_AudioDelay(LONG value) = 0;
  virtual HRESULT get_PrivateDelay(LONG* pVal) = 0;
  virtual HRESULT put_PrivateDelay(LONG value) = 0;
  virtual HRESULT get_SectorsDelay(LONG* pVal) = 0;
  virtual HRESULT put_SectorsDelay(LONG value) = 0;
  virtual HRESULT get_InsertSysPacket(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_InsertSysPacket(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Original(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_Original(VARIANT_BOOL value) = 0;
  virtual HRESULT get_InsertEndPaket(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_InsertEndPaket(VARIANT_BOOL value) = 0;
  virtual HRESULT get_MuxRate(LONG* pVal) = 0;
  virtual HRESULT put_MuxRate(LONG value) = 0;
};
QX_DISPATCH_TABLE(IQXPSMuxer,
                  QX_PROP(PSTDBufferScale, 601010, u"StreamID"),
                  QX_PROP(PSTDBufferSize, 601020, u"StreamID"),
                  QX_PROP(AlignMode, 601030, u"StreamID"),
                  QX_PROP(TimestampsMode, 601040, u"StreamID"),
                  QX_PROP(SectorSize, 601050),
                  QX_PROP(PaddingSize, 601060),
                  QX_PROP(VideoDelay, 601070),
                  QX_PROP(AudioDelay, 601080),
                  QX_PROP(PrivateDelay, 601090),
                  QX_PROP(SectorsDelay, 601100),
                  QX_PROP(InsertSysPacket, 601110),
                  QX_PROP(Original, 601120),
                  QX_PROP(InsertEndPaket, 601130),
                  QX_PROP(MuxRate, 601140));

// The DVD-Video multiplexer: preset 4 whatever Reset is given (Reset 1 keeps the sector counter
// and the frame counts). Cells are declared with CellAdd; the VOBUs written into each cell are
// reported back by cell and VOBU index (-1 outside the lists). A CQXDVDHighlightPacket sent
// through SendData becomes the highlight information of the navigation packs.
QX_INTERFACE(IQXDVDMuxer, IQXPSMuxer, "E94A1C63-2F85-4B7D-9D30-6A8B5E12C7F9");
struct IQXDVDMuxer : IQXPSMuxer {
  virtual HRESULT get_VOBID(LONG* pVal) = 0;
  virtual HRESULT put_VOBID(LONG value) = 0;
  virtual HRESULT get_CELLID(LONG* pVal) = 0;
  virtual HRESULT put_CELLID(LONG value) = 0;
  virtual HRESULT get_CurrentSector(LONG* pVal) = 0;
  virtual HRESULT put_CurrentSector(LONG value) = 0;
  virtual HRESULT get_AnalogProtectionSystem(LONG* pVal) = 0;
  virtual HRESULT put_AnalogProtectionSystem(LONG value) = 0;
  virtual HRESULT get_UserOperationMask(LONG* pVal) = 0;
  virtual HRESULT put_UserOperationMask(LONG value) = 0;
  virtual HRESULT CellAdd(LONG VOBID, LONG CELLID) = 0;
  // Has no effect and leaves Finalized unwritten: cells end through CellAdd and ReceiveData.
  virtual HRESULT FinalizeCell(VARIANT_BOOL Discontinuity, VARIANT_BOOL* Finalized) = 0;
  virtual HRESULT get_CELLsCount(LONG* pVal) = 0;
  virtual HRESULT get_VOBUsCount(LONG CellIndex, LONG* pVal) = 0;
  virtual HRESULT get_VOBUStartPTM(LONG CellIndex, LONG VobuIndex, LONGLONG* pVal) = 0;
  virtual HRESULT get_VOBUStartSector(LONG CellIndex, LONG VobuIndex, LONG* pVal) = 0;
  virtual HRESULT get_VOBUSectorsCount(LONG CellIndex, LONG VobuIndex, LONG* pVal) = 0;
  virtual HRESULT get_VOBUFramesCount(LONG CellIndex, LONG VobuIndex, LONG* pVal) = 0;
};
QX_DISPATCH_TABLE(IQXDVDMuxer,
                  QX_PROP(VOBID, 602010),
                  QX_PROP(CELLID, 602020),
                  QX_PROP(CurrentSector, 602030),
                  QX_PROP(AnalogProtectionSystem, 602050),
                  QX_PROP(UserOperationMask, 602060),
                  QX_METHOD(CellAdd, 602100, u"VOBID", u"CELLID"),
                  QX_METHOD(FinalizeCell, 602110, u"Discontinuity", u"Finalized"),
                  QX_GET(CELLsCount, 602120),
                  QX_GET(VOBUsCount, 602130, u"CellIndex"),
                  QX_GET(VOBUStartPTM, 602140, u"CellIndex", u"VobuIndex"),
                  QX_GET(VOBUStartSector, 602150, u"CellIndex", u"VobuIndex"),
                  QX_GET(VOBUSectorsCount, 602160, u"CellIndex", u"VobuIndex"),
                  QX_GET(VOBUFramesCount, 602170, u"CellIndex", u"VobuIndex"));
