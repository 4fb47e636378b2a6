#include "orb/orb_skin_data.h"

#include <algorithm>

namespace orb {

using skin::SaveOrder;

// Reading: the base's keys, then the class's table; writing: the base's (which erases the
// section and writes the platform keys), then the table in the class's order.
#define ORB_PLAIN(CLASS, LIST, ORDER)                           \
  SKIN_KEY_TABLE(CLASS, LIST)                                   \
  void CLASS::LoadFromFile(TCustomIniFile& ini) {               \
    CLASS::Base::LoadFromFile(ini);                     \
    skin::ReadKeys(*this, Keys(), ini, IDName);                 \
  }                                                             \
  void CLASS::SaveToFile(TCustomIniFile& ini) {                 \
    CLASS::Base::SaveToFile(ini);                       \
    skin::WriteKeys(*this, Keys(), ini, IDName, ORDER);         \
  }

ORB_PLAIN(TOrbMultyTrimSkinData, ORB_MULTYTRIM_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbTimelineSkinData, ORB_TIMELINE_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbEnvelopeSkinData, ORB_ENVELOPE_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbStoryBoardSkinData, ORB_STORYBOARD_KEYS, SaveOrder::HeightBeforeStyle)
ORB_PLAIN(TOrbScaleSliderSkinData, ORB_SCALESLIDER_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbDiskInfoSkinData, ORB_DISKINFO_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbRelationTVSkinData, ORB_RELATIONTV_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbDeviceSkinData, ORB_DEVICE_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbThumbnailBrowserData, ORB_THUMBNAILBROWSER_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbFormShadowSkinData, ORB_FORMSHADOW_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbTreeViewSkinData, ORB_TREEVIEW_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbExtTreeViewSkinData, ORB_EXTTREEVIEW_KEYS, SaveOrder::HeightBeforeStyle)
ORB_PLAIN(TOrbTreeComboBoxSkinData, ORB_TREECOMBOBOX_KEYS, SaveOrder::HeightBeforeStyle)
ORB_PLAIN(TOrbPanelListViewSkinData, ORB_PANELLISTVIEW_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbBoundlessSliderSkinData, ORB_BOUNDLESSSLIDER_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbSliderSkinData, ORB_SLIDER_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbEditTrackBarSkinData, ORB_EDITTRACKBAR_KEYS, SaveOrder::HeightBeforeStyle)
ORB_PLAIN(TOrbDiskInfoViewSkinData, ORB_DISKINFOVIEW_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbTraffGraphicSkinData, ORB_TRAFFGRAPHIC_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbSimpleDiagramSkinData, ORB_SIMPLEDIAGRAM_KEYS, SaveOrder::HeightBeforeStyle)
ORB_PLAIN(TOrbTabControlSkinData, ORB_TABCONTROL_KEYS, SaveOrder::HeightBeforeStyle)
ORB_PLAIN(TOrbAudioTransformDisplaySkinData, ORB_AUDIOTRANSFORMDISPLAY_KEYS, SaveOrder::Table)
ORB_PLAIN(TOrbMaskSpinSkinData, ORB_MASKSPIN_KEYS, SaveOrder::Table)
ORB_PLAIN(TActionButtonSkinData, ORB_ACTIONBUTTON_KEYS, SaveOrder::Table)

// ---- The time ruler: its own writing order ---------------------------------------------------------------
SKIN_KEY_TABLE(TOrbScaleSliderSkinData3, ORB_SCALESLIDER3_KEYS)

void TOrbScaleSliderSkinData3::LoadFromFile(TCustomIniFile& ini) {
  TspDataSkinCustomControl::LoadFromFile(ini);
  skin::ReadKeys(*this, Keys(), ini, IDName);
}

void TOrbScaleSliderSkinData3::SaveToFile(TCustomIniFile& ini) {
  TspDataSkinCustomControl::SaveToFile(ini);
  skin::WriteKeysNamed(*this, Keys(), ini, IDName,
                       {"SelectAreaRect", "ClSARect", "LTSAPoint", "RTSAPoint", "LBSAPoint", "RBSAPoint", "CursorRect",
                        "SmallCursorRect", "YForSmallCursor", "BigSelectAreaRect", "ClBSRect", "LTBSPoint", "RTBSPoint",
                        "LBBSPoint", "RBBSPoint", "CriticalSelectAreaRect", "ClCSRect", "LTCSPoint", "RTCSPoint",
                        "LBCSPoint", "RBCSPoint", "CriticalLabelRect", "MoveCursorRect", "SmallMoveCursorRect",
                        "YForMoveCursor", "MarkerRect", "ActivedMarkerRect", "FixedMarkerRect", "YForMarker",
                        "TransparentColor"});
}

// ---- Clips, tracks, groups, audio clips: saving asks CheckDataCorrect at each level ------------------------------
SKIN_KEY_TABLE(TOrbSelectionSkinData, ORB_SELECTION_KEYS)
SKIN_KEY_TABLE(TOrbLineSkinData, ORB_LINE_KEYS)
SKIN_KEY_TABLE(TOrbGroupLineSkinData, ORB_GROUPLINE_KEYS)
SKIN_KEY_TABLE(TOrbAudioSelectionSkinData, ORB_AUDIOSELECTION_KEYS)

void TOrbSelectionSkinData::LoadFromFile(TCustomIniFile& ini) {
  TspDataSkinCustomControl::LoadFromFile(ini);
  skin::ReadKeys(*this, Keys(), ini, IDName);
}

void TOrbSelectionSkinData::SaveToFile(TCustomIniFile& ini) {
  if (!TOrbSelectionSkinData::CheckDataCorrect()) return;
  TspDataSkinCustomControl::SaveToFile(ini);
  skin::WriteKeys(*this, Keys(), ini, IDName);
}

#define ORB_CLIP_KIND(CLASS)                                 \
  void CLASS::LoadFromFile(TCustomIniFile& ini) {            \
    TOrbSelectionSkinData::LoadFromFile(ini);                \
    skin::ReadKeys(*this, Keys(), ini, IDName);              \
  }                                                          \
  void CLASS::SaveToFile(TCustomIniFile& ini) {              \
    if (!CLASS::CheckDataCorrect()) return;                  \
    TOrbSelectionSkinData::SaveToFile(ini);                  \
    skin::WriteKeys(*this, Keys(), ini, IDName);             \
  }
ORB_CLIP_KIND(TOrbLineSkinData)
ORB_CLIP_KIND(TOrbGroupLineSkinData)
ORB_CLIP_KIND(TOrbAudioSelectionSkinData)

// ---- Item views ---------------------------------------------------------------------------------------------------
SKIN_KEY_TABLE(TesselSkinData, ORB_TESSEL_KEYS)

namespace {
constexpr int kRectNamesPiece = 2047;

// ASCII letters compared without case, everything else by code.
int CompareNames(const QString& a, const QString& b) {
  const int n = std::min(a.size(), b.size());
  for (int i = 0; i < n; ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A section's names and parsed list, shared by the objects of one load that read it.
struct SharedRects {
  QString section;  // as the first object named it
  QString names;    // RectNames as read
  std::shared_ptr<const TesselSkinData::RectTable> rects;
};

// The names' rects and client rects, sorted. A name runs to the next blank; the blanks and other
// white space after it are skipped. The text is walked once, so a long list costs no more than
// its length.
std::shared_ptr<const TesselSkinData::RectTable> ParseRects(const TCustomIniFile& ini, const QString& section,
                                                            const QString& rectNames) {
  auto table = std::make_shared<TesselSkinData::RectTable>();
  const QString names = rectNames.trimmed();
  for (qsizetype at = 0; at < names.size();) {
    const qsizetype space = names.indexOf(' ', at);
    const QString name = names.mid(at, space < 0 ? -1 : space - at);
    table->push_back({name, skin::ReadSkinRect(ini, section, name), skin::ReadSkinRect(ini, section, name + ".Client")});
    if (space < 0) break;
    for (at = space + 1; at < names.size() && names[at].isSpace();) ++at;
  }
  std::stable_sort(table->begin(), table->end(), [](const auto& a, const auto& b) { return CompareNames(a.Name, b.Name) < 0; });
  return table;
}
}  // namespace

void TesselSkinData::LoadFromFile(TCustomIniFile& ini) {
  TspDataSkinControl::LoadFromFile(ini);
  skin::ReadKeys(*this, Keys(), ini, IDName);
  // Within a skin load, many objects may name one section: the first reads and parses its names,
  // the others of the same section (names compare without case, as the INI's do) take its text
  // and list without reading the pieces again, so that a load costs the section's size once.
  std::shared_ptr<const RectTable> table;
  QString text;
  skin::TspSkinLoadCache* cache = skin::TspSkinLoadCache::For(ini);
  const QString key = IDName.toCaseFolded();
  if (cache) {
    const auto shared = cache->Find<SharedRects>(key);
    if (shared && QString::compare(shared->section, IDName, Qt::CaseInsensitive) == 0) {
      table = shared->rects;
      text = shared->names;
    }
  }
  if (!table) {
    text = ini.ReadString(IDName, "RectNames", QString());
    for (int n = 1;; ++n) {
      const QString piece = ini.ReadString(IDName, QStringLiteral("RectNames%1").arg(n), QString());
      if (piece.isEmpty()) break;
      text += piece;
    }
    table = ParseRects(ini, IDName, text);
    if (cache && !cache->Find<SharedRects>(key))
      cache->Store(key, std::shared_ptr<const SharedRects>(new SharedRects{IDName, text, table}));
  }
  RectNames = text;
  if (!rects_ || rects_->empty()) {
    own_.reset();
    rects_ = std::move(table);
    return;
  }
  // Reading again appends to the list and sorts the whole; the earlier entries come first among
  // equal names, as sorting them together with the new ones unsorted would give.
  RectTable& own = OwnRects();
  own.insert(own.end(), table->begin(), table->end());
  std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return CompareNames(a.Name, b.Name) < 0; });
}

void TesselSkinData::SaveToFile(TCustomIniFile& ini) {
  TspDataSkinControl::SaveToFile(ini);
  skin::WriteKeys(*this, Keys(), ini, IDName, SaveOrder::HeightBeforeStyle);
  QStringList names;
  if (rects_) {
    for (const auto& r : *rects_) {
      skin::WriteSkinRect(ini, IDName, r.Name, r.Rect);
      skin::WriteSkinRect(ini, IDName, r.Name + ".Client", r.ClientRect);
      names << r.Name;
    }
  }
  const QString joined = names.join(' ');
  // Pieces of at most 2047 characters. A reader of the file drops the blanks at a value's ends,
  // which would join the names on either side of a cut made beside a blank, so such a cut moves
  // back into the name before it. Only names of one letter each leave no such place; the cut
  // then stays.
  qsizetype at = 0;
  for (int n = 0; at < joined.size() || n == 0; ++n) {
    qsizetype cut = std::min<qsizetype>(at + kRectNamesPiece, joined.size());
    if (cut < joined.size()) {
      qsizetype inside = cut;
      while (inside > at && (joined[inside - 1] == ' ' || joined[inside] == ' ')) --inside;
      if (inside > at) cut = inside;
    }
    ini.WriteString(IDName, n ? QStringLiteral("RectNames%1").arg(n) : QStringLiteral("RectNames"),
                    joined.mid(at, cut - at));
    at = cut;
  }
}

TesselSkinData::RectTable& TesselSkinData::OwnRects() {
  if (!own_) {
    own_ = rects_ ? std::make_shared<RectTable>(*rects_) : std::make_shared<RectTable>();
    rects_ = own_;
  }
  return *own_;
}

void TesselSkinData::AddRect(const QString& name, const vcl::TRect& rect, const vcl::TRect& clientRect) {
  OwnRects().push_back({name, rect, clientRect});
}

void TesselSkinData::ClearRects() {
  own_.reset();
  rects_.reset();
}

vcl::TRect TesselSkinData::GetRect(const QString& wanted) const {
  QString name = wanted;
  bool client = false;
  if (name.size() >= 8 && name.endsWith(QLatin1String(".Client"))) {
    name.chop(7);
    client = true;
  }
  if (!rects_ || rects_->empty()) return {};
  const RectTable& rects = *rects_;
  auto result = [&](int i) { return client ? rects[i].ClientRect : rects[i].Rect; };
  const int last = static_cast<int>(rects.size()) - 1;
  if (CompareNames(rects[0].Name, name) == 0) return result(0);
  if (CompareNames(rects[last].Name, name) == 0) return result(last);
  int lo = 0, hi = last;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const int c = CompareNames(rects[mid].Name, name);
    if (c == 0) return result(mid);
    if (c > 0)
      hi = mid;
    else
      lo = mid;
  }
  return {};
}

