/*
 * Holds the decoded fields of DVD navigation packets as COM objects that are filled through put_
 * and Set methods and read back through get_ and Get methods. The parsers in nav_parsers.cpp
 * create one top-level object per packet and copy values in; nothing here reads packet bytes. A
 * PCI object hands out a highlight object, which in turn hands out its button objects by index, so
 * highlight data is reached through that chain. Scalar fields start at zero, and their inline
 * setters store what they are given without checking ranges or relations between fields. Most
 * accessors come from the macros below, which are undefined again at the end of the header.
 */
#pragma once
// The DVD navigation packet classes: plain value holders for the PCI (with its highlight and 36
// buttons), the DSI and the RDI of a navigation pack.
#include <array>
#include <iterator>
#include <cstdint>
#include <vector>

#include "qx/packetyard.h"
#include "qxcom/object.h"

namespace packetyard {

// A byte-array property held as the object's own copy.
class ByteArrayProperty {
 public:
  ~ByteArrayProperty() { Clear(); }
  // A new copy for the caller, or null when empty.
  HRESULT Get(SAFEARRAY** value) const;
  // Copies the argument's first dimension; null empties; S_FALSE and empty when no copy can be made.
  HRESULT Put(SAFEARRAY* value);
  // Drops the bytes and the flag together so that the two cannot disagree. The vector keeps its
  // capacity, so a later copy of no greater size needs no new allocation.
  void Clear() { bytes_.clear(); held_ = false; }

 private:
  std::vector<uint8_t> bytes_;
  // Starts false beside an empty vector, the same state that Clear restores.
  bool held_ = false;
};

// Property accessors over a member of the stored type (a get of a null pointer is E_POINTER).
#define PY_LONG_PROPERTY(NAME, FIELD)                                                   \
  HRESULT get_##NAME(LONG* value) override { return value ? (*value = FIELD, S_OK) : E_POINTER; } \
  HRESULT put_##NAME(LONG value) override { FIELD = value; return S_OK; }
// The setter stores the value unchanged and cannot fail. Because both functions are marked
// override, a NAME that the interface does not declare stops the build.
#define PY_ULONG_PROPERTY(NAME, FIELD)                                                   \
  HRESULT get_##NAME(ULONG* value) override { return value ? (*value = FIELD, S_OK) : E_POINTER; } \
  HRESULT put_##NAME(ULONG value) override { FIELD = value; return S_OK; }
// The bound comes from the declared array, so resizing the member moves the check with it. For an
// array of 8, indices 0 to 7 are stored or read; index 8 or -1 still returns S_OK, but a put is
// dropped and a get leaves the caller's variable untouched. Callers should therefore initialise
// that variable. A null pointer is reported before the index is looked at.
#define PY_INDEXED_PROPERTY(NAME, TYPE, ARRAY)                                              \
  HRESULT get_##NAME(LONG i, TYPE* value) override {                                       \
    if (!value) return E_POINTER;                                                          \
    if (i >= 0 && i < static_cast<LONG>(std::size(ARRAY))) *value = ARRAY[i];              \
    return S_OK;                                                                           \
  }                                                                                        \
  HRESULT put_##NAME(LONG i, TYPE value) override {                                        \
    if (i >= 0 && i < static_cast<LONG>(std::size(ARRAY))) ARRAY[i] = value;               \
    return S_OK;                                                                           \
  }
// The comma expression in the getter stores first and then yields S_OK, so the null test guards
// both the store and the result.
#define PY_USHORT_PROPERTY(NAME, FIELD)                                                   \
  HRESULT get_##NAME(USHORT* value) override { return value ? (*value = FIELD, S_OK) : E_POINTER; } \
  HRESULT put_##NAME(USHORT value) override { FIELD = value; return S_OK; }
// Any nonzero input counts as true and is normalised to 0xFFFF. Putting 1, for example, reads back
// as VARIANT_TRUE (-1), not as 1.
#define PY_BOOL_PROPERTY(NAME, FIELD)                                                            \
  HRESULT get_##NAME(VARIANT_BOOL* value) override {                                            \
    return value ? (*value = FIELD ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;           \
  }                                                                                             \
  HRESULT put_##NAME(VARIANT_BOOL value) override { FIELD = value ? 0xFFFF : 0; return S_OK; }

