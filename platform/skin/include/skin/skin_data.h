#pragma once
// The skin pack's data side: the skin-data bases and the platform's control types, the type
// registration table of the "SKINCONTROLS" list, stored skins and the skin container
// TspSkinData with its control list, pictures, colours and notices.
//
// A skin on disk is a folder holding skin.ini and PNG pictures. skin.ini has:
//   [PICTURES]      count=N, 0=name.png ... (the skin's picture list, by index)
//   [SKINCOLORS]    cBtnFace, cBtnText, cBtnHighLight, cBtnShadow, cWindow, cWindowText,
//                   cHighLight, cHighLightText (colours, the INI integer forms)
//   [SKINCONTROLS]  count=N, 0=IDName:type ... (one skin-data object per entry)
//   one section per object, named by its IDName, with the keys of its class.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "skin/skin_values.h"
#include "vcl/graphics.h"

namespace skin {

using vcl::TColor;

// ---- Skin-data bases -----------------------------------------------------------------------------
// Every skin-data object: its name (and section) and the platform keys of any control.
class TspDataSkinControl {
 public:
#define SP_DATA_CONTROL_KEYS(P)                               \
  P(Integer, PictureIndex, "pictureindex", -1, -1)            \
  P(Integer, MaskPictureIndex, "maskpictureindex", -1, -1)    \
  P(Integer, CursorIndex, "cursorindex", -1, -1)              \
  P(Rect, SkinRect, "skinrect", 0, 0)
  SKIN_PFIELDS(SP_DATA_CONTROL_KEYS)
  QString IDName;

  explicit TspDataSkinControl(const QString& idName) : IDName(idName) {}
  virtual ~TspDataSkinControl() = default;
  // Reads the object's section.
  virtual void LoadFromFile(TCustomIniFile& ini);
  // Erases the object's section and writes its keys.
  virtual void SaveToFile(TCustomIniFile& ini);
  // The type name of the most derived class of the type table this object is of; empty for a
  // class outside the table.
  virtual QString SkinTypeName() const { return QString(); }
  // True when SaveToFile always erases the section first and writes no other section, so that
  // nothing an earlier object wrote into the same section outlasts this object's save.
  virtual bool SaveReplacesSection() const { return false; }
  static const std::vector<KeyRow<TspDataSkinControl>>& Keys();
};

// Corner points, client rect and stretch flags of a picture that stretches.
class TspDataSkinCustomControl : public TspDataSkinControl {
 public:
#define SP_DATA_CUSTOM_KEYS(P)                          \
  P(Point, LTPoint, "lefttoppoint", 0, 0)               \
  P(Point, RTPoint, "righttoppoint", 0, 0)              \
  P(Point, LBPoint, "leftbottompoint", 0, 0)            \
  P(Point, RBPoint, "rightbottompoint", 0, 0)           \
  P(Rect, ClRect, "clientrect", 0, 0)                   \
  P(Boolean, LeftStretch, "leftstretch", false, false)  \
  P(Boolean, TopStretch, "topstretch", false, false)    \
  P(Boolean, RightStretch, "rightstretch", false, false) \
  P(Boolean, BottomStretch, "bottomstretch", false, false) \
  P(Boolean, StretchEffect, "stretcheffect", false, false) \
  P(Integer, StretchType, "stretchtype", 0, 0)
  SKIN_PFIELDS(SP_DATA_CUSTOM_KEYS)

