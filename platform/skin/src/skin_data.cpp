/*
 * Keeps a skin's colours, pictures and control descriptions, and moves them between ini text and
 * memory. A load reads the ini and its pictures into a stored skin; LoadFromIni then takes the
 * pictures, reads the colours and builds an object for each usable [SKINCONTROLS] entry through
 * the type table, and that object reads its own section. BeginLoad and EndLoad bracket the change,
 * so clients hear of it before the old data goes and again once the new data is in place. Contrast
 * helpers choose readable text colours, and resource texts fall back to built-in English.
 */
#include "skin/skin_data.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace skin {

// ---- Colours ----------------------------------------------------------------------------------------
double ContrastRatio(TColor a, TColor b) {
  // Relative luminance, 0 for black to 1 for white, with green weighted most and blue least.
  auto luminance = [](TColor c) {
    const QColor q = vcl::ToQColor(c);
    auto channel = [](int v) {
      const double s = v / 255.0;
      // Undoes the sRGB gamma so that the weights apply to linear light. Channel values 0 to 10
      // take the straight part (10 / 255 = 0.0392), 11 and above the power curve.
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(q.red()) + 0.7152 * channel(q.green()) + 0.0722 * channel(q.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
  // give 1, black on white gives 1.05 / 0.05 = 21; the 0.05 also keeps the divisor above zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Blends the text towards the first ground only, but tests each blend against all of them. A fade
// of 0.1 tries about 0.1, 0.075, 0.05 and 0.025 and takes the first that reads, which is the
// strongest fade that still passes. Values outside 0 to 1 are clamped.
TColor DisabledTextColour(TColor text, const std::vector<TColor>& grounds, double fade) {
  constexpr double kReads = 3.5;
  // With no grounds there is nothing to blend towards, and front() on an empty vector would be
  // undefined.
  if (grounds.empty()) return text;
  const QColor t = vcl::ToQColor(text);
  const QColor toward = vcl::ToQColor(grounds.front());
  auto mix = [&](double f) {
    return vcl::FromQColor(QColor::fromRgbF(t.redF() + (toward.redF() - t.redF()) * f,
                                            t.greenF() + (toward.greenF() - t.greenF()) * f,
                                            t.blueF() + (toward.blueF() - t.blueF()) * f));
  };
  // One ground below the limit rejects the colour, so text that crosses several backgrounds stays
  // readable on the worst of them.
  auto reads = [&](TColor c) {
    for (TColor g : grounds)
      if (ContrastRatio(c, g) < kReads) return false;
    return true;
  };
  // The fade shrinks in small steps until the text reads on every ground.
  for (double f = std::clamp(fade, 0.0, 1.0); f > 0; f -= 0.025)
    if (const TColor c = mix(f); reads(c)) return c;
  // Reached when fade is 0 or less, or when no blend reads. The text comes back unfaded, without a
  // test of its own contrast, so the result may be below kReads.
  return text;
}

// Tries the preferred colour first, then three of the skin's own text colours, and takes the first
// with a contrast of at least 4.5. The order matters: a later colour with more contrast does not
// displace an earlier one that passes.
TColor ReadableTextColour(const TspSkinColors& colours, TColor ground, TColor preferred) {
  constexpr double kReads = 4.5;
  for (TColor c : {preferred, colours.cBtnText, colours.cWindowText, colours.cHighLightText})
    if (ContrastRatio(c, ground) >= kReads) return c;
  // One of the two passes on whatever ground: black and white score the same where the ground's
  // luminance is about 0.179, and there both reach about 4.58. A tie goes to black.
  return ContrastRatio(vcl::clBlack, ground) >= ContrastRatio(vcl::clWhite, ground) ? vcl::clBlack : vcl::clWhite;
}

TColor ReadableTextColour(const TspSkinColors& colours, TColor ground) {
  return ReadableTextColour(colours, ground, colours.cBtnText);
}

// Without a container, callers get one shared set of default colours. With one, the reference is
// to its live colours, so its contents change with the next load.
const TspSkinColors& SkinColoursOf(const TspSkinData* data) {
  static const TspSkinColors system;
  return data ? data->SkinColors : system;
}

// ---- Bases -----------------------------------------------------------------------------------------
SKIN_PKEY_TABLE(TspDataSkinControl, SP_DATA_CONTROL_KEYS)
SKIN_PKEY_TABLE(TspDataSkinCustomControl, SP_DATA_CUSTOM_KEYS)

void TspDataSkinControl::LoadFromFile(TCustomIniFile& ini) { ReadKeys(*this, Keys(), ini, IDName); }

// The section is erased here, at the root of the chain, so stale keys do not survive a save.
// Derived classes must therefore call their base first; keys written before that call would be
// lost.
void TspDataSkinControl::SaveToFile(TCustomIniFile& ini) {
  ini.EraseSection(IDName);
  WriteKeys(*this, Keys(), ini, IDName);
}

// Base keys and own keys share the one section named by IDName, so a key name has to be unique
// along the whole inheritance chain.
void TspDataSkinCustomControl::LoadFromFile(TCustomIniFile& ini) {
  TspDataSkinControl::LoadFromFile(ini);
  ReadKeys(*this, Keys(), ini, IDName);
}

void TspDataSkinCustomControl::SaveToFile(TCustomIniFile& ini) {
  TspDataSkinControl::SaveToFile(ini);
  WriteKeys(*this, Keys(), ini, IDName);
}

// Defines a class's key table and its load and save, each running the base's version first. For
// TspDataSkinComboBox that means control, custom, edit and then combo keys. BASE has to be the
// direct base: naming a more distant one would compile but skip the keys between.
#define SP_DATA_CLASS_IMPL(CLASS, BASE, LIST)               \
  SKIN_PKEY_TABLE(CLASS, LIST)                              \
  void CLASS::LoadFromFile(TCustomIniFile& ini) {           \
    BASE::LoadFromFile(ini);                                \
    ReadKeys(*this, Keys(), ini, IDName);                   \
  }                                                         \
  void CLASS::SaveToFile(TCustomIniFile& ini) {             \
    BASE::SaveToFile(ini);                                  \
    WriteKeys(*this, Keys(), ini, IDName);                  \
  }

// A class here becomes loadable from a skin only once the type table below has an entry for it as
// well. The two label classes share SP_LABEL_KEYS, so a key added to that list reaches both.
SP_DATA_CLASS_IMPL(TspDataSkinButtonControl, TspDataSkinCustomControl, SP_BUTTON_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinStdLabelControl, TspDataSkinCustomControl, SP_LABEL_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinLabelControl, TspDataSkinCustomControl, SP_LABEL_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinPanelControl, TspDataSkinCustomControl, SP_PANEL_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinCheckRadioControl, TspDataSkinCustomControl, SP_CHECKRADIO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinGaugeControl, TspDataSkinCustomControl, SP_GAUGE_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinEditControl, TspDataSkinCustomControl, SP_EDIT_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinComboBox, TspDataSkinEditControl, SP_COMBO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinSpinEditControl, TspDataSkinEditControl, SP_SPIN_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinScrollBarControl, TspDataSkinCustomControl, SP_SCROLLBAR_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinMainMenuBar, TspDataSkinCustomControl, SP_MENUBAR_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinTrackBarControl, TspDataSkinCustomControl, SP_TRACKBAR_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinTreeView, TspDataSkinCustomControl, SP_TREEVIEW_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinSlider, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinBevel, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinExPanelControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinMenuButtonControl, TspDataSkinButtonControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinSplitterControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinBitLabelControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinFrameRegulator, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinFrameGaugeControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinAnimateControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinUpDownControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinSwitchControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinGridControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinTabControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinControlBar, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinMemoControl, TspDataSkinEditControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinCheckListBox, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinListBox, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinScrollBoxControl, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinListView, TspDataSkinCustomControl, SP_NO_KEYS)
SP_DATA_CLASS_IMPL(TspDataSkinRichEdit, TspDataSkinEditControl, SP_NO_KEYS)

// ---- Type table --------------------------------------------------------------------------------------
namespace {

// Makes a creator for one class. The object it returns has only its id; the caller must run
// LoadFromFile to fill the rest.
template <class C>
SkinDataFactory Factory() {
  return [](const QString& id) { return std::make_unique<C>(id); };
}

// The map is built on the first call, so a registration made during static initialisation
// elsewhere finds it ready, whatever the order. Building it is guarded by the language; later
// changes take no lock, so register types before other threads look them up.
std::map<QString, SkinDataFactory>& Types() {
  static std::map<QString, SkinDataFactory> types = [] {
    std::map<QString, SkinDataFactory> t;
    // The key is the text after the colon in a [SKINCONTROLS] entry, compared with case. Saving
    // writes SkinTypeName() in that place, so the two must agree for a saved object to be found
    // again.
    t[QStringLiteral("slider")] = Factory<TspDataSkinSlider>();
    t[QStringLiteral("bevel")] = Factory<TspDataSkinBevel>();
    t[QStringLiteral("panel")] = Factory<TspDataSkinPanelControl>();
    t[QStringLiteral("expanel")] = Factory<TspDataSkinExPanelControl>();
    t[QStringLiteral("menubutton")] = Factory<TspDataSkinMenuButtonControl>();
    t[QStringLiteral("button")] = Factory<TspDataSkinButtonControl>();
    t[QStringLiteral("checkradio")] = Factory<TspDataSkinCheckRadioControl>();
    t[QStringLiteral("gauge")] = Factory<TspDataSkinGaugeControl>();
    t[QStringLiteral("splitter")] = Factory<TspDataSkinSplitterControl>();
    t[QStringLiteral("trackbar")] = Factory<TspDataSkinTrackBarControl>();
    t[QStringLiteral("label")] = Factory<TspDataSkinLabelControl>();
    t[QStringLiteral("stdlabel")] = Factory<TspDataSkinStdLabelControl>();
    t[QStringLiteral("bitlabel")] = Factory<TspDataSkinBitLabelControl>();
    t[QStringLiteral("frameregulator")] = Factory<TspDataSkinFrameRegulator>();
    t[QStringLiteral("framegauge")] = Factory<TspDataSkinFrameGaugeControl>();
    t[QStringLiteral("animate")] = Factory<TspDataSkinAnimateControl>();
    t[QStringLiteral("updown")] = Factory<TspDataSkinUpDownControl>();
    t[QStringLiteral("switch")] = Factory<TspDataSkinSwitchControl>();
    t[QStringLiteral("grid")] = Factory<TspDataSkinGridControl>();
    t[QStringLiteral("tab")] = Factory<TspDataSkinTabControl>();
    t[QStringLiteral("mainmenubar")] = Factory<TspDataSkinMainMenuBar>();
    t[QStringLiteral("controlbar")] = Factory<TspDataSkinControlBar>();
    t[QStringLiteral("memo")] = Factory<TspDataSkinMemoControl>();
    t[QStringLiteral("edit")] = Factory<TspDataSkinEditControl>();
    t[QStringLiteral("checklistbox")] = Factory<TspDataSkinCheckListBox>();
    t[QStringLiteral("listbox")] = Factory<TspDataSkinListBox>();
    t[QStringLiteral("combobox")] = Factory<TspDataSkinComboBox>();
    t[QStringLiteral("scrollbar")] = Factory<TspDataSkinScrollBarControl>();
    t[QStringLiteral("spinedit")] = Factory<TspDataSkinSpinEditControl>();
    t[QStringLiteral("scrollbox")] = Factory<TspDataSkinScrollBoxControl>();
    t[QStringLiteral("treeview")] = Factory<TspDataSkinTreeView>();
    t[QStringLiteral("listview")] = Factory<TspDataSkinListView>();
    t[QStringLiteral("richedit")] = Factory<TspDataSkinRichEdit>();
    return t;
  }();
  return types;
}

}  // namespace

// A name already in the table, a built-in one included, gets the new factory. Objects created
// earlier keep their class.
void RegisterSkinControlType(const QString& typeName, SkinDataFactory factory) { Types()[typeName] = std::move(factory); }

// An unknown type name gives null, which ReadCtrls takes as a reason to skip the entry.
std::unique_ptr<TspDataSkinControl> CreateSkinControlData(const QString& typeName, const QString& idName) {
  const auto it = Types().find(typeName);
  return it == Types().end() ? nullptr : it->second(idName);
}

// ---- Stored skins ------------------------------------------------------------------------------------
namespace {

constexpr int kMaxPictures = 256;
// The pixels of a skin's pictures together, as 32-bit pixels: 256 MB. A file that several
// entries name is read once and shared, so it counts once; a skin that needs more is refused.
constexpr qint64 kMaxPictureBytes = qint64{256} << 20;

// A folder stands for the skin.ini inside it; any other path is returned as it is, whether it
// exists or not.
QString IniPathOf(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() ? QDir(path).filePath(QStringLiteral("skin.ini")) : path;
}

// The pictures named in [PICTURES], from the folder; a missing or unreadable file leaves an
// empty picture at its index, so later indexes keep their place. False when they would need
// more than kMaxPictureBytes.
bool ReadPictures(const vcl::TMemIniFile& ini, const QDir& folder, std::vector<QImage>& out) {
  out.clear();
  std::map<QString, QImage> read;  // by the file's real path
  qint64 bytes = 0;
  // Empties the output before reporting failure, so the caller never sees half a list of pictures.
  auto refuse = [&] {
    qWarning("skin %s: its pictures need more than %lld MB", qPrintable(folder.path()), kMaxPictureBytes >> 20);
    out.clear();
    return false;
  };
  // A missing or negative count reads as 0, and a count of 1000 as 256, so a damaged ini cannot
  // drive a huge loop.
  const int count = std::clamp(ini.ReadInteger("PICTURES", "count", 0), 0, kMaxPictures);
  for (int i = 0; i < count; ++i) {
    const QString name = ini.ReadString("PICTURES", QString::number(i), QString());
    QImage image;
    // Only plain file names inside the skin's folder are read.
    if (!name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != QLatin1String("..")) {
      const QString path = folder.filePath(name);
      // A regular file only: a pipe or device would hold the load.
      const QFileInfo file(path);
      // The canonical path resolves links, so two names for one file meet in the same cache entry.
      // It stays empty for anything but a regular file, and the picture is then left empty.
      const QString real = file.isFile() ? file.canonicalFilePath() : QString();
      if (const auto it = read.find(real); !real.isEmpty() && it != read.end()) {
        // QImage copies share their pixels, so a repeated file adds nothing to the byte total.
        image = it->second;
      } else if (!real.isEmpty()) {
        // The size the file claims counts before its pixels are decoded.
        QImageReader reader(path);
        const QSize claimed = reader.size();
        // Four bytes a pixel, widened to 64 bits before multiplying. A picture of 8192 x 8192
        // needs exactly 256 MB and is still accepted if nothing else has been counted. An unknown
        // size counts as 0 until the picture is decoded.
        qint64 need = claimed.isValid() ? qint64{claimed.width()} * claimed.height() * 4 : 0;
        // Comparing with what is left keeps the sum in range: bytes never exceeds the limit, so
        // the difference is never negative.
        if (need > kMaxPictureBytes - bytes) return refuse();
        // A failed read gives a null image, which stays null through the conversion.
        image = reader.read().convertToFormat(QImage::Format_ARGB32);
        need = std::max(need, static_cast<qint64>(image.sizeInBytes()));
        // Checked again because the format may not state a size up front, or the decoded image may
        // be larger than claimed.
        if (need > kMaxPictureBytes - bytes) return refuse();
        bytes += need;
        // A null image is remembered too, so a broken file named many times is decoded only once.
        read[real] = image;
      }
    }
    // Runs for skipped and unreadable entries as well, which keeps each picture at the index the
    // ini gave it.
    out.push_back(image);
  }
  return true;
}

}  // namespace

// Accepts a skin folder or the ini file itself. If the ini cannot be read, the object keeps what
// it held before; if the pictures are refused, both text and pictures end up empty.
bool TspCompressedStoredSkin::LoadFromCompressedFile(const QString& path) {
  const QString iniPath = IniPathOf(path);
  const QFileInfo info(iniPath);
  if (!info.isFile() || !info.isReadable()) return false;
  vcl::TMemIniFile read(iniPath);
  ini_.SetText(read.Text());
  if (!ReadPictures(ini_, info.dir(), pictures_)) {
    // ReadPictures has already emptied pictures_, so the text has to go too, or the ini would
    // refer to pictures that are not there.
    ini_.Clear();
    return false;
  }
  // Without a name in the ini the folder's name is used: skins/Blue/skin.ini gives "Blue".
  Name = ini_.ReadString("SKININFO", "name", info.dir().dirName());
  return true;
}

// A skin that fails to load takes no place in the list, so indexes count successful additions, not
// calls.
bool TspCompressedSkinList::Add(const QString& folder) {
  auto skin = std::make_unique<TspCompressedStoredSkin>();
  if (!skin->LoadFromCompressedFile(folder)) return false;
  skins_.push_back(std::move(skin));
  return true;
}

// The list keeps ownership. An index out of range gives null, which SetSkinIndex passes on to
// clear the skin.
TspCompressedStoredSkin* TspCompressedSkinList::Skin(int index) const {
  return index >= 0 && index < Count() ? skins_[index].get() : nullptr;
}

// ---- Container ---------------------------------------------------------------------------------------
TspSkinData::TspSkinData() = default;

TspSkinData::~TspSkinData() {
  // Each client leaves the list before it is told, so that it no longer reaches this container.
  TellClients([this](TspSkinClient* c) {
    // This removes entries while TellClients is still going through them, so that walk has to
    // tolerate clients leaving during a call.
    RemoveClient(c);
    c->SkinDataDestroyed();
  });
}

// ---- Resource texts ---------------------------------------------------------------------------------
TspResourceStrData::TspResourceStrData()
    : ResStrings{
          // The window menu.
          "MI_RESTORECAPTION=&Restore", "MI_MINCAPTION=Mi&nimize", "MI_MAXCAPTION=Ma&ximize",
          "MI_CLOSECAPTION=&Close", "MI_ROLLUPCAPTION=Ro&llUp", "MI_MINTOTRAYCAPTION=Minimize to &Tray",
          // The caption buttons' hints.
          "MINBUTTON_HINT=Minimize", "MAXBUTTON_HINT=Maximize", "RESTORE_HINT=Restore", "CLOSEBUTTON_HINT=Close",
          "ROLLUPBUTTON_HINT=Roll up", "MENUBUTTON_HINT=System menu", "TRAYBUTTON_HINT=Minimize to tray",
          // The edit menu.
          "EDIT_UNDO=&Undo", "EDIT_REDO=&Redo", "EDIT_CUT=Cu&t", "EDIT_COPY=&Copy", "EDIT_PASTE=&Paste",
          "EDIT_DELETE=&Delete", "EDIT_SELECTALL=Select &All",
          // The dialogs.
          "MSG_BTN_OK=OK", "MSG_BTN_CANCEL=Cancel", "MSG_BTN_YES=&Yes", "MSG_BTN_NO=&No", "MSG_BTN_ABORT=&Abort",
          "MSG_BTN_RETRY=&Retry", "MSG_BTN_IGNORE=&Ignore", "MSG_BTN_ALL=&All", "MSG_BTN_NOTOALL=N&o to All",
          "MSG_BTN_YESTOALL=Yes to &All", "MSG_BTN_HELP=&Help", "MSG_BTN_OPEN=&Open", "MSG_BTN_SAVE=&Save",
          "MSG_BTN_CLOSE=Close", "MSG_CAP_WARNING=Warning", "MSG_CAP_ERROR=Error",
          "MSG_CAP_INFORMATION=Information", "MSG_CAP_CONFIRM=Confirm"} {}

// The '=' is part of the prefix, so MSG_BTN_NO does not match the line for MSG_BTN_NOTOALL. The
// match respects case, the first hit wins, and an unknown name gives an empty string.
QString TspResourceStrData::GetResStr(const QString& name) const {
  const QString prefix = name + '=';
  for (const QString& line : ResStrings)
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  return QString();
}

// Replaces the line in place or appends one, so a name does not gain a second line. Clients are
// not told; a caller that wants the new text shown has to see to that.
void TspResourceStrData::SetResStr(const QString& name, const QString& value) {
  const QString prefix = name + '=';
  for (QString& line : ResStrings) {
    if (line.startsWith(prefix)) {
      line = prefix + value;
      return;
    }
  }
  ResStrings << prefix + value;
}

// Null returns to the built-in texts. Clients get only ChangeSkinData, without the warning before
// it, because no skin data is discarded here.
void TspSkinData::SetResourceStrData(TspResourceStrData* data) {
  resources_ = data;
  TellClients([](TspSkinClient* c) { c->ChangeSkinData(); });
}

QString TspSkinData::GetResourceStr(const QString& name) const {
  if (resources_) {
    const QString text = resources_->GetResStr(name);
    // An empty text counts as missing, so a translation that lacks an entry shows the English one
    // instead of a blank caption.
    if (!text.isEmpty()) return text;
  }
  // A separate default set, built once and never altered, so edits to the attached resources do
  // not reach the fallback.
  static const TspResourceStrData english;
  return english.GetResStr(name);
}

// Null and repeated registrations are ignored, so each client hears of a change once and a single
// RemoveClient is enough.
void TspSkinData::AddClient(TspSkinClient* client) {
  if (client && std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TspSkinData::RemoveClient(TspSkinClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

// Clients are told first, while the old objects still exist, because pointers obtained from
// Control and Picture become invalid in the lines that follow. Each call needs a matching EndLoad,
// or clients never learn that the change is over.
void TspSkinData::BeginLoad() {
  TellClients([](TspSkinClient* c) { c->BeforeChangeSkinData(); });
  empty_ = true;
  controls_.clear();
  pictures_.clear();
  SkinColors = TspSkinColors{};
}

void TspSkinData::EndLoad() {
  TellClients([](TspSkinClient* c) { c->ChangeSkinData(); });
}

// Replaces the whole skin. The pictures must not be this container's own list, since BeginLoad
// empties that before the copy is made.
void TspSkinData::LoadFromIni(TCustomIniFile& ini, const std::vector<QImage>& pictures) {
  BeginLoad();
  pictures_ = pictures;
  // BeginLoad has just reset these colours, so a key missing from the ini keeps the default and
  // not the previous skin's value.
  TspSkinColors& c = SkinColors;
  const QString s = QStringLiteral("SKINCOLORS");
  c.cBtnFace = ReadSkinInteger(ini, s, "cBtnFace", c.cBtnFace);
  c.cBtnText = ReadSkinInteger(ini, s, "cBtnText", c.cBtnText);
  c.cBtnHighLight = ReadSkinInteger(ini, s, "cBtnHighLight", c.cBtnHighLight);
  c.cBtnShadow = ReadSkinInteger(ini, s, "cBtnShadow", c.cBtnShadow);
  c.cWindow = ReadSkinInteger(ini, s, "cWindow", c.cWindow);
  c.cWindowText = ReadSkinInteger(ini, s, "cWindowText", c.cWindowText);
  c.cHighLight = ReadSkinInteger(ini, s, "cHighLight", c.cHighLight);
  c.cHighLightText = ReadSkinInteger(ini, s, "cHighLightText", c.cHighLightText);
  ReadCtrls(ini);
  // Set before EndLoad, so clients that ask during ChangeSkinData already see a loaded skin.
  empty_ = false;
  EndLoad();
}

void TspSkinData::SaveToIni(TCustomIniFile& ini) {
  const QString s = QStringLiteral("SKINCOLORS");
  ini.EraseSection(s);
  ini.WriteInteger(s, "cBtnFace", SkinColors.cBtnFace);
  ini.WriteInteger(s, "cBtnText", SkinColors.cBtnText);
  ini.WriteInteger(s, "cBtnHighLight", SkinColors.cBtnHighLight);
  ini.WriteInteger(s, "cBtnShadow", SkinColors.cBtnShadow);
  ini.WriteInteger(s, "cWindow", SkinColors.cWindow);
  ini.WriteInteger(s, "cWindowText", SkinColors.cWindowText);
  ini.WriteInteger(s, "cHighLight", SkinColors.cHighLight);
  ini.WriteInteger(s, "cHighLightText", SkinColors.cHighLightText);
  ini.EraseSection("PICTURES");
  ini.WriteInteger("PICTURES", "count", PictureCount());
  // Only names are written, picture 3 as "3.png"; the pixels are not saved here. Empty pictures
  // keep their number too, so indexes held by controls stay right.
  for (int i = 0; i < PictureCount(); ++i) ini.WriteString("PICTURES", QString::number(i), QStringLiteral("%1.png").arg(i));
  WriteCtrls(ini);
}

// A failed load does not keep the old skin: it is cleared, and clients are notified as for any
// other change.
bool TspSkinData::LoadFromFile(const QString& path) {
  TspCompressedStoredSkin skin;
  if (!skin.LoadFromCompressedFile(path)) {
    ClearSkin();
    return false;
  }
  LoadFromCompressedStoredSkin(&skin);
  return true;
}

void TspSkinData::LoadFromCompressedStoredSkin(const TspCompressedStoredSkin* skin) {
  if (!skin || skin->Empty()) {
    ClearSkin();
    return;
  }
  // Works on a copy of the text, because LoadFromIni takes an ini it may modify and the stored
  // skin is const.
  vcl::TMemIniFile ini;
  ini.SetText(skin->Ini().Text());
  LoadFromIni(ini, skin->Pictures());
}

// An empty load: clients get both notifications, and the container is left with default colours,
// no controls and no pictures.
void TspSkinData::ClearSkin() {
  BeginLoad();
  EndLoad();
}

// The index is stored even when there is no list or no skin at it; in those cases the skin is
// cleared.
void TspSkinData::SetSkinIndex(int index) {
  skinIndex_ = index;
  LoadFromCompressedStoredSkin(SkinList ? SkinList->Skin(index) : nullptr);
}

// ---- Sharing within one load ------------------------------------------------------------------------
namespace {
// Innermost cache of the current thread. Each cache links to the one before it, so loads can nest,
// and other threads have their own chain.
thread_local TspSkinLoadCache* currentLoadCache = nullptr;
}  // namespace

TspSkinLoadCache::TspSkinLoadCache(const TCustomIniFile& ini) : ini_(&ini), outer_(currentLoadCache) {
  currentLoadCache = this;
}

// Restores the cache that was current at construction. This is right only if caches end in reverse
// order on the thread that made them, as local variables do.
TspSkinLoadCache::~TspSkinLoadCache() { currentLoadCache = outer_; }

// Matches by the ini object's address, not its content. The search goes outwards, so a nested load
// of another ini does not hide the cache of the outer one.
TspSkinLoadCache* TspSkinLoadCache::For(const TCustomIniFile& ini) {
  for (TspSkinLoadCache* c = currentLoadCache; c; c = c->outer_)
    if (c->ini_ == &ini) return c;
  return nullptr;
}

// The type is part of the key, so the same text can hold results of different types. Since the
// pointer has lost its type, the caller must cast it back to the one it asked for.
std::shared_ptr<const void> TspSkinLoadCache::FindRaw(std::type_index type, const QString& key) const {
  const auto it = items_.find({type, key});
  return it == items_.end() ? nullptr : it->second;
}

void TspSkinData::ReadCtrls(TCustomIniFile& ini) {
  const QString section = QStringLiteral("SKINCONTROLS");
  // Must live until the loop ends: while it does, TspSkinLoadCache::For(ini) finds it, so the
  // objects can share what they read from this ini.
  const TspSkinLoadCache cache(ini);
  const int count = std::clamp(ini.ReadInteger(section, "count", 0), 0, kMaxSkinControls);
  for (int i = 0; i < count; ++i) {
    const QString entry = ini.ReadString(section, QString::number(i), QString());
    const int colon = entry.indexOf(':');
    // Entries with no colon or an unknown type are skipped without leaving a gap. If entry 1 of 0
    // to 2 is bad, entry 2 becomes control 1, so an entry's number is not always its control
    // index.
    if (colon < 0) continue;
    // The first colon splits the entry: "ok:button" creates a button whose id, and so its section,
    // is "ok".
    auto object = CreateSkinControlData(entry.mid(colon + 1), entry.left(colon));
    if (!object) continue;
    // The move on the next line empties object, so the plain pointer is taken first. It stays
    // valid when the vector grows, because only the owning pointers move.
    TspDataSkinControl* raw = object.get();
    controls_.push_back(std::move(object));
    raw->LoadFromFile(ini);
  }
}

void WriteSkinControls(TCustomIniFile& ini, const std::vector<TspDataSkinControl*>& objects) {
  const QString section = QStringLiteral("SKINCONTROLS");
  ini.EraseSection(section);
  ini.WriteInteger(section, "count", static_cast<int>(objects.size()));
  // The last object of each section that replaces it.
  QHash<QString, size_t> replacedAt;
  // Inserting again overwrites the earlier index, so the last replacing object remains. Ids are
  // case-folded, so "OK" and "ok" count as one section.
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->SaveReplacesSection()) replacedAt.insert(objects[i]->IDName.toCaseFolded(), i);
  for (size_t i = 0; i < objects.size(); ++i) {
    TspDataSkinControl* c = objects[i];
    ini.WriteString(section, QString::number(i), c->IDName + ':' + c->SkinTypeName());
    const auto later = replacedAt.constFind(c->IDName.toCaseFolded());
    // An object is not saved if a later one replaces its section anyway. With objects 0, 2 and 3
    // sharing an id and 2 replacing, 0 is skipped, while 2 and 3 are written in turn. The skipped
    // object still has its entry in the list above.
    if (later == replacedAt.cend() || *later <= i) c->SaveToFile(ini);
  }
}

void TspSkinData::WriteCtrls(TCustomIniFile& ini) {
  std::vector<TspDataSkinControl*> objects;
  for (const auto& c : controls_) objects.push_back(c.get());
  WriteSkinControls(ini, objects);
}

// Compares with case and returns the first match when ids repeat. The -1 for an unknown name can
// go straight into Control, which answers it with null.
int TspSkinData::GetControlIndex(const QString& name) const {
  for (int i = 0; i < ControlCount(); ++i)
    if (controls_[i]->IDName == name) return i;
  return -1;
}

TspDataSkinControl* TspSkinData::Control(int index) const {
  return index >= 0 && index < ControlCount() ? controls_[index].get() : nullptr;
}

// Null stands both for an index out of range and for a picture that could not be read, so callers
// need one check. The pointer lasts only until the next load or clear.
const QImage* TspSkinData::Picture(int index) const {
  return index >= 0 && index < PictureCount() && !pictures_[index].isNull() ? &pictures_[index] : nullptr;
}

}  // namespace skin