// One highlight button: its colour table, rectangle, four neighbours and command. FillPci supplies
// coordinates of 10 bits (0 to 1023) and neighbours of 6 bits (0 to 63), but the setters accept
// any LONG.
class CQXDVDButtonInfo : public qxcom::ComClass<CQXDVDButtonInfo, qxcom::Dual<IQXDVDButtonInfo>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDButtonInfo;
  static constexpr const char16_t* kName = u"CQXDVDButtonInfo";

  PY_LONG_PROPERTY(ColorTable, colorTable_)
  PY_LONG_PROPERTY(StartX, startX_)
  PY_LONG_PROPERTY(EndX, endX_)
  PY_LONG_PROPERTY(StartY, startY_)
  PY_LONG_PROPERTY(EndY, endY_)
  PY_LONG_PROPERTY(Up, up_)
  PY_LONG_PROPERTY(Down, down_)
  PY_LONG_PROPERTY(Left, left_)
  PY_LONG_PROPERTY(Right, right_)
  PY_BOOL_PROPERTY(AutoAction, autoAction_)
  HRESULT get_VMCommand(SAFEARRAY** value) override { return command_.Get(value); }
  // The bytes are copied, so the caller keeps ownership of the array and may destroy it as soon as
  // this returns; PutArray relies on that.
  HRESULT put_VMCommand(SAFEARRAY* value) override { return command_.Put(value); }

 private:
  LONG colorTable_ = 0, startX_ = 0, endX_ = 0, startY_ = 0, endY_ = 0, up_ = 0, down_ = 0, left_ = 0, right_ = 0;
  // Holds 0 or 0xFFFF as written by the boolean macro; the getter tests only for nonzero.
  uint16_t autoAction_ = 0;
  ByteArrayProperty command_;
};

// The highlight part of a PCI: its time range, button counts, colour and contrast codes, group
// types and the button objects.
class CQXDVDHighlightPacket : public qxcom::ComClass<CQXDVDHighlightPacket, qxcom::Dual<IQXDVDHighlightPacket>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDHighlightPacket;
  static constexpr const char16_t* kName = u"CQXDVDHighlightPacket";
  ~CQXDVDHighlightPacket() override;

  PY_USHORT_PROPERTY(HighlightStatus, status_)
  PY_ULONG_PROPERTY(HighlightStartPTS, startPts_)
  PY_ULONG_PROPERTY(HighlightEndPTS, endPts_)
  PY_ULONG_PROPERTY(ButtonSelectionEndPTS, selectionEndPts_)
  PY_LONG_PROPERTY(StartButtonNumber, startButton_)
  PY_LONG_PROPERTY(ButtonsCount, buttonsCount_)
  PY_LONG_PROPERTY(NumSelectedButtonsCount, numSelected_)
  PY_LONG_PROPERTY(ForceSelectButtonNumber, forceSelect_)
  PY_LONG_PROPERTY(ForceActionButtonNumber, forceAction_)
  PY_LONG_PROPERTY(ButtonsGroupCount, groupCount_)
  HRESULT GetSelectionColor(LONG group, LONG type, LONG* value) override { return GetCode(0, group, type, value); }
  // The first argument selects the code table: 0 for selection colour, 1 for selection contrast, 2
  // for action colour and 3 for action contrast. A getter and its setter must pass the same
  // number, or a value written through one would be read from another table.
  HRESULT SetSelectionColor(LONG group, LONG type, LONG value) override { return SetCode(0, group, type, value); }
  HRESULT GetSelectionContr(LONG group, LONG type, LONG* value) override { return GetCode(1, group, type, value); }
  HRESULT SetSelectionContr(LONG group, LONG type, LONG value) override { return SetCode(1, group, type, value); }
  HRESULT GetActionColor(LONG group, LONG type, LONG* value) override { return GetCode(2, group, type, value); }
  HRESULT SetActionColor(LONG group, LONG type, LONG value) override { return SetCode(2, group, type, value); }
  HRESULT GetActionContr(LONG group, LONG type, LONG* value) override { return GetCode(3, group, type, value); }
  HRESULT SetActionContr(LONG group, LONG type, LONG value) override { return SetCode(3, group, type, value); }
  // The index is zero-based, from 0 to 35. FillPci receives the result in a ComPtr, so the pointer
  // handed out has to carry a reference of its own, and it tests the pointer rather than the
  // HRESULT.
  HRESULT ButtonInfoGetAt(LONG index, IQXDVDButtonInfo** value) override;
  HRESULT ButtonGroupTypeGetAt(LONG index, LONG* value) override;
  // The index is the zero-based group, 0 to 2; FillPci passes a type of three bits, 0 to 7.
  HRESULT ButtonGroupSetAt(LONG index, LONG type) override;

 protected:
  HRESULT FinalConstruct() override;

 private:
  // All four colour and contrast getters end here, as their setters do in SetCode. The dimensions
  // of codes_ limit the table to 0-3, the group to 0-2 and the type to 0-3.
  HRESULT GetCode(int table, LONG group, LONG type, LONG* value);
  HRESULT SetCode(int table, LONG group, LONG type, LONG value);
  uint16_t status_ = 0;
  ULONG startPts_ = 0, endPts_ = 0, selectionEndPts_ = 0;
  LONG startButton_ = 0, buttonsCount_ = 0, numSelected_ = 0, forceSelect_ = 0, forceAction_ = 0, groupCount_ = 0;
  // 48 codes in all: four tables, each with three groups of four types. FillPci writes 4-bit
  // values, 0 to 15.
  LONG codes_[4][3][4] = {};
  LONG groupTypes_[3] = {};
  // Plain interface pointers that start null. The array releases nothing by itself, so any
  // reference kept here needs an explicit Release.
  std::array<IQXDVDButtonInfo*, 36> buttons_{};
};