  using TspDataSkinControl::TspDataSkinControl;
  void LoadFromFile(TCustomIniFile& ini) override;
  void SaveToFile(TCustomIniFile& ini) override;
  static const std::vector<KeyRow<TspDataSkinCustomControl>>& Keys();
};

// A platform class: its own keys after its base's, and its type name.
#define SP_DATA_CLASS(CLASS, BASE, TYPE, LIST)                       \
  class CLASS : public BASE {                                        \
   public:                                                           \
    SKIN_PFIELDS(LIST)                                               \
    using BASE::BASE;                                                \
    void LoadFromFile(TCustomIniFile& ini) override;                 \
    void SaveToFile(TCustomIniFile& ini) override;                   \
    QString SkinTypeName() const override { return TYPE; }           \
    static const std::vector<KeyRow<CLASS>>& Keys();                 \
  };

#define SP_FONT_KEYS(P)                              \
  P(String, FontName, "fontname", "Arial", "Arial")  \
  P(Styles, FontStyle, "fontstyle", 0, 0)            \
  P(Integer, FontHeight, "fontheight", 14, 14)       \
  P(Colour, FontColor, "fontcolor", 0, 0)

#define SP_BUTTON_KEYS(P) SP_FONT_KEYS(P)                              \
  P(Colour, ActiveFontColor, "activefontcolor", 0, 0)                 \
  P(Colour, DownFontColor, "downfontcolor", 0, 0)                     \
  P(Colour, DisabledFontColor, "disabledfontcolor", 0x808080, 0x808080) \
  P(Rect, ActiveSkinRect, "activeskinrect", 0, 0)                     \
  P(Rect, DownSkinRect, "downskinrect", 0, 0)                         \
  P(Rect, DisabledSkinRect, "disabledskinrect", 0, 0)
SP_DATA_CLASS(TspDataSkinButtonControl, TspDataSkinCustomControl, "button", SP_BUTTON_KEYS)

#define SP_LABEL_KEYS(P) SP_FONT_KEYS(P) P(Colour, DisabledFontColor, "disabledfontcolor", 0x808080, 0x808080)
SP_DATA_CLASS(TspDataSkinStdLabelControl, TspDataSkinCustomControl, "stdlabel", SP_LABEL_KEYS)
SP_DATA_CLASS(TspDataSkinLabelControl, TspDataSkinCustomControl, "label", SP_LABEL_KEYS)

#define SP_PANEL_KEYS(P) SP_FONT_KEYS(P) P(Rect, CaptionRect, "captionrect", 0, 0)
SP_DATA_CLASS(TspDataSkinPanelControl, TspDataSkinCustomControl, "panel", SP_PANEL_KEYS)

#define SP_CHECKRADIO_KEYS(P) SP_FONT_KEYS(P)                            \
  P(Colour, ActiveFontColor, "activefontcolor", 0, 0)                    \
  P(Colour, DisabledFontColor, "disabledfontcolor", 0x808080, 0x808080)  \
  P(Rect, CheckImageRect, "checkimagerect", 0, 0)                        \
  P(Rect, UnCheckImageRect, "uncheckimagerect", 0, 0)                    \
  P(Rect, ActiveCheckImageRect, "activecheckimagerect", 0, 0)            \
  P(Rect, ActiveUnCheckImageRect, "activeuncheckimagerect", 0, 0)        \
  P(Rect, GrayedCheckImageRect, "grayedcheckimagerect", 0, 0)            \
  P(Rect, ActiveGrayedCheckImageRect, "activegrayedcheckimagerect", 0, 0) \
  P(Rect, UnEnabledCheckImageRect, "unenabledcheckimagerect", 0, 0)      \
  P(Rect, UnEnabledUnCheckImageRect, "unenableduncheckimagerect", 0, 0)  \
  P(Rect, UnEnabledGrayedCheckImageRect, "unenabledgrayedcheckimagerect", 0, 0) \
  P(Rect, ImageArea, "imagearea", 0, 0)                                  \
  P(Rect, TextArea, "textarea", 0, 0)
SP_DATA_CLASS(TspDataSkinCheckRadioControl, TspDataSkinCustomControl, "checkradio", SP_CHECKRADIO_KEYS)

#define SP_GAUGE_KEYS(P) SP_FONT_KEYS(P)                 \
  P(Rect, ProgressRect, "progressrect", 0, 0)            \
  P(Rect, ProgressArea, "progressarea", 0, 0)            \
  P(Point, ProgressLTPoint, "progresslttpoint", 0, 0)    \
  P(Point, ProgressRBPoint, "progressrbpoint", 0, 0)
SP_DATA_CLASS(TspDataSkinGaugeControl, TspDataSkinCustomControl, "gauge", SP_GAUGE_KEYS)

#define SP_EDIT_KEYS(P) SP_FONT_KEYS(P)                                  \
  P(Colour, DisabledFontColor, "disabledfontcolor", 0x808080, 0x808080)  \
  P(Rect, ActiveSkinRect, "activeskinrect", 0, 0)
SP_DATA_CLASS(TspDataSkinEditControl, TspDataSkinCustomControl, "edit", SP_EDIT_KEYS)

#define SP_COMBO_KEYS(P)                               \
  P(Rect, ButtonRect, "buttonrect", 0, 0)              \
  P(Rect, ActiveButtonRect, "activebuttonrect", 0, 0)
SP_DATA_CLASS(TspDataSkinComboBox, TspDataSkinEditControl, "combobox", SP_COMBO_KEYS)

#define SP_SPIN_KEYS(P)                                \
  P(Rect, UpButtonRect, "upbuttonrect", 0, 0)          \
  P(Rect, DownButtonRect, "downbuttonrect", 0, 0)
SP_DATA_CLASS(TspDataSkinSpinEditControl, TspDataSkinEditControl, "spinedit", SP_SPIN_KEYS)

#define SP_SCROLLBAR_KEYS(P)                           \
  P(Rect, TrackArea, "trackarea", 0, 0)                \
  P(Rect, ThumbRect, "thumbrect", 0, 0)                \
  P(Rect, ActiveThumbRect, "activethumbrect", 0, 0)    \
  P(Point, ThumbLTPoint, "thumblttpoint", 0, 0)        \
  P(Point, ThumbRBPoint, "thumbrbpoint", 0, 0)         \
  P(Rect, UpButtonRect, "upbuttonrect", 0, 0)          \
  P(Rect, DownButtonRect, "downbuttonrect", 0, 0)      \
  P(Boolean, Vertical, "vertical", false, false)
SP_DATA_CLASS(TspDataSkinScrollBarControl, TspDataSkinCustomControl, "scrollbar", SP_SCROLLBAR_KEYS)

#define SP_MENUBAR_KEYS(P) SP_FONT_KEYS(P)                \
  P(Colour, ActiveFontColor, "activefontcolor", 0, 0)     \
  P(Rect, ItemRect, "itemrect", 0, 0)                     \
  P(Rect, ActiveItemRect, "activeitemrect", 0, 0)         \
  P(Point, ItemLTPoint, "itemltpoint", 0, 0)              \
  P(Point, ItemRBPoint, "itemrbpoint", 0, 0)
SP_DATA_CLASS(TspDataSkinMainMenuBar, TspDataSkinCustomControl, "mainmenubar", SP_MENUBAR_KEYS)

#define SP_TRACKBAR_KEYS(P)                                           \
  P(Rect, TrackArea, "trackarea", 0, 0)                               \
  P(Rect, ButtonRect, "buttonrect", 0, 0)                             \
  P(Rect, ActiveButtonRect, "activebuttonrect", 0, 0)                 \
  P(Rect, ActiveSkinRect, "activeskinrect", 0, 0)                     \
  P(Rect, DisableSkinRect, "disableskinrect", 0, 0)                   \
  P(Rect, DisableButtonRect, "disablebuttonrect", 0, 0)               \
  P(Boolean, Vertical, "vertical", false, false)                      \
  P(Boolean, ButtonTransparent, "buttontransparent", false, false)    \
  P(Colour, ButtonTransparentColor, "buttontransparentcolor", 0, 0)
SP_DATA_CLASS(TspDataSkinTrackBarControl, TspDataSkinCustomControl, "trackbar", SP_TRACKBAR_KEYS)

#define SP_TREEVIEW_KEYS(P) SP_FONT_KEYS(P) P(Colour, BGColor, "bgcolor", 0xFFFFFF, 0xFFFFFF)
SP_DATA_CLASS(TspDataSkinTreeView, TspDataSkinCustomControl, "treeview", SP_TREEVIEW_KEYS)

// The platform's other control types, read and written with the base keys only.
#define SP_NO_KEYS(P)
SP_DATA_CLASS(TspDataSkinSlider, TspDataSkinCustomControl, "slider", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinBevel, TspDataSkinCustomControl, "bevel", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinExPanelControl, TspDataSkinCustomControl, "expanel", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinMenuButtonControl, TspDataSkinButtonControl, "menubutton", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinSplitterControl, TspDataSkinCustomControl, "splitter", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinBitLabelControl, TspDataSkinCustomControl, "bitlabel", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinFrameRegulator, TspDataSkinCustomControl, "frameregulator", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinFrameGaugeControl, TspDataSkinCustomControl, "framegauge", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinAnimateControl, TspDataSkinCustomControl, "animate", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinUpDownControl, TspDataSkinCustomControl, "updown", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinSwitchControl, TspDataSkinCustomControl, "switch", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinGridControl, TspDataSkinCustomControl, "grid", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinTabControl, TspDataSkinCustomControl, "tab", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinControlBar, TspDataSkinCustomControl, "controlbar", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinMemoControl, TspDataSkinEditControl, "memo", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinCheckListBox, TspDataSkinCustomControl, "checklistbox", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinListBox, TspDataSkinCustomControl, "listbox", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinScrollBoxControl, TspDataSkinCustomControl, "scrollbox", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinListView, TspDataSkinCustomControl, "listview", SP_NO_KEYS)
SP_DATA_CLASS(TspDataSkinRichEdit, TspDataSkinEditControl, "richedit", SP_NO_KEYS)

// ---- The type table ------------------------------------------------------------------------------
using SkinDataFactory = std::function<std::unique_ptr<TspDataSkinControl>(const QString& idName)>;
// Adds (or replaces) a type name of the "SKINCONTROLS" list; names compare exactly. The
// platform's 33 types are registered from the start.
void RegisterSkinControlType(const QString& typeName, SkinDataFactory factory);
template <class C>
void RegisterSkinControlType(const QString& typeName) {
  RegisterSkinControlType(typeName, [](const QString& id) { return std::make_unique<C>(id); });
}
// A new object of the type, or none for a name no row has.
std::unique_ptr<TspDataSkinControl> CreateSkinControlData(const QString& typeName, const QString& idName);

// Writes a "SKINCONTROLS" list of the objects (count, then "IDName:type" per index) and the
// section of each object, in list order; the container's writer and the skin generator use it.
// An object whose section a later object replaces (SaveReplacesSection, names compared without
// case as the INI does) is not saved: the text is the same, and a list of many objects of one
// section costs one save of it.
void WriteSkinControls(TCustomIniFile& ini, const std::vector<TspDataSkinControl*>& objects);

// ---- Stored skins --------------------------------------------------------------------------------
// A skin held in memory: its INI text and its pictures, as read from a skin folder.
class TspCompressedStoredSkin {
 public:
  // Reads a skin: the path names skin.ini (or any .ini) or the folder that holds skin.ini; the
  // pictures are read from the same folder. False (the skin left empty) when the INI text
  // cannot be read, or when its pictures together would take more than 256 MB as 32-bit
  // pixels (a file that several entries name is read once, shared, and counts once).
  bool LoadFromCompressedFile(const QString& path);
  bool LoadFromIniFile(const QString& path) { return LoadFromCompressedFile(path); }
  bool Empty() const { return ini_.Text().isEmpty(); }
  QString Name;
  const vcl::TMemIniFile& Ini() const { return ini_; }
  const std::vector<QImage>& Pictures() const { return pictures_; }

