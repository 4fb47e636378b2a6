// The text list view: the preset library shown as items, and the previews of the presets.
#include "lists/media_utils.h"
#include "qxcom/runtime.h"
#include "lists/text_list_view.h"

#include <climits>

#include "c_numbers.h"

#include <cmath>
#include <cstdio>

namespace orb {

namespace {

// Attr does not escape, so free text has to pass through here first. Going byte by byte suits
// UTF-8, since the five characters are ASCII and never occur inside a longer sequence, and as only
// the input is read, the ampersand of an entity just written is not escaped again.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
  return out;
}

// A printf of one number with a decimal point.
std::string Format(const char* pattern, double value) {
  char buffer[64];
  const locale_t c = orb::CNumericLocale();
  // uselocale switches the calling thread only, and the previous locale is put back so the rest of
  // the program keeps its own number format. In a locale with a decimal comma, 0.5 would otherwise
  // be written as 0,5.
  const locale_t old = c ? uselocale(c) : locale_t(0);
  std::snprintf(buffer, sizeof buffer, pattern, value);
  if (c) uselocale(old);
  return buffer;
}

// Collects the XML by appending only: the caller opens and closes the elements with Raw and adds
// attributes in between, and nothing checks that they match.
class Script {
 public:
  void Raw(const std::string& text) { s_ += text; }
  void Attr(const char* name, const std::string& value) { s_ += std::string(" ") + name + "=\"" + value + "\""; }
  void Attr(const char* name, long long value) { Attr(name, std::to_string(value)); }
  // The overloads decide how call sites are written. A plain int would be ambiguous between long
  // long and bool, hence the LL suffixes and casts, and a bare string literal would convert to
  // bool and come out as 1, hence the std::string wrappers.
  void Attr(const char* name, bool value) { Attr(name, std::string(value ? "1" : "0")); }
  void Real(const char* name, double value) { Attr(name, Format("%lf", value)); }
  std::string s_;
};

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

}  // namespace

// Builds the script in drawing order: an optional resize by scaleSource, the animated text, then a
// resize back to the source size. With scaleSource 2, a source of 320 by 240 gets its text at 640
// by 480 and ends at 320 by 240 again.
std::string TextTransformScript(const Text::Settings& st, const QString& showText, double showTextSize,
                                double scaleSource, int sourceWidth, int sourceHeight) {
  Script s;
  s.Raw("<transforms>");
  // Small rounding differences count as no scaling, so 1.0005 adds no resize. The same flag guards
  // both resize elements, which belong together.
  const bool resize = std::fabs(scaleSource - 1.0) > 0.001;
  if (resize) {
    s.Raw("<ImageTransform-TransformResize");
    s.Attr("width", Format("%g", sourceWidth * scaleSource));
    s.Attr("height", Format("%g", sourceHeight * scaleSource));
    s.Attr("type", 1LL);
    s.Raw("/>");
  }
  s.Raw("<ImagePaint-DrawAnimatedText");
  s.Attr("metric", 3LL);
  s.Attr("rect-left", std::string("0.01"));
  s.Attr("rect-top", std::string("0.01"));
  s.Attr("rect-right", std::string("0.99"));
  s.Attr("rect-bottom", std::string("0.99"));
  s.Attr("animation-fadein", (long long)st.animation.startId);
  s.Attr("animation-state", 3LL);
  s.Attr("animation-fadeout", (long long)st.animation.endId);
  // The text, the font name and the texture path are free strings, and a quote or ampersand in
  // them would break the attribute, so these three are escaped.
  s.Attr("text", Escaped(showText.toStdString()));
  s.Attr("font-name", Escaped(Utf8(st.font.name)));
  s.Real("font-size", showTextSize);
  s.Attr("font-bold", st.font.bold);
  s.Attr("font-italic", st.font.italic);
  s.Attr("font-underline", st.font.underline);
  s.Attr("font-strikeout", st.font.strikeout);
  s.Attr("font-stringalignmentvertical", 1LL);
  s.Attr("font-stringalignmenthorizontal", 1LL);
  s.Attr("brush-type", (long long)st.brush.type);
  s.Attr("brush-color1", (long long)st.brush.color1);
  s.Attr("brush-color2", (long long)st.brush.color2);
  s.Attr("brush-alpha1", (long long)st.brush.alpha1);
  s.Attr("brush-alpha2", (long long)st.brush.alpha2);
  s.Attr("brush-texturepath", Escaped(Utf8(st.brush.texturePath)));
  s.Attr("brush-texturealpha", (long long)st.brush.textureAlpha);
  s.Attr("brush-texturemode", (long long)st.brush.textureMode);
  s.Attr("shadow-visible", st.shadow.visible);
  s.Real("shadow-distancex", st.shadow.distanceX);
  s.Real("shadow-distancey", st.shadow.distanceY);
  s.Real("shadow-blursize", st.shadow.blurSize);
  s.Attr("shadow-color", (long long)st.shadow.color);
  s.Attr("shadow-alpha", (long long)st.shadow.alpha);
  s.Attr("edge-visible", st.edge.visible);
  s.Real("edge-dist", st.edge.distance);
  s.Attr("edge-color", (long long)st.edge.color);
  s.Attr("edge-alpha", (long long)st.edge.alpha);
  s.Raw(">");
  s.Raw(" <timeline");
  s.Attr("type", 1LL);
  s.Attr("begin", 0LL);
  s.Attr("end", 100LL);
  s.Attr("fadein", (long long)(st.animation.fadeIn * 100));
  // Both fades are fractions placed on the timeline of 0 to 100, but the fade-out is measured from
  // the end: 0.25 gives 25 for the fade-in and 75 for the fade-out. The casts drop decimals.
  s.Attr("fadeout", (long long)((1 - st.animation.fadeOut) * 100));
  s.Attr("completeness", std::string("1.0"));
  s.Raw(" />");
  s.Raw(" </ImagePaint-DrawAnimatedText>");
  if (resize) {
    s.Raw("<ImageTransform-TransformResize");
    s.Attr("width", (long long)sourceWidth);
    s.Attr("height", (long long)sourceHeight);
    s.Attr("type", 257LL);
    s.Raw("/>");
  }
  s.Raw("</transforms>");
  return s.s_;
}