// The PCI fields plus nine angle offsets and one highlight object, which callers reach through
// GetDVDHighlightPacket instead of setting it.
class CQXDVDPCIPacket : public qxcom::ComClass<CQXDVDPCIPacket, qxcom::Dual<IQXDVDPCIPacket>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDPCIPacket;
  static constexpr const char16_t* kName = u"CQXDVDPCIPacket";
  ~CQXDVDPCIPacket() override;

  PY_ULONG_PROPERTY(LBA, lba_)
  PY_ULONG_PROPERTY(UserOperationsFlags, userOps_)
  PY_ULONG_PROPERTY(VOBUStartPTS, vobuStart_)
  PY_ULONG_PROPERTY(VOBUEndPTS, vobuEnd_)
  PY_ULONG_PROPERTY(VOBUEndSeqPTS, vobuEndSeq_)
  PY_ULONG_PROPERTY(CellTime, cellTime_)
  HRESULT put_APSFlags(SHORT value) override { aps_ = value; return S_OK; }
  // Written out by hand because no macro above covers a signed 16-bit property; null handling
  // matches the macros.
  HRESULT get_APSFlags(SHORT* value) override { return value ? (*value = aps_, S_OK) : E_POINTER; }
  HRESULT GetNonSeamlessAngleRelativeOffset(LONG angle, ULONG* value) override;
  // The angle is zero-based: FillPci passes 0 to 8, one for each slot of angles_.
  HRESULT SetNonSeamlessAngleRelativeOffset(LONG angle, ULONG value) override;
  HRESULT GetDVDHighlightPacket(IQXDVDHighlightPacket** value) override;

 protected:
  HRESULT FinalConstruct() override;

 private:
  ULONG lba_ = 0, userOps_ = 0, vobuStart_ = 0, vobuEnd_ = 0, vobuEndSeq_ = 0, cellTime_ = 0;
  SHORT aps_ = 0;
  ULONG angles_[9] = {};
  // A plain pointer, null at first. It has no automatic release, so the reference it may hold must
  // be managed explicitly.
  IQXDVDHighlightPacket* highlight_ = nullptr;
};