vcl::TCanvas* TesselSkinData::GetRgbaHdc(const skin::TspSkinData* data) {
  if (RgbaSupport && !rgba_ && data && PictureIndex != -1 && MaskPictureIndex != -1) {
    const QImage* picture = data->Picture(PictureIndex);
    const QImage* mask = data->Picture(MaskPictureIndex);
    if (picture && mask && picture->size() == mask->size()) {
      const QImage p = picture->convertToFormat(QImage::Format_ARGB32);
      const QImage m = mask->convertToFormat(QImage::Format_ARGB32);
      auto out = std::make_unique<vcl::TBitmap>(p.width(), p.height());
      for (int y = 0; y < p.height(); ++y) {
        const uint8_t* ps = p.constScanLine(y);
        const uint8_t* ms = m.constScanLine(y);
        uint8_t* d = out->ScanLine(y);
        for (int x = 0; x < p.width(); ++x) {
          const int a = ms[4 * x];  // the blue byte of the mask
          for (int c = 0; c < 3; ++c) d[4 * x + c] = static_cast<uint8_t>((ps[4 * x + c] * a) >> 8);
          d[4 * x + 3] = static_cast<uint8_t>(a);
        }
      }
      rgba_ = std::move(out);
    }
  }
  return rgba_ ? &rgba_->Canvas() : nullptr;
}