 private:
  vcl::TMemIniFile ini_;
  std::vector<QImage> pictures_;
};

// The skins of the program, by index.
class TspCompressedSkinList {
 public:
  // Appends the skin of a folder; false (nothing added) when it cannot be read.
  bool Add(const QString& folder);
  int Count() const { return static_cast<int>(skins_.size()); }
  // None outside the list.
  TspCompressedStoredSkin* Skin(int index) const;

 private:
  std::vector<std::unique_ptr<TspCompressedStoredSkin>> skins_;
};

// ---- Sharing within one load ---------------------------------------------------------------------
// Parsed data that the objects of one control list may share: many entries may name one section,
// and an object whose reading is costly keeps what it parsed here so that the next object of the
// same section takes it instead of parsing again. The container makes one for the INI object it
// reads its list from, for that reading only; an object finds it with For() and keys its data by
// its own type and a name of its choosing. Entries are immutable once stored.
class TspSkinLoadCache {
 public:
  explicit TspSkinLoadCache(const TCustomIniFile& ini);
  ~TspSkinLoadCache();
  TspSkinLoadCache(const TspSkinLoadCache&) = delete;
  TspSkinLoadCache& operator=(const TspSkinLoadCache&) = delete;
  // The cache of a reading of this INI object now under way on this thread; none otherwise.
  static TspSkinLoadCache* For(const TCustomIniFile& ini);
  template <class T>
  std::shared_ptr<const T> Find(const QString& key) const {
    return std::static_pointer_cast<const T>(FindRaw(typeid(T), key));
  }
  template <class T>
  void Store(const QString& key, std::shared_ptr<const T> value) {
    items_[{std::type_index(typeid(T)), key}] = std::move(value);
  }