// The DSI fields. Per-stream, per-angle and search tables go through the indexed macro, so their
// valid indices follow the array sizes declared at the end of the class.
class CQXDVDDSIPacket : public qxcom::ComClass<CQXDVDDSIPacket, qxcom::Dual<IQXDVDDSIPacket>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDDSIPacket;
  static constexpr const char16_t* kName = u"CQXDVDDSIPacket";

  PY_ULONG_PROPERTY(SCR, scr_)
  PY_ULONG_PROPERTY(LBA, lba_)
  PY_ULONG_PROPERTY(VOBUSize, vobuSize_)
  PY_ULONG_PROPERTY(Ref1EndBlock, ref1_)
  PY_ULONG_PROPERTY(Ref2EndBlock, ref2_)
  PY_ULONG_PROPERTY(Ref3EndBlock, ref3_)
  HRESULT get_VOBNumber(LONG* value) override { return value ? (*value = vob_, S_OK) : E_POINTER; }
  // The interface passes a LONG but the member has 16 bits, so only the low 16 are kept: 65537
  // reads back as 1.
  HRESULT put_VOBNumber(LONG value) override { vob_ = static_cast<uint16_t>(value); return S_OK; }
  HRESULT get_CELLNumber(LONG* value) override { return value ? (*value = cell_, S_OK) : E_POINTER; }
  // Only the low 8 bits are kept, so 257 reads back as 1. The getter widens an unsigned value and
  // cannot return a negative number.
  HRESULT put_CELLNumber(LONG value) override { cell_ = static_cast<uint8_t>(value); return S_OK; }
  PY_ULONG_PROPERTY(CellTime, cellTime_)
  PY_USHORT_PROPERTY(InterleavedUnitFlag, ilvuFlag_)
  PY_ULONG_PROPERTY(ILVUSize, ilvuSize_)
  PY_ULONG_PROPERTY(ILVUNextOffset, ilvuNext_)
  PY_USHORT_PROPERTY(ILVUNextSize, ilvuNextSize_)
  PY_ULONG_PROPERTY(VOBStartPTS, vobStart_)
  PY_ULONG_PROPERTY(VOBEndPTS, vobEnd_)
  PY_INDEXED_PROPERTY(AudioGap1PTS, ULONG, gap1Pts_)
  PY_INDEXED_PROPERTY(AudioGap2PTS, ULONG, gap2Pts_)
  PY_INDEXED_PROPERTY(AudioGap1Duration, ULONG, gap1Len_)
  PY_INDEXED_PROPERTY(AudioGap2Duration, ULONG, gap2Len_)
  PY_INDEXED_PROPERTY(AngleILVUOffset, ULONG, angleOffset_)
  PY_INDEXED_PROPERTY(AngleILVUSize, USHORT, angleSize_)
  PY_ULONG_PROPERTY(NextVOBUVideoOffset, nextVideo_)
  PY_ULONG_PROPERTY(PrevVOBUVideoOffset, prevVideo_)
  PY_INDEXED_PROPERTY(NextVOBUOffset, ULONG, next_)
  PY_INDEXED_PROPERTY(PrevVOBUOffset, ULONG, prev_)
  PY_ULONG_PROPERTY(NextVOBUPossibleVideo, nextVobu_)
  PY_ULONG_PROPERTY(PrevVOBUPossibleVideo, prevVobu_)
  PY_INDEXED_PROPERTY(VOBUAudioOffset, USHORT, audioOffset_)
  PY_INDEXED_PROPERTY(VOBUSPOffset, ULONG, spOffset_)

 private:
  ULONG scr_ = 0, lba_ = 0, vobuSize_ = 0, ref1_ = 0, ref2_ = 0, ref3_ = 0, cellTime_ = 0;
  uint16_t vob_ = 0;
  uint8_t cell_ = 0;
  USHORT ilvuFlag_ = 0, ilvuNextSize_ = 0;
  ULONG ilvuSize_ = 0, ilvuNext_ = 0, vobStart_ = 0, vobEnd_ = 0;
  // Up to two gaps for each of eight audio streams; the same stream index in all four arrays
  // describes one stream.
  ULONG gap1Pts_[8] = {}, gap2Pts_[8] = {}, gap1Len_[8] = {}, gap2Len_[8] = {};
  ULONG angleOffset_[9] = {};
  // Pairs by index with angleOffset_, so both arrays must keep the same length.
  USHORT angleSize_[9] = {};
  ULONG nextVideo_ = 0, prevVideo_ = 0, nextVobu_ = 0, prevVobu_ = 0;
  // Slot 0 of next_ receives the last entry of the packet's forward table, while prev_ keeps the
  // packet's order; FillDsi does the reversal.
  ULONG next_[19] = {}, prev_[19] = {};
  USHORT audioOffset_[8] = {};
  ULONG spOffset_[32] = {};
};