// ---- items --------------------------------------------------------------------------------------
void TTextListItem::UpdateProgress() {
  // Each call moves the animation on by a hundredth. It runs past both ends, from -0.2 to 1.2,
  // which UpdateImage turns into times from -20 to 120 on a timeline of 0 to 100, so the preview
  // rests for about 20 calls on either side before it repeats.
  progress_ += 0.01;
  if (progress_ > 1.2) progress_ = -0.2;
  UpdateImage();
}

void TTextListItem::UpdateImage() {
  // The old picture goes first, so an early return below leaves the item without one instead of
  // showing a stale one.
  SetMediaData(nullptr);
  auto* view = dynamic_cast<TTextListView*>(ListView());
  if (!view || !view->ImageTransforms() || !view->LargeImages()) return;
  // The first image of the large list is the background on which the previews are drawn.
  QImage background = view->LargeImages()->Get(0);
  if (background.isNull()) return;
  vcl::TBitmap bitmap;
  bitmap.Assign(background.convertToFormat(QImage::Format_ARGB32));
  IUnknown* source = nullptr;
  if (!BitmapToVideoData(&bitmap, &source, true, true) || !source) return;
  std::string script =
      TextTransformScript(Settings, view->ShowText, view->ShowTextSize, view->ScaleSource, bitmap.Width(), bitmap.Height());
  // In this view style the progress is pinned, so the time is 40 on every call and the preview
  // stands still however often UpdateProgress runs.
  if (view->TextViewStyle == TextListView::viewDrawOnly) progress_ = 0.4;
  IImageTransforms* t = view->ImageTransforms();
  t->SetTime(progress_ * 100);
  std::u16string wide = QString::fromStdString(script).toStdU16String();
  BSTR xml = SysAllocString(reinterpret_cast<LPCOLESTR>(wide.c_str()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  t->SetXml(xml, &ok);
  // The caller keeps ownership of a BSTR passed in, so it is freed here once SetXml has returned.
  SysFreeString(xml);
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_UNKNOWN;
  // The variant borrows the pointer without an AddRef. It must therefore not be cleared, as the
  // Release at the end already gives up the one reference held here.
  src.punkVal = source;
  t->SetSource(0, src);
  t->Transform(&ok);
  VARIANT result;
  VariantInit(&result);
  t->GetResult(0, &result);
  if ((result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH) && result.punkVal) {
    // This extra reference outlasts the VariantClear below, which releases the one the variant
    // holds.
    result.punkVal->AddRef();
    SetMediaData(result.punkVal);
  }
  VariantClear(&result);
  source->Release();
}

// ---- the view -----------------------------------------------------------------------------------
TTextListView::TTextListView(QWidget* parent) : TDynamicListView(parent) {
  // The reference obtained here is the view's own and is released through SetImageTransforms. When
  // creation fails, UpdateImage finds no object and leaves the items without pictures.
  CoCreateInstance(CLSID_ImageTransforms, nullptr, CLSCTX_ALL, IID_IImageTransforms, reinterpret_cast<void**>(&transforms_));
}

TTextListView::~TTextListView() {
  // The items go while the view and the transforms object they draw with still exist.
  Items()->Clear();
  SetImageTransforms(nullptr);
}

void TTextListView::SetImageTransforms(IImageTransforms* transforms) {
  // AddRef comes before Release, so that passing the object already held cannot free it in
  // between.
  if (transforms) transforms->AddRef();
  if (transforms_) transforms_->Release();
  transforms_ = transforms;
}

bool TTextListView::Load() {
  if (LoadPresetPath.empty()) return false;
  BeginUpdate();
  // The list is emptied even if loading then fails, and new items appear only with a later Fill.
  Items()->Clear();
  library_.LoadPresetPath = LoadPresetPath;
  library_.TextViewStyle = TextViewStyle;
  bool ok = library_.loadPresets();
  EndUpdate();
  return ok;
}

bool TTextListView::Save() {
  library_.SavePresetPath = SavePresetPath;
  library_.TextViewStyle = TextViewStyle;
  return library_.savePreset();
}

QString TTextListView::GetCategoryName(long index) const {
  if (index >= GetCategoriesCount()) return QString();
  // A negative category stands for the whole library here and in the methods below.
  if (index < 0) return QStringLiteral("All");
  return QString::fromStdU16String(library_.categories[size_t(index)].name);
}

bool TTextListView::IsCustomCategory(long index) const {
  if (index >= GetCategoriesCount()) return false;
  if (index < 0) return true;
  return library_.categories[size_t(index)].IsCustomCategory();
}

int TTextListView::GetEffectsCount(long category) const {
  // -1 marks a category that does not exist, as opposed to 0 for an empty one.
  if (category >= GetCategoriesCount()) return -1;
  if (category >= 0) return int(library_.categories[size_t(category)].presets.size());
  int total = 0;
  for (const auto& c : library_.categories) total += int(c.presets.size());
  return total;
}

// Turns a position in the whole library into a category and an index within it, changing both
// arguments. With categories of 3, 2 and 4 presets, position 4 becomes 4 - 3 = 1, which is below
// 2, so category 1, index 1. A category that is not negative passes unchecked, so callers must
// test the ranges themselves.
bool TTextListView::Resolve(long& category, long& index) const {
  if (category >= 0) return true;
  if (index < 0) return false;
  for (size_t i = 0; i < library_.categories.size(); ++i) {
    long n = long(library_.categories[i].presets.size());
    if (index < n) {
      category = long(i);
      return true;
    }
    index -= n;
  }
  return false;
}

const TextListView::TextPreset* TTextListView::Find(long category, long effect) const {
  // GetEffectsCount sums all categories for a negative one, so this check covers both kinds of
  // position before Resolve converts them. The pointer returned leads into the library's vectors
  // and must not be kept across adding, deleting or loading presets.
  if (category >= GetCategoriesCount() || effect < 0 || effect >= GetEffectsCount(category)) return nullptr;
  if (!Resolve(category, effect)) return nullptr;
  return &library_.categories[size_t(category)].presets[size_t(effect)];
}

QString TTextListView::GetEffectName(long category, long effect) const {
  const auto* p = Find(category, effect);
  return p ? QString::fromStdU16String(p->name) : QString();
}

Text::Settings TTextListView::GetEffectInfo(long category, long effect) const {
  const auto* p = Find(category, effect);
  return p ? p->settings : Text::Settings{};
}

TTextListItem* TTextListView::MakeItem(int position, const TextListView::TextPreset& preset) {
  // The cast is unchecked and relies on this view's items being TTextListItem objects. No picture
  // is made here: callers follow up with UpdateProgress.
  auto* item = static_cast<TTextListItem*>(Items()->Insert(position));
  item->Caption = QString::fromStdU16String(preset.name);
  item->Settings = preset.settings;
  return item;
}

// Items are added in library order, so that an item's position is its index in the category, plus
// PresetsBefore when everything is shown. AddPreset and DeletePreset rely on this.
void TTextListView::Fill(long category) {
  // Past the ints: below is All, above is no category, as the long itself shows.
  current_ = category < INT_MIN ? -1 : category > INT_MAX ? INT_MAX : int(category);
  BeginUpdate();
  Items()->Clear();
  for (size_t i = 0; i < library_.categories.size(); ++i) {
    // Compares the original long, not current_, so a number that matches no category leaves the
    // list empty.
    if (category >= 0 && long(i) != category) continue;
    for (const auto& preset : library_.categories[i].presets) {
      TTextListItem* item = MakeItem(Items()->Count(), preset);
      item->CategoryIndex = int(i);
      item->UpdateProgress();
    }
  }
  EndUpdate();
}

// Shows a preset at the end of the list without adding it to the library, and leaves CategoryIndex
// as it is.
TListItem* TTextListView::AddItem(const TextListView::TextPreset& preset) {
  TTextListItem* item = MakeItem(Items()->Count(), preset);
  item->UpdateProgress();
  return item;
}

// The category must not exceed the number of categories, as the loop does not check. With sizes 3,
// 2 and 4, category 2 gives 5.
int TTextListView::PresetsBefore(long category) const {
  int n = 0;
  for (long i = 0; i < category; ++i) n += int(library_.categories[size_t(i)].presets.size());
  return n;
}

bool TTextListView::AddPreset(long category, const TextListView::TextPreset& preset) {
  auto& cats = library_.categories;
  // Without a given category the preset goes to the first one whose type is not 0, and if there is
  // none, a new one is appended for it.
  if (category < 0) {
    category = -1;
    for (size_t i = 0; i < cats.size(); ++i)
      if (cats[i].type != 0) { category = long(i); break; }
    if (category < 0) {
      TextListView::Category user;
      user.name = u"Untitled";
      user.type = 1;
      cats.push_back(user);
      category = long(cats.size()) - 1;
    }
  }
  if (category >= long(cats.size())) return false;
  cats[size_t(category)].presets.push_back(preset);
  // When another category is on display, only the library changes.
  if (current_ >= 0 && current_ != category) return true;
  int position = int(cats[size_t(category)].presets.size()) - 1;
  // For the full list the position is counted from the start of the library: with sizes 3, 2 and
  // 4, a preset added to category 1 has index 2 there and becomes item 2 + 3 = 5.
  if (current_ < 0) position += PresetsBefore(category);
  TTextListItem* item = MakeItem(position, preset);
  item->CategoryIndex = int(category);
  SetSelectedIndex(item->Index());
  item->MakeVisible(false);
  item->UpdateProgress();
  return true;
}

bool TTextListView::DeletePreset(long category, long index) {
  // After this, index counts within the category, even if the caller gave a position in the whole
  // library.
  if (!Resolve(category, index)) return false;
  // Outside the library nothing is deleted.
  if (category >= GetCategoriesCount() || index < 0) return false;
  auto& presets = library_.categories[size_t(category)].presets;
  if (index >= long(presets.size())) return false;
  presets.erase(presets.begin() + index);
  if (current_ >= 0 && current_ != category) return true;
  int position = int(index);
  if (current_ < 0) position += PresetsBefore(category);
  // The item is found by position alone, so the list must still be in library order. With sizes 3,
  // 2 and 4 all shown, position 4 resolves to category 1, index 1, and leads back to item 1 + 3 =
  // 4.
  Items()->Delete(position);
  return true;
}

// Changes the name in the library only; the caption of an item on display is a copy made by
// MakeItem and is not touched. An empty name is refused.
bool TTextListView::RenamePreset(long category, long index, const std::u16string& name) {
  if (name.empty()) return false;
  if (!Resolve(category, index)) return false;
  if (category >= GetCategoriesCount() || index < 0) return false;
  auto& presets = library_.categories[size_t(category)].presets;
  if (index >= long(presets.size())) return false;
  presets[size_t(index)].name = name;
  return true;
}

}  // namespace orb