 private:
  std::shared_ptr<const void> FindRaw(std::type_index type, const QString& key) const;
  const TCustomIniFile* ini_;
  TspSkinLoadCache* outer_;
  std::map<std::pair<std::type_index, QString>, std::shared_ptr<const void>> items_;
};

// ---- The container ---------------------------------------------------------------------------------
// What a skinned control or component hears from its container.
class TspSkinClient {
 public:
  virtual ~TspSkinClient() = default;
  virtual void BeforeChangeSkinData() {}
  virtual void ChangeSkinData() = 0;
  // The container is going away; the client must forget it.
  virtual void SkinDataDestroyed() = 0;
};

struct TspSkinColors {
  TColor cBtnFace = vcl::clBtnFace;
  TColor cBtnText = vcl::clBtnText;
  TColor cBtnHighLight = vcl::clBtnHighlight;
  TColor cBtnShadow = vcl::clBtnShadow;
  TColor cWindow = vcl::clWindow;
  TColor cWindowText = vcl::clWindowText;
  TColor cHighLight = vcl::clHighlight;
  TColor cHighLightText = vcl::clHighlightText;
};

// The contrast ratio of two colours (WCAG 2: relative luminances, 1 to 21).
double ContrastRatio(TColor a, TColor b);
// The text of a disabled control: the text colour faded toward its ground (`fade` of the way),
// but never so far that it stands out from any of the grounds by less than 3.5 : 1 (a margin
// above the 3 : 1 that text must keep to be read, for the edges of its letters); a text that has less to begin with is returned as
// it is.
TColor DisabledTextColour(TColor text, const std::vector<TColor>& grounds, double fade = 0.55);
// The skin's colour for text and glyphs on a ground: the preferred colour while it stands out
// there enough (4.5 : 1, as for ordinary text), else the first of the skin's button, window
// and highlight text that does (light text on a dark selection, dark text on a bright one);
// where none of them does, black or white, whichever reads better (one always reaches 4.5 : 1).
TColor ReadableTextColour(const TspSkinColors& colours, TColor ground, TColor preferred);
// The same with the button text preferred: captions, messages and glyphs.
TColor ReadableTextColour(const TspSkinColors& colours, TColor ground);

// The skin pack's resource texts: the captions of the window menu, the hints of the caption
// buttons, the entries of the edit menu and the texts of its dialogs, as NAME=value lines
// ("MI_MINCAPTION=Mi&nimize"), with the character set of the language they are written in.
class TspResourceStrData {
 public:
  // The pack's English texts.
  TspResourceStrData();
  QStringList ResStrings;
  // The language's character set (the Windows numbers: 0 Western, 1 the default set, 162
  // Turkish, 204 Cyrillic, 238 Central European).
  int CharSet = 1;
  // The value of a name; empty when there is none.
  QString GetResStr(const QString& name) const;
  // Sets (or adds) a name's value.
  void SetResStr(const QString& name, const QString& value);
};

class TspSkinData : public QObject {
 public:
  TspSkinData();
  ~TspSkinData() override;