// ---- Registration ----------------------------------------------------------------------------------------------------
namespace {
template <class C>
void Register() {
  skin::RegisterSkinControlType<C>(C(QString()).SkinTypeName());
}
}  // namespace

void RegisterOrbSkinControls() {
  Register<TOrbTimelineSkinData>();
  Register<TOrbEnvelopeSkinData>();
  Register<TOrbScaleSliderSkinData3>();
  Register<TOrbSelectionSkinData>();
  Register<TOrbLineSkinData>();
  Register<TOrbGroupLineSkinData>();
  Register<TOrbAudioSelectionSkinData>();
  Register<TOrbStoryBoardSkinData>();
  Register<TOrbScaleSliderSkinData>();
  Register<TOrbDiskInfoSkinData>();
  Register<TOrbRelationTVSkinData>();
  Register<TOrbDeviceSkinData>();
  Register<TOrbThumbnailBrowserData>();
  Register<TOrbMultyTrimSkinData>();
  Register<TOrbFormShadowSkinData>();
  Register<TesselSkinData>();
  Register<TOrbMaskSpinSkinData>();
  Register<TOrbTraffGraphicSkinData>();
  Register<TOrbDiskInfoViewSkinData>();
  Register<TOrbEditTrackBarSkinData>();
  Register<TOrbBoundlessSliderSkinData>();
  Register<TOrbTreeViewSkinData>();
  Register<TOrbSliderSkinData>();
  Register<TOrbPanelListViewSkinData>();
  Register<TOrbSimpleDiagramSkinData>();
  Register<TOrbTabControlSkinData>();
  Register<TOrbExtTreeViewSkinData>();
  Register<TOrbTreeComboBoxSkinData>();
  Register<TOrbAudioTransformDisplaySkinData>();
}

}  // namespace orb