// The RDI fields of a recording: start time, recording date and time, presence flags, mode values
// and two byte arrays for the manufacturer.
class CQXDVDRDIPacket : public qxcom::ComClass<CQXDVDRDIPacket, qxcom::Dual<IQXDVDRDIPacket>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDRDIPacket;
  static constexpr const char16_t* kName = u"CQXDVDRDIPacket";

  PY_ULONG_PROPERTY(VOBUStartPTS, vobuStart_)
  PY_USHORT_PROPERTY(VOBUStartPTSExt, vobuStartExt_)
  PY_LONG_PROPERTY(RecordTimeYear, year_)
  PY_LONG_PROPERTY(RecordTimeMonth, month_)
  PY_LONG_PROPERTY(RecordTimeDay, day_)
  PY_LONG_PROPERTY(RecordTimeHour, hour_)
  PY_LONG_PROPERTY(RecordTimeMinute, minute_)
  PY_LONG_PROPERTY(RecordTimeSecond, second_)
  PY_BOOL_PROPERTY(AspectRatioInfoExist, aspectExists_)
  PY_BOOL_PROPERTY(SubTitleInfoExist, subtitleExists_)
  PY_BOOL_PROPERTY(FilmCameraInfoExist, filmExists_)
  PY_BOOL_PROPERTY(SourceInfoExist, sourceExists_)
  PY_BOOL_PROPERTY(APSInfoExist, apsExists_)
  PY_BOOL_PROPERTY(CGMSInfoExist, cgmsExists_)
  PY_LONG_PROPERTY(AspectRatioMode, aspectMode_)
  HRESULT get_AspectRatioX(LONG* value) override;
  // Neither half of the ratio has a setter or a member of its own here, unlike the neighbouring
  // properties.
  HRESULT get_AspectRatioY(LONG* value) override;
  PY_LONG_PROPERTY(SubTitleMode, subtitleMode_)
  PY_LONG_PROPERTY(FilmCameraMode, filmMode_)
  PY_LONG_PROPERTY(CGMSMode, cgmsMode_)
  PY_LONG_PROPERTY(APSTBMode, apstbMode_)
  PY_LONG_PROPERTY(SourceMode, sourceMode_)
  PY_LONG_PROPERTY(EPNMode, epnMode_)
  HRESULT get_ManufactureID(SAFEARRAY** value) override { return id_.Get(value); }
  HRESULT put_ManufactureID(SAFEARRAY* value) override { return id_.Put(value); }
  HRESULT get_ManufactureData(SAFEARRAY** value) override { return data_.Get(value); }
  HRESULT put_ManufactureData(SAFEARRAY* value) override { return data_.Put(value); }

 private:
  ULONG vobuStart_ = 0;
  USHORT vobuStartExt_ = 0;
  // Separate numbers with no calendar check, so a combination that is not a real date is stored as
  // it stands.
  LONG year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
  // These flags do not gate the mode values: FillRdi stores the modes even when the matching flag
  // is unset, so a reader should look at the flag first.
  uint16_t aspectExists_ = 0, subtitleExists_ = 0, filmExists_ = 0, sourceExists_ = 0, apsExists_ = 0, cgmsExists_ = 0;
  LONG aspectMode_ = 0, subtitleMode_ = 0, filmMode_ = 0, cgmsMode_ = 0, apstbMode_ = 0, sourceMode_ = 0, epnMode_ = 0;
  ByteArrayProperty id_, data_;
};

#undef PY_LONG_PROPERTY
#undef PY_ULONG_PROPERTY
#undef PY_USHORT_PROPERTY
#undef PY_BOOL_PROPERTY
#undef PY_INDEXED_PROPERTY

}  // namespace packetyard