  // True before the first load, after ClearSkin and while a load runs.
  bool Empty() const { return empty_; }
  // Loads a skin folder (or its skin.ini); false, and the skin cleared, when it cannot be read.
  bool LoadFromFile(const QString& path);
  // Loads a stored skin; an empty or missing one clears the skin.
  void LoadFromCompressedStoredSkin(const TspCompressedStoredSkin* skin);
  // Loads from an INI source and pictures: colours, then the control list.
  void LoadFromIni(TCustomIniFile& ini, const std::vector<QImage>& pictures);
  void ClearSkin();
  // Writes the colours, the picture names ("N.png" for picture N) and the control list.
  void SaveToIni(TCustomIniFile& ini);

  // The stored skin list and the index of the skin taken from it (-1: none).
  TspCompressedSkinList* SkinList = nullptr;
  int SkinIndex() const { return skinIndex_; }
  void SetSkinIndex(int index);

  // The control list ("SKINCONTROLS"), emptied at every load. At most kMaxSkinControls entries
  // are read (a larger count is taken as that many); the objects share a TspSkinLoadCache.
  static constexpr int kMaxSkinControls = 4096;
  void ReadCtrls(TCustomIniFile& ini);
  void WriteCtrls(TCustomIniFile& ini);
  int GetControlIndex(const QString& name) const;
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TspDataSkinControl* Control(int index) const;
  // The object of the name when it is a C (or derived from it), else none.
  template <class C>
  C* Find(const QString& name) const {
    return empty_ ? nullptr : dynamic_cast<C*>(Control(GetControlIndex(name)));
  }

