/*
 * Holds the picture rects, stretch points, colours, fonts and names of other skin objects that the
 * program's controls draw with; the trim bar, for one, keeps a pointer to a TOrbMultyTrimSkinData.
 * A control's block first writes its keys as a list macro and then hands that list to
 * ORB_SKIN_CLASS, which turns it into fields and declares the loading, saving and key table for
 * them. Track, group and audio clips derive from TOrbSelectionSkinData and list just the keys they
 * add. TesselSkinData differs: besides its fixed keys it carries a list of named rects, which may
 * be shared between objects, and a picture built on demand.
 */
#pragma once
// The skin data of the program's own controls: one class per "SKINCONTROLS" type, each with one
// table of keys that drives its fields, constructor values, reading, writing and the value of a
// key absent from the section. Rows are K(Form, Key, ConstructorValue, AbsentValue), in reading
// order; the field bears the key's name.
//
// RegisterOrbSkinControls adds the own types to the skin container's type table; the program
// calls it once before the first skin is loaded.
#include <memory>
#include <vector>

#include "skin/skin_data.h"
#include "vcl/graphics.h"

namespace orb {

using skin::TCustomIniFile;
using skin::TspDataSkinControl;
using skin::TspDataSkinCustomControl;

// Declaring a class with ORB_SKIN_CLASS does not register it, since the macro holds no
// registration code; a new type has to be added to this function as well, under the string its
// SkinTypeName returns. That string, not the class name, ties a section to its class, and the two
// can mislead: TOrbTreeViewSkinData answers "exttreeview", while TOrbExtTreeViewSkinData answers
// "xtdtreeview". Some strings mix upper and lower case, such as "relationTV" and "Zrslider", so
// copy them exactly when comparing or writing sections.
void RegisterOrbSkinControls();

// LIST is passed as a macro name and SKIN_FIELDS applies it to make the fields. Base is declared
// anew in each class, so in TOrbLineSkinData it means TOrbSelectionSkinData. The constructors are
// inherited and none is written here, so start values must come from the field initialisers.
// Keys() has rows of CLASS alone: ORB_LINE_KEYS names none of the clip keys, which remain the
// business of Base. TYPE is pasted into a return statement and may be any expression that converts
// to QString. The variadic part lands in the public section, and its commas survive because
// __VA_ARGS__ puts them back.
#define ORB_SKIN_CLASS(CLASS, BASE, TYPE, LIST, ...)          \
  class CLASS : public BASE {                                 \
   public:                                                    \
    using Base = BASE;                                        \
    SKIN_FIELDS(LIST)                                         \
    using Base::Base;                                         \
    void LoadFromFile(TCustomIniFile& ini) override;          \
    void SaveToFile(TCustomIniFile& ini) override;            \
    QString SkinTypeName() const override { return TYPE; }    \
    static const std::vector<skin::KeyRow<CLASS>>& Keys();    \
    __VA_ARGS__                                               \
  };

// A font's four keys under a stem, in the order name, style, height, colour or name, height,
// style, colour.
#define ORB_FONT_NSHC(K, NAME, STYLE, HEIGHT, COLOR, H) \
  K(String, NAME, "Arial", "Arial") K(Styles, STYLE, 0, 0) K(Integer, HEIGHT, H, H) K(Colour, COLOR, 0, 0)
// The parameters stand in the same order as in ORB_FONT_NSHC, with the style before the height;
// just the rows come out differently. With PTFontName, PTFontStyle, PTFontHeight, PTFontColor and
// 14 the rows are PTFontName, PTFontHeight, PTFontStyle, PTFontColor. Passing the names in row
// order would make the height a Styles field and the style an Integer one. H fills both value
// columns, so a font whose two heights differ cannot use either macro: ORB_DISKINFO_KEYS writes
// its rows out, with 12 after construction and 14 when the key is absent.
#define ORB_FONT_NHSC(K, NAME, STYLE, HEIGHT, COLOR, H) \
  K(String, NAME, "Arial", "Arial") K(Integer, HEIGHT, H, H) K(Styles, STYLE, 0, 0) K(Colour, COLOR, 0, 0)
// Six rows for a picture part that stretches: its rect, its client rect and the four corner
// points, the same set of values that TOrbMultyTrim::DrawNinePart takes, though there the client
// rect comes after the points. The arguments are key names, so a position decides the field's type
// and its place in the reading order, not its meaning. Swapping LT and RT in a call would
// therefore just reorder two Point rows, while swapping CL with LT would turn a rect key into a
// point key. The zeros leave an absent part with an empty rect.
#define ORB_AREA(K, R, CL, LT, RT, LB, RB) \
  K(Rect, R, 0, 0) K(Rect, CL, 0, 0) K(Point, LT, 0, 0) K(Point, RT, 0, 0) K(Point, LB, 0, 0) K(Point, RB, 0, 0)
// The shorter form of a stretched part, with two opposite corner points in place of four and no
// client rect. Parts that do have a client rect between the rect and the points, such as
// PTTextRect and PWIItemRect, are written out row by row, because this macro has no place for it.
// ORB_STORYBOARD_STATE builds on it by pasting names: the prefix Frame gives FrameRect,
// FrameLTPoint and FrameRBPoint. One state takes three prefixes and so makes 9 rows, and the four
// states of the story board make 36.
#define ORB_PART3(K, R, LT, RB) K(Rect, R, 0, 0) K(Point, LT, 0, 0) K(Point, RB, 0, 0)

// ---- Trim bar --------------------------------------------------------------------------------------------
#define ORB_MULTYTRIM_KEYS(K)                                                          \
  K(Rect, SmallButtonRect, 0, 0) K(Rect, ActiveSmallButtonRect, 0, 0) K(Integer, YForThumb, 0, 0) \
  K(Rect, ResizeBorderRect, 0, 0) K(Rect, SelectionRect, 0, 0) K(Rect, ClSelRect, 0, 0)           \
  K(Point, LTSelPoint, 0, 0) K(Point, RTSelPoint, 0, 0) K(Point, LBSelPoint, 0, 0) K(Point, RBSelPoint, 0, 0) \
  K(Rect, FadeRect, 0, 0) K(Rect, ClFadeRect, 0, 0)                                               \
  K(Point, LTFadePoint, 0, 0) K(Point, RTFadePoint, 0, 0) K(Point, LBFadePoint, 0, 0) K(Point, RBFadePoint, 0, 0) \
  K(Rect, LeftBoundaryRect, 0, 0) K(Rect, RightBoundaryRect, 0, 0) K(Integer, YForBoundaryRect, 0, 0) \
  K(Integer, InternalSelectionMouseInterval, 0, 0) K(Integer, ExternalSelectionMouseInterval, 0, 0) \
  K(Rect, LeftFadeRect, 0, 0) K(Rect, RightFadeRect, 0, 0) K(Integer, YForFadeRect, 0, 0)         \
  K(Rect, ZoomRectLeft, 0, 0) K(Rect, ZoomRectRight, 0, 0) K(Rect, ZoomMoveRect, 0, 0)            \
  K(Integer, YForChangeZoomArea, 0, 0) K(Rect, ClZMRect, 0, 0)                                    \
  K(Point, LTZMPoint, 0, 0) K(Point, RTZMPoint, 0, 0) K(Point, LBZMPoint, 0, 0) K(Point, RBZMPoint, 0, 0) \
  K(Rect, MarkerRect, 0, 0) K(Rect, ActiveMarkerRect, 0, 0) K(Rect, FixedMarkerRect, 0, 0)       \
  K(Integer, YForMarker, 0, 0) K(Colour, TriangleColor, 0, 0) K(Colour, TriangleBorderColor, 0, 0) \
  K(Colour, TransparentColor, 0, 0) K(Integer, YBetweenScale, 0, 0)
// The trim bar reaches this object through its skinObject_ pointer, which is null in the default
// look, so drawing code has to test it before reading a field. All rows have 0 in both columns: a
// key absent from the section gives an empty rect, a zero offset or the colour 0, which is black,
// also for TransparentColor, where the tree views fall back to 0xFF00FF. The fields bear the names
// of the keys, so renaming one here also renames the key, and existing skins would then load the
// absent value for it.
ORB_SKIN_CLASS(TOrbMultyTrimSkinData, skin::TspDataSkinTrackBarControl, "multytrim", ORB_MULTYTRIM_KEYS)

// ---- Timeline editor items -----------------------------------------------------------------------------
#define ORB_TIMELINE_KEYS(K)                                                                     \
  K(Colour, CursorColor, 0, 0) K(Colour, MoveCursorColor, 0, 0) K(Colour, FullLineColor, 0, 0)   \
  K(Colour, MarkerColor, 0, 0) K(Colour, ActivedMarkerColor, 0, 0) K(Colour, FixedMarkerColor, 0, 0) \
  K(Colour, MoveRectColor, 0, 0)
ORB_SKIN_CLASS(TOrbTimelineSkinData, TspDataSkinCustomControl, "timeline", ORB_TIMELINE_KEYS)

#define ORB_ENVELOPE_KEYS(K)                                                                       \
  K(Colour, LineColor, 0, 0) K(Colour, DisabledLineColor, 0, 0) K(Colour, SelectedLineColor, 0, 0) \
  K(Colour, PointColor, 0, 0) K(Colour, DisabledPointColor, 0, 0) K(Colour, SelectedPointColor, 0, 0)
ORB_SKIN_CLASS(TOrbEnvelopeSkinData, TspDataSkinCustomControl, "envelope", ORB_ENVELOPE_KEYS)

#define ORB_SCALESLIDER3_KEYS(K)                                                                  \
  ORB_AREA(K, SelectAreaRect, ClSARect, LTSAPoint, RTSAPoint, LBSAPoint, RBSAPoint)               \
  ORB_AREA(K, BigSelectAreaRect, ClBSRect, LTBSPoint, RTBSPoint, LBBSPoint, RBBSPoint)            \
  ORB_AREA(K, CriticalSelectAreaRect, ClCSRect, LTCSPoint, RTCSPoint, LBCSPoint, RBCSPoint)       \
  K(Rect, CriticalLabelRect, 0, 0) K(Rect, CursorRect, 0, 0) K(Rect, SmallCursorRect, 0, 0)        \
  K(Integer, YForSmallCursor, 0, 0) K(Rect, MoveCursorRect, 0, 0) K(Rect, SmallMoveCursorRect, 0, 0) \
  K(Integer, YForMoveCursor, 0, 0) K(Rect, MarkerRect, 0, 0) K(Rect, ActivedMarkerRect, 0, 0)      \
  K(Rect, FixedMarkerRect, 0, 0) K(Integer, YForMarker, 0, 0) K(Colour, TransparentColor, 0, 0)
ORB_SKIN_CLASS(TOrbScaleSliderSkinData3, TspDataSkinCustomControl, "scaleslider3", ORB_SCALESLIDER3_KEYS)

// A clip; the base of the track, group and audio clip classes. Saving asks CheckDataCorrect
// first (true for any content) and writes nothing when it answers false.
#define ORB_SELECTION_KEYS(K)                                                              \
  K(Rect, ActivedRect, 0, 0) K(Rect, DisabledRect, 0, 0) K(Colour, FadeColor, 0, 0)        \
  K(Colour, SelectFadeColor, 0, 0) K(Colour, DisabledFadeColor, 0, 0)
ORB_SKIN_CLASS(TOrbSelectionSkinData, TspDataSkinCustomControl, "selection", ORB_SELECTION_KEYS,
               bool CheckDataCorrect() const { return true; })

#define ORB_LINE_KEYS(K)                                                                                   \
  K(Rect, HeaderRect, 0, 0) K(Rect, HeaderClientRect, 0, 0) K(Rect, HeaderSelectedRect, 0, 0)              \
  K(Rect, HeaderDisabledRect, 0, 0) K(Point, LTHPoint, 0, 0) K(Point, RTHPoint, 0, 0) K(Point, LBHPoint, 0, 0) \
  K(Point, RBHPoint, 0, 0) ORB_PART3(K, LeftLineRect, LLLTPoint, LLRBPoint) K(Rect, DisLeftLineRect, 0, 0)  \
  K(Rect, SelLeftLineRect, 0, 0) ORB_PART3(K, RightLineRect, RLLTPoint, RLRBPoint)                          \
  K(Rect, DisRightLineRect, 0, 0) K(Rect, SelRightLineRect, 0, 0) K(Integer, TopSelectionOffset, 0, 0)      \
  K(Integer, BottomSelectionOffset, 0, 0) K(Integer, DrawOffset, 0, 0)
ORB_SKIN_CLASS(TOrbLineSkinData, TOrbSelectionSkinData, "line", ORB_LINE_KEYS,
               bool CheckDataCorrect() const { return true; })

#define ORB_GROUPLINE_KEYS(K)                                                                       \
  K(Rect, HeaderRect, 0, 0) K(Rect, HeaderSelectedRect, 0, 0) K(Rect, HeaderDisabledRect, 0, 0)     \
  K(Rect, OpenHeaderRect, 0, 0) K(Rect, OpenHeaderSelectedRect, 0, 0) K(Rect, OpenHeaderDisabledRect, 0, 0) \
  K(Integer, DrawOffset, 0, 0)
ORB_SKIN_CLASS(TOrbGroupLineSkinData, TOrbSelectionSkinData, "groupline", ORB_GROUPLINE_KEYS,
               bool CheckDataCorrect() const { return true; })

// ---- Further control types -----------------------------------------------------------------------------
#define ORB_STORYBOARD_STATE(K, F, T, C)                                                        \
  ORB_PART3(K, F##Rect, F##LTPoint, F##RBPoint) ORB_PART3(K, T##Rect, T##LTPoint, T##RBPoint)    \
  ORB_PART3(K, C##Rect, C##LTPoint, C##RBPoint)
#define ORB_STORYBOARD_KEYS(K)                                                                   \
  K(Rect, EmptyTransImage, 0, 0) ORB_STORYBOARD_STATE(K, Frame, Trans, Caption)                  \
  ORB_STORYBOARD_STATE(K, ActFrame, ActTrans, ActCaption) ORB_STORYBOARD_STATE(K, SelFrame, SelTrans, SelCaption) \
  ORB_STORYBOARD_STATE(K, DisFrame, DisTrans, DisCaption)                                        \
  ORB_FONT_NSHC(K, TextFontName, TextFontStyle, TextFontHeight, TextFontColor, 14)               \
  ORB_FONT_NSHC(K, CaptionFontName, CaptionFontStyle, CaptionFontHeight, CaptionFontColor, 14)   \
  K(Colour, TransparentColor, 0, 0)
ORB_SKIN_CLASS(TOrbStoryBoardSkinData, TspDataSkinCustomControl, "storyboard", ORB_STORYBOARD_KEYS)

#define ORB_SCALESLIDER_KEYS(K)                                                                 \
  ORB_AREA(K, SelectAreaRect, ClSARect, LTSAPoint, RTSAPoint, LBSAPoint, RBSAPoint)             \
  K(Rect, CursorRect, 0, 0) K(Rect, MoveCursorRect, 0, 0) K(Rect, MarkerRect, 0, 0)              \
  K(Rect, ActivedMarkerRect, 0, 0) K(Rect, FixedMarkerRect, 0, 0) K(Colour, TransparentColor, 0, 0)
ORB_SKIN_CLASS(TOrbScaleSliderSkinData, TspDataSkinCustomControl, "scaleslider", ORB_SCALESLIDER_KEYS)

#define ORB_DISKINFO_KEYS(K)                                                                   \
  K(String, fontname, "Arial", "Arial") K(Integer, fontheight, 12, 14) K(Styles, fontstyle, 0, 0) \
  K(Colour, fontcolor, 0, 0) K(Rect, UsedLRect, 0, 0) K(Rect, UsedMRect, 0, 0) K(Rect, UsedRRect, 0, 0) \
  K(Rect, FreeLRect, 0, 0) K(Rect, FreeMRect, 0, 0) K(Rect, FreeRRect, 0, 0)                     \
  K(Rect, RemainingLRect, 0, 0) K(Rect, RemainingMRect, 0, 0) K(Rect, RemainingRRect, 0, 0)      \
  K(Rect, LegendUsedRect, 0, 0) K(Rect, LegendFreeRect, 0, 0) K(Rect, LegendRemainingRect, 0, 0)
ORB_SKIN_CLASS(TOrbDiskInfoSkinData, TspDataSkinCustomControl, "diskinfo", ORB_DISKINFO_KEYS)

#define ORB_AUDIOSELECTION_KEYS(K)                                                                 \
  K(Rect, LeftOpenRect, 0, 0) K(Rect, LeftOpenClientRect, 0, 0) K(Rect, LeftOpenSelectedRect, 0, 0) \
  K(Rect, LeftOpenDisabledRect, 0, 0) K(Rect, ClosedRect, 0, 0) K(Rect, ClosedClientRect, 0, 0)     \
  K(Rect, ClosedSelectedRect, 0, 0) K(Rect, ClosedDisabledRect, 0, 0) K(Rect, RightOpenRect, 0, 0)  \
  K(Rect, RightOpenClientRect, 0, 0) K(Rect, RightOpenSelectedRect, 0, 0) K(Rect, RightOpenDisabledRect, 0, 0) \
  K(Point, LTLOPoint, 0, 0) K(Point, RTLOPoint, 0, 0) K(Point, LBLOPoint, 0, 0) K(Point, RBLOPoint, 0, 0) \
  K(Point, LTCPoint, 0, 0) K(Point, RTCPoint, 0, 0) K(Point, LBCPoint, 0, 0) K(Point, RBCPoint, 0, 0) \
  K(Point, LTROPoint, 0, 0) K(Point, RTROPoint, 0, 0) K(Point, LBROPoint, 0, 0) K(Point, RBROPoint, 0, 0) \
  K(Colour, WaveColor, 0, 0)
ORB_SKIN_CLASS(TOrbAudioSelectionSkinData, TOrbSelectionSkinData, "audioselection", ORB_AUDIOSELECTION_KEYS,
               bool CheckDataCorrect() const { return true; })

#define ORB_RELATION_AREA(K, S)                                                                   \
  K(Rect, S##Rect, 0, 0) K(Rect, S##ClRect, 0, 0)
#define ORB_RELATIONTV_KEYS(K)                                                                    \
  ORB_RELATION_AREA(K, Left) K(Point, LTLPoint, 0, 0) K(Point, RTLPoint, 0, 0) K(Point, LBLPoint, 0, 0) K(Point, RBLPoint, 0, 0) \
  ORB_RELATION_AREA(K, Top) K(Point, LTTPoint, 0, 0) K(Point, RTTPoint, 0, 0) K(Point, LBTPoint, 0, 0) K(Point, RBTPoint, 0, 0) \
  ORB_RELATION_AREA(K, Right) K(Point, LTRPoint, 0, 0) K(Point, RTRPoint, 0, 0) K(Point, LBRPoint, 0, 0) K(Point, RBRPoint, 0, 0) \
  ORB_RELATION_AREA(K, Bottom) K(Point, LTBPoint, 0, 0) K(Point, RTBPoint, 0, 0) K(Point, LBBPoint, 0, 0) K(Point, RBBPoint, 0, 0) \
  K(Rect, FootRect, 0, 0) K(Colour, TransparentColor, 0, 0)
ORB_SKIN_CLASS(TOrbRelationTVSkinData, TspDataSkinCustomControl, "relationTV", ORB_RELATIONTV_KEYS)

#define ORB_DEVICE_KEYS(K)                                                                  \
  K(Rect, DeviceRect, 0, 0) K(Rect, ScreenRect, 0, 0) K(Integer, AspectX, 0, 0)             \
  K(Integer, AspectY, 0, 0) K(Colour, TransparentColor, 0, 0)
ORB_SKIN_CLASS(TOrbDeviceSkinData, TspDataSkinCustomControl, "videodevice", ORB_DEVICE_KEYS)

#define ORB_THUMBNAILBROWSER_KEYS(K)                                                                       \
  ORB_PART3(K, PTItemRect, PTLTIPoint, PTRBIPoint) ORB_PART3(K, PTSelectItemRect, PTLTSIPoint, PTRBSIPoint) \
  ORB_PART3(K, PTActiveItemRect, PTLTSAPoint, PTRBSAPoint)                                                  \
  K(Rect, PTTextRect, 0, 0) K(Rect, PTTextClientRect, 0, 0) K(Point, PTLTTPoint, 0, 0) K(Point, PTRBTPoint, 0, 0) \
  ORB_PART3(K, PTSelectTextRect, PTLTSTPoint, PTRBSTPoint) ORB_PART3(K, PTActiveTextRect, PTLTATPoint, PTRBATPoint) \
  ORB_PART3(K, PLItemRect, PLLTIPoint, PLRBIPoint) ORB_PART3(K, PLSelectItemRect, PLLTSIPoint, PLRBSIPoint) \
  ORB_PART3(K, PLActiveItemRect, PLLTSAPoint, PLRBSAPoint) ORB_PART3(K, PLTextRect, PLLTTPoint, PLRBTPoint) \
  ORB_PART3(K, PLSelectTextRect, PLLTSTPoint, PLRBSTPoint) ORB_PART3(K, PLActiveTextRect, PLLTATPoint, PLRBATPoint) \
  K(Rect, PWIItemRect, 0, 0) K(Rect, PWIClientRect, 0, 0) K(Point, PWILTIPoint, 0, 0) K(Point, PWIRBIPoint, 0, 0) \
  ORB_PART3(K, PWISelectItemRect, PWILTSIPoint, PWIRBSIPoint) ORB_PART3(K, PWIActiveItemRect, PWILTSAPoint, PWIRBSAPoint) \
  ORB_PART3(K, ToInsertItemRect, TIILTPoint, TIIRBPoint)                                                    \
  ORB_FONT_NHSC(K, PTFontName, PTFontStyle, PTFontHeight, PTFontColor, 14)                                  \
  ORB_FONT_NHSC(K, PLFontName, PLFontStyle, PLFontHeight, PLFontColor, 14)                                  \
  ORB_FONT_NHSC(K, PLFontName1, PLFontStyle1, PLFontHeight1, PLFontColor1, 14)                              \
  K(Integer, FirstTextInterval, 0, 0) K(Integer, SecondTextInterval, 0, 0)                                  \
  K(String, LeftButtonSkinDataName, "button", "button") K(String, RightButtonSkinDataName, "button", "button")
ORB_SKIN_CLASS(TOrbThumbnailBrowserData, TspDataSkinCustomControl, "thumbnailbrowser", ORB_THUMBNAILBROWSER_KEYS)

// ---- Form shadow -------------------------------------------------------------------------------------------
#define ORB_FORMSHADOW_KEYS(K)                                                                  \
  K(Picture, FormImageIndex, -1, -1) K(Integer, LeftSpacing, 0, 0) K(Integer, TopSpacing, 0, 0) \
  K(Integer, RightSpacing, 0, 0) K(Integer, BottomSpacing, 0, 0)
ORB_SKIN_CLASS(TOrbFormShadowSkinData, TspDataSkinCustomControl, "formshadow", ORB_FORMSHADOW_KEYS)

// ---- Item views ----------------------------------------------------------------------------------------------
struct TesselItemViewRectInfo {
  // The key that GetRect searches by, compared without regard to case for ASCII letters, so "Item"
  // and "ITEM" are one name, while other letters must match exactly. The ending ".Client" is
  // reserved by the lookup: GetRect("Item.Client") has 11 characters and answers with the
  // ClientRect of "Item", so an entry stored under such a name is not reached by asking for it.
  // The suffix alone has 7 characters, below the limit of 8, and is looked up as an ordinary name.
  // The sort at loading and the bisection must use the same comparison, or names present in the
  // list would be missed.
  QString Name;
  // What GetRect returns for the plain name. A name that is not found also yields (0,0,0,0), so
  // through GetRect an entry whose rect is all zero looks the same as a missing one. Code that
  // must tell them apart can walk the entries with RectAt from 0 to RectCount() - 1 and compare
  // the names. RectAt checks neither the index nor the list pointer, whereas RectCount answers 0
  // when there is no list, so a loop bounded by RectCount never touches a null list.
  vcl::TRect Rect;
  // What GetRect returns when the name asked for carries the ".Client" ending. It travels with
  // Rect as a second, independent value: AddRect takes both as separate arguments, and this struct
  // does nothing to keep one inside the other or to derive one from the other. Whoever changes
  // Rect has to decide about this one too.
  vcl::TRect ClientRect;
};

// Just the keys that every section of this type shares; the named rects vary in number from skin
// to skin and so cannot be rows here. RectNames and the entries therefore have no constructor or
// absent value in the table, and Keys() does not mention them. The font rows equal what
// ORB_FONT_NSHC would give with a height of 12. RgbaSupport is false in both columns, so a skin
// has to switch it on before GetRgbaHdc returns a picture.
#define ORB_TESSEL_KEYS(K)                                                                        \
  K(String, FontName, "Arial", "Arial") K(Styles, FontStyle, 0, 0) K(Integer, FontHeight, 12, 12) \
  K(Colour, FontColor, 0, 0) K(Boolean, RgbaSupport, false, false)
// Loaded objects may point at one table, which rects_ sees as const. AddRect and ClearRects must
// change it through OwnRects, which gives this object its own list first: if two objects share 3
// entries and one adds a rect, it has 4 and the other still 3. rects_ and own_ have to move
// together, since an own_ that rects_ does not point at would take changes no lookup reads.
// Replacing the section on saving keeps the keys of removed names from staying behind. The canvas
// from GetRgbaHdc belongs to rgba_, so callers must not free it or keep it beyond this object.
ORB_SKIN_CLASS(TesselSkinData, TspDataSkinControl, "tesselskindata", ORB_TESSEL_KEYS,
  // The names as last read.
  QString RectNames;
  // Saving erases the section and writes it whole.
  bool SaveReplacesSection() const override { return true; }
  // Appends an entry (the list is not sorted again).
  virtual void AddRect(const QString& name, const vcl::TRect& rect, const vcl::TRect& clientRect);
  // The rect of the name, or the client rect for a name of 8 or more characters ending in
  // ".Client"; (0,0,0,0) when not found. Bisects the list sorted at loading (ASCII case-blind).
  virtual vcl::TRect GetRect(const QString& name) const;
  virtual void ClearRects();
  // The premultiplied picture (colour picture "pictureindex" scaled by the blue byte of the mask
  // "maskpictureindex"), made once on demand; none without RgbaSupport, container, indexes or
  // with pictures of different sizes.
  virtual vcl::TCanvas* GetRgbaHdc(const skin::TspSkinData* data);
  int RectCount() const { return rects_ ? static_cast<int>(rects_->size()) : 0; }
  const TesselItemViewRectInfo& RectAt(int i) const { return (*rects_)[i]; }
  // The list, sorted at loading; objects of one skin load that read the same section and names
  // share it until one of them changes its own.
  using RectTable = std::vector<TesselItemViewRectInfo>;
  const std::shared_ptr<const RectTable>& Rects() const { return rects_; }
 private:
  // The list to change: own_, made from the shared list first when there is none.
  RectTable& OwnRects();
  std::shared_ptr<const RectTable> rects_;  // what lookups read; may be shared
  std::shared_ptr<RectTable> own_;          // set when rects_ is this object's alone
  std::unique_ptr<vcl::TBitmap> rgba_;)

// ---- Trees and lists -------------------------------------------------------------------------------------------
#define ORB_TREEVIEW_KEYS(K)                                                                          \
  K(String, SkinHeaderName, "resizebutton", "resizebutton") K(String, SkinVScrollName, "vscrollbar", "vscrollbar") \
  K(String, SkinHScrollName, "hscrollbar", "hscrollbar") K(Colour, LineColor, 0x808080, 0x808080)     \
  K(Colour, ActiveLineColor, 0xFF000013, 0xFF000013) K(Colour, GridColor, 0, 0) K(Colour, LevelDrawColor, 0, 0) \
  K(Colour, Transparent, 0xFF00FF, 0xFF00FF) K(Colour, FontActiveColor, 0xFF0000, 0xFF0000)           \
  K(Colour, FontSelectedColor, 0, 0) K(Rect, Expand, 0, 0) K(Rect, NotExpand, 0, 0)                    \
  K(Rect, SelectExpand, 0, 0) K(Rect, SelectNotExpand, 0, 0) K(Rect, NotChecked, 0, 0)                 \
  K(Rect, AllChecked, 0, 0) K(Rect, Checked, 0, 0) K(Rect, ClickNotChecked, 0, 0)                      \
  K(Rect, ClickAllChecked, 0, 0) K(Rect, ClickChecked, 0, 0) K(Rect, ActiveNotChecked, 0, 0)           \
  K(Rect, ActiveAllChecked, 0, 0) K(Rect, ActiveChecked, 0, 0)
ORB_SKIN_CLASS(TOrbTreeViewSkinData, skin::TspDataSkinTreeView, "exttreeview", ORB_TREEVIEW_KEYS)

#define ORB_EXTTREEVIEW_KEYS(K)                                                                        \
  ORB_FONT_NSHC(K, FontName, FontStyle, FontHeight, FontColor, 12)                                     \
  ORB_FONT_NSHC(K, RootItemFontName, RootItemFontStyle, RootItemFontHeight, RootItemFontColor, 12)     \
  K(String, SkinHeaderName, "resizebutton", "resizebutton") K(String, SkinCheckBoxName, "checkbox", "checkbox") \
  K(String, SkinVScrollName, "vscrollbar", "vscrollbar") K(String, SkinHScrollName, "hscrollbar", "hscrollbar") \
  K(Colour, ItemColor, 0xFFFFFF, 0xFFFFFF) K(Colour, ItemSecondColor, 0x808080, 0x808080)              \
  K(Colour, ItemActiveColor, 0xFF000013, 0xFF000013) K(Colour, GridColor, 0, 0) K(Colour, LevelDrawColor, 0, 0) \
  K(Colour, TransparentColor, 0xFF00FF, 0xFF00FF) K(Colour, ActiveFontColor, 0xFF0000, 0xFF0000)       \
  K(Colour, SelectedFontColor, 0, 0) K(Colour, DisabledFontColor, 0xFF000010, 0)                       \
  K(Rect, Expand, 0, 0) K(Rect, NotExpand, 0, 0)
ORB_SKIN_CLASS(TOrbExtTreeViewSkinData, TspDataSkinControl, "xtdtreeview", ORB_EXTTREEVIEW_KEYS)

#define ORB_TREECOMBOBOX_KEYS(K)                                                                       \
  K(Point, LTPoint, 0, 0) K(Point, RBPoint, 0, 0) K(Rect, FocusedSkinRect, 0, 0) K(Rect, DisabledSkinRect, 0, 0) \
  K(String, SkinExtTreeViewName, "XTDExtTreeView", "XTDExtTreeView") K(String, SkinPanelName, "panel", "panel") \
  K(String, SkinButtonName, "button", "button") ORB_FONT_NSHC(K, FontName, FontStyle, FontHeight, FontColor, 12) \
  ORB_FONT_NSHC(K, EmptyFontName, EmptyFontStyle, EmptyFontHeight, EmptyFontColor, 12)                 \
  K(Integer, LeftOffset, 1, 1) K(Rect, TriangleSkinRect, 0, 0) K(Colour, TriangleTransparentColor, 0xFF00FF, 0xFF00FF)
ORB_SKIN_CLASS(TOrbTreeComboBoxSkinData, TspDataSkinControl, "treecombobox", ORB_TREECOMBOBOX_KEYS)

#define ORB_PANELLISTVIEW_KEYS(K)                                                                       \
  K(String, SkinHeaderName, "resizebutton", "resizebutton") K(String, SkinCheckBoxName, "checkbox", "checkbox") \
  K(String, SkinVScrollName, "vscrollbar", "vscrollbar") ORB_FONT_NHSC(K, FontName, FontStyle, FontHeight, FontColor, 12) \
  K(Colour, ItemColor, 0xFFFFFF, 0xFFFFFF) K(Colour, ItemSecondColor, 0x808080, 0x808080)               \
  K(Colour, ItemActiveColor, 0xFF000013, 0xFF000013) K(Colour, GridColor, 0, 0)
ORB_SKIN_CLASS(TOrbPanelListViewSkinData, TspDataSkinCustomControl, "panellistview", ORB_PANELLISTVIEW_KEYS)

// ---- Sliders and track bars -------------------------------------------------------------------------------------
#define ORB_BOUNDLESSSLIDER_KEYS(K) \
  K(Rect, ThumbRect, 0, 0) K(Point, ThumbLT, 0, 0) K(Point, ThumbRB, 0, 0) K(Rect, ProgressArea, 0, 0)
ORB_SKIN_CLASS(TOrbBoundlessSliderSkinData, TspDataSkinCustomControl, "boundlessslider", ORB_BOUNDLESSSLIDER_KEYS)

#define ORB_SLIDER_KEYS(K)                                                                           \
  K(Picture, MaskButtonPicture, -1, -1) K(Rect, LeftTrackFrame, 0, 0) K(Rect, RightTrackFrame, 0, 0) \
  K(Rect, ButtonRect, 0, 0) K(Rect, DisabledLeftTrackFrame, 0, 0) K(Rect, DisabledRightTrackFrame, 0, 0) \
  K(Rect, DisabledButtonRect, 0, 0) K(Integer, FrameSize, 0, 0) K(Integer, OrientationType, -1, -1)
ORB_SKIN_CLASS(TOrbSliderSkinData, TspDataSkinCustomControl, "Zrslider", ORB_SLIDER_KEYS)

#define ORB_EDITTRACKBAR_KEYS(K)                                                                         \
  K(Rect, RectForDrawTrackArea, 0, 0) K(Rect, DisRectForDrawTrackArea, 0, 0) K(Point, dtaLTPoint, 0, 0)  \
  K(Point, dtaRBPoint, 0, 0) K(Rect, ValueScaleRect, 0, 0) K(Rect, DisValueScaleRect, 0, 0)              \
  K(Point, TBVSLTPoint, 0, 0) K(Point, TBVSRBPoint, 0, 0) K(Rect, EditRect, 0, 0)                         \
  K(String, SkinEditName, "edit", "edit") ORB_FONT_NSHC(K, FontName, FontStyle, FontHeight, FontColor, 12)
ORB_SKIN_CLASS(TOrbEditTrackBarSkinData, skin::TspDataSkinTrackBarControl, "edittrackbar", ORB_EDITTRACKBAR_KEYS)

// ---- Other own controls -------------------------------------------------------------------------------------------
#define ORB_DISKINFOVIEW_KEYS(K) K(Rect, FreeRect, 0, 0) K(Rect, UsedRect, 0, 0)
ORB_SKIN_CLASS(TOrbDiskInfoViewSkinData, TspDataSkinCustomControl, "diskinfoview", ORB_DISKINFOVIEW_KEYS)

#define ORB_TRAFFGRAPHIC_KEYS(K)                                                                     \
  ORB_FONT_NSHC(K, FontName, FontStyle, FontHeight, FontColor, 14) K(Colour, AxisColor, 0x008000, 0x008000) \
  K(Integer, AxisWidth, 1, 1) K(Colour, GridColor, 0x808080, 0x808080) K(Integer, GridWidth, 1, 1)
ORB_SKIN_CLASS(TOrbTraffGraphicSkinData, TspDataSkinCustomControl, "traffgraphic", ORB_TRAFFGRAPHIC_KEYS)

#define ORB_SIMPLEDIAGRAM_KEYS(K)                                                                      \
  K(String, FontName, "Arial", "Arial") K(Styles, FontStyle, 0, 0) K(Integer, FontHeight, 12, 12)      \
  K(Colour, FontColor, 0xFFFFFF, 0xFFFFFF) K(Colour, BGColor, 0, 0) K(Colour, GridColor, 0x808080, 0x808080) \
  K(Colour, AxisColor, 0x00FFFF, 0x00FFFF) K(Colour, ActiveSectionColor, 0x323232, 0x323232)           \
  K(Colour, LineSectionColor, 0xC0C0C0, 0xC0C0C0)
ORB_SKIN_CLASS(TOrbSimpleDiagramSkinData, TspDataSkinCustomControl, "simplediagram", ORB_SIMPLEDIAGRAM_KEYS)

#define ORB_TABCONTROL_KEYS(K)                                                                          \
  ORB_FONT_NSHC(K, FontName, FontStyle, FontHeight, FontColor, 12) K(Colour, SelectedFontColor, 0xFFFFFF, 0xFFFFFF) \
  K(Colour, ActivedFontColor, 0, 0) K(Rect, TabRect, 0, 0) K(Rect, ActiveTabRect, 0, 0) K(Rect, FocusTabRect, 0, 0) \
  K(Rect, TabRectClient, 0, 0) K(Rect, TabsBackgroundRect, 0, 0) K(Rect, TabsBackgroundRectClient, 0, 0) \
  K(Rect, ContentRect, 0, 0) K(Rect, ContentRectClient, 0, 0) K(Rect, CloseButtonRect, 0, 0)           \
  K(Rect, CloseButtonActiveRect, 0, 0) K(Rect, CloseButtonDownRect, 0, 0) K(Boolean, ButtonTransparent, false, false) \
  K(Colour, ButtonTransparentColor, 0xFF00FF, 0xFF00FF) K(Integer, ButtonOffsetX, 2, 2) K(Integer, ButtonOffsetY, 2, 2) \
  K(Rect, InsertTabDeviderRect, 0, 0) K(String, ScrollButtonSkinName, "", "") K(Colour, UnderTabsLineColor, 0x808080, 0x808080)
ORB_SKIN_CLASS(TOrbTabControlSkinData, TspDataSkinCustomControl, "xtdtabcontrol", ORB_TABCONTROL_KEYS)

#define ORB_AUDIOTRANSFORMDISPLAY_KEYS(K)                                                                \
  K(Rect, RectForScale, 0, 0) ORB_PART3(K, LeftScaleRect, LSLTPoint, LSRPPoint)                          \
  ORB_PART3(K, RightScaleRect, RSLTPoint, RSRPPoint) ORB_PART3(K, TopScaleRect, TSLTPoint, TSRPPoint)     \
  ORB_PART3(K, BottomScaleRect, BSLTPoint, BSRPPoint) K(Colour, BezierLineColor, 0x008000, 0)            \
  K(Colour, WaveFormBorder, 0x008000, 0) K(Colour, WaveForm, 0x008000, 0) K(Colour, ResultWaveFormBorder, 0xFF0000, 0) \
  K(Colour, ResultWaveForm, 0xFF0000, 0) K(Colour, EnvelopePointColor, 0x0000FF, 0) K(Colour, EnvelopeLineColor, 0x0000FF, 0) \
  K(Colour, EnvelopeActivePointColor, 0x0000FF, 0) K(Integer, EnvelopePointSize, 4, 4) K(Integer, EnvelopeLineSize, 1, 1) \
  K(Colour, GridLinesColor, 0, 0) K(Colour, CentralLineColor, 0, 0) K(Colour, GainColor, 0, 0)            \
  K(Colour, PostAmplifyColor, 0x808080, 0) ORB_FONT_NHSC(K, FontName, FontStyle, FontHeight, FontColor, 12)
ORB_SKIN_CLASS(TOrbAudioTransformDisplaySkinData, TspDataSkinCustomControl, "audiotransformdisplay",
               ORB_AUDIOTRANSFORMDISPLAY_KEYS)

#define ORB_MASKSPIN_KEYS(K) \
  K(String, SkinUpDownName, "vupdown", "vupdown") K(String, SkinButtonName, "resizebutton", "resizebutton")
ORB_SKIN_CLASS(TOrbMaskSpinSkinData, skin::TspDataSkinEditControl, "maskspin", ORB_MASKSPIN_KEYS)

// No type name of its own: created by nothing in the program; written under its base's type.
#define ORB_ACTIONBUTTON_KEYS(K)                                                                      \
  K(String, LeftButton, "button", "button") K(String, CentralButton, "button", "button")              \
  K(String, RightButton, "button", "button") K(Rect, LeftScrollButton, 0, 0) K(Rect, LeftScrollButtonPos, 0, 0) \
  K(Rect, RightScrollButton, 0, 0) K(Rect, RightScrollButtonPos, 0, 0)
ORB_SKIN_CLASS(TActionButtonSkinData, skin::TspDataSkinPanelControl, skin::TspDataSkinPanelControl::SkinTypeName(),
               ORB_ACTIONBUTTON_KEYS)

}  // namespace orb