  int PictureCount() const { return static_cast<int>(pictures_.size()); }
  // None outside the list.
  const QImage* Picture(int index) const;
  TspSkinColors SkinColors;
  // The resource texts the skinned controls show (none: the pack's English texts); not owned.
  TspResourceStrData* ResourceStrData() const { return resources_; }
  // Every client hears of the change.
  void SetResourceStrData(TspResourceStrData* data);
  // A resource text: the container's texts', else the pack's English one.
  QString GetResourceStr(const QString& name) const;

  void AddClient(TspSkinClient* client);
  void RemoveClient(TspSkinClient* client);

 private:
  void BeginLoad();
  void EndLoad();
  // Tells each client listed when the round starts that is still listed at its turn: a client
  // may remove or destroy others while it is told.
  template <class Tell>
  void TellClients(Tell tell) {
    for (TspSkinClient* c : std::vector<TspSkinClient*>(clients_))
      if (std::find(clients_.begin(), clients_.end(), c) != clients_.end()) tell(c);
  }
  std::vector<std::unique_ptr<TspDataSkinControl>> controls_;
  std::vector<QImage> pictures_;
  std::vector<TspSkinClient*> clients_;
  bool empty_ = true;
  int skinIndex_ = -1;
  TspResourceStrData* resources_ = nullptr;
};

// The colours of a skin, or the system colours of every name without one.
const TspSkinColors& SkinColoursOf(const TspSkinData* data);

}  // namespace skin
