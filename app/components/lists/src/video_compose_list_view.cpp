// The video compose list view: the effect catalogue as a virtual list and the effect previews.
#include "lists/media_utils.h"
#include "qxcom/runtime.h"
#include "lists/video_compose_list_view.h"

#include <cmath>
#include <string>

#include <QDebug>

namespace orb {

namespace {

// A catalogue read that fails is reported; the caller goes on with what the read left.
void Checked(HRESULT hr, const char* what) {
  if (FAILED(hr)) qWarning("image compose: %s failed (0x%08x)", what, unsigned(hr));
}

// Takes over the string and frees it, so callers must not use it afterwards. The length comes from
// SysStringLen and not from a terminator, and a null string gives an empty result.
QString TakeString(BSTR text) {
  QString s = text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text), SysStringLen(text)) : QString();
  SysFreeString(text);
  return s;
}

// The new value gains its reference before the old one is released, so putting the same object
// into its own slot cannot destroy it. A null value just empties the slot; callers then name the
// type, since nullptr gives nothing to deduce it from.
template <class I>
void Replace(I*& slot, I* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Lends the pointer without adding a reference. The variant must not be cleared, or it would
// release a reference it does not own.
VARIANT Unknown(IUnknown* u) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = u;
  return v;
}

// Only the effect id and the tile counts vary; the timeline is fixed, and the moment shown is
// chosen by SetTime in UpdateImage.
std::string ComposeScript(int effectId, long tilesWidth, long tilesHeight) {
  return "<transforms><ImageCompose-Render effectid=\"" + std::to_string(effectId) + "\" tileswidth=\"" +
         std::to_string(tilesWidth) + "\" tilesheight=\"" + std::to_string(tilesHeight) +
         "\"> <timeline type=\"1\" begin=\"0\" end=\"80\" fadein=\"60\" fadeout=\"0\" completeness=\"1.0\" />"
         "</ImageCompose-Render></transforms>";
}

}  // namespace

// ---- items --------------------------------------------------------------------------------------
void TVideoComposeListItem::SetDefaultProgress(double value) {
  // OwnerDataFetch calls this on each fetch, so an unchanged default must return early or it would
  // keep throwing a running preview back to its start.
  if (value == defaultProgress_) return;
  defaultProgress_ = progress_ = value;
}

void TVideoComposeListItem::UpdateProgress() {
  progress_ += 0.01;
  // The preview loops: past 0.9 it starts again at -0.1, which UpdateImage turns into times from
  // about -10 up to 90.
  if (progress_ > 0.9) progress_ = -0.1;
  UpdateImage();
}

// Renders one preview frame for this item into its entry. It needs the compose and transform
// objects and both source frames, which LargeImagesChange supplies.
void TVideoComposeListItem::UpdateImage() {
  auto* view = dynamic_cast<TVideoComposeListView*>(ListView());
  if (!view || !view->ImageCompose() || !view->ImageTransforms() || !view->SourceA() || !view->SourceB()) return;
  auto* entry = view->Entry(Index());
  if (!entry) return;
  // The old picture goes before rendering starts, so a failure further down leaves the entry
  // without one. DrawIcon then draws nothing, and the next OwnerDataFetch resets the item's
  // progress.
  entry->picture.reset();
  auto toBitmap = [&](IUnknown* frame) {
    vcl::TBitmap* bitmap = nullptr;
    if (VideoDataToBitmap(frame, &bitmap)) entry->picture.reset(bitmap);
    else delete bitmap;
  };
  // An entry without a positive effect id has nothing to render, so it shows the first source
  // frame as it is.
  if (entry->effectId <= 0) {
    toBitmap(view->SourceA());
    return;
  }
  IImageTransforms* t = view->ImageTransforms();
  if (FAILED(t->SetSource(0, Unknown(view->SourceA()))) || FAILED(t->SetSource(1, Unknown(view->SourceA()))) ||
      FAILED(t->SetSource(2, Unknown(view->SourceB()))))
    return;
  LONG tw = 0, th = 0;
  orb::Checked(view->ImageCompose()->get_TilesWidth(&tw), "TilesWidth");
  orb::Checked(view->ImageCompose()->get_TilesHeight(&th), "TilesHeight");
  std::u16string script = QString::fromStdString(ComposeScript(entry->effectId, tw, th)).toStdU16String();
  // The time is a whole number, rounded down: a progress of 0.255 gives 25.
  if (FAILED(t->SetTime(std::floor(progress_ * 100)))) return;
  BSTR xml = SysAllocString(reinterpret_cast<LPCOLESTR>(script.c_str()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = t->SetXml(xml, &ok);
  // Freed before the result is looked at, so the early returns below have nothing to clean up.
  SysFreeString(xml);
  if (FAILED(hr) || !ok) return;
  // Set back because SetXml has just left it true; a Transform that did not write it would
  // otherwise pass for a success.
  ok = VARIANT_FALSE;
  if (FAILED(t->Transform(&ok)) || !ok) return;
  VARIANT result;
  VariantInit(&result);
  if (FAILED(t->GetResult(0, &result))) return;
  // The frame belongs to the variant, so it is turned into a bitmap before VariantClear releases
  // it.
  if ((result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH) && result.punkVal) toBitmap(result.punkVal);
  VariantClear(&result);
}

void TVideoComposeListItem::DrawIcon(vcl::TCanvas* canvas, const TRect& rect) {
  auto* view = dynamic_cast<TVideoComposeListView*>(ListView());
  if (!view) return;
  if (view->ViewStyle() != vsIcon) {
    vcl::TImageList* small = view->SmallImages();
    if (small && small->Count() >= 1) small->Draw(*canvas, rect.Left, rect.Top, 0, true);
    return;
  }
  auto* entry = view->Entry(Index());
  if (!entry || !entry->picture) return;
  const vcl::TBitmap& p = *entry->picture;
  // Centres the picture in the cell: 60 pixels wide in a cell from 0 to 100 starts at (100 - 60) /
  // 2 = 20. A larger picture overhangs both sides.
  canvas->Draw((rect.Left + rect.Right - p.Width()) / 2, (rect.Top + rect.Bottom - p.Height()) / 2,
               entry->picture->Image());
}

// ---- the view -----------------------------------------------------------------------------------
TVideoComposeListView::TVideoComposeListView(QWidget* parent) : TDynamicListView(parent) {
  // The results are not checked here. COM leaves a null pointer when creation fails, and the
  // methods test for that before they use either object.
  CoCreateInstance(CLSID_ImageCompose3, nullptr, CLSCTX_ALL, IID_IImageCompose3, reinterpret_cast<void**>(&compose_));
  CoCreateInstance(CLSID_ImageTransforms, nullptr, CLSCTX_ALL, IID_IImageTransforms, reinterpret_cast<void**>(&transforms_));
  if (compose_) {
    VARIANT two;
    VariantInit(&two);
    two.vt = VT_I4;
    two.lVal = 2;
    BSTR name = SysAllocString(u"EffectsType");
    Checked(compose_->SetParam(name, two), "EffectsType");
    SysFreeString(name);
  }
  SetOwnerData(true);
}

TVideoComposeListView::~TVideoComposeListView() {
  Clear();
  ReleaseSources();
  Replace<IImageCompose3>(compose_, nullptr);
  Replace<IImageTransforms>(transforms_, nullptr);
}

void TVideoComposeListView::SetImageCompose(IImageCompose3* compose) { Replace(compose_, compose); }
void TVideoComposeListView::SetImageTransforms(IImageTransforms* transforms) { Replace(transforms_, transforms); }

int TVideoComposeListView::GetCategoriesCount() const {
  LONG n = 0;
  if (compose_) Checked(compose_->GetCategoriesCount(&n), "GetCategoriesCount");
  return int(n);
}

QString TVideoComposeListView::GetCategoryName(long category) const {
  BSTR name = nullptr;
  if (compose_) Checked(compose_->GetCategoryName(LONG(category), &name), "GetCategoryName");
  return TakeString(name);
}

int TVideoComposeListView::GetEffectsCount(long category) const {
  LONG n = 0;
  if (compose_) Checked(compose_->GetEffectsCount(LONG(category), &n), "GetEffectsCount");
  return int(n);
}

QString TVideoComposeListView::GetEffectName(long category, long effect) const {
  BSTR name = nullptr;
  if (compose_) Checked(compose_->GetEffectName(LONG(category), LONG(effect), &name), "GetEffectName");
  return TakeString(name);
}

int TVideoComposeListView::GetEffectID(long category, long effect) const {
  LONG id = 0;
  if (compose_) Checked(compose_->GetEffectAt(LONG(category), LONG(effect), &id), "GetEffectAt");
  return int(id);
}

void TVideoComposeListView::Fill(long category) {
  // All negative categories are passed on as the single value -1.
  if (category < 0) category = -1;
  BeginUpdate();
  // The entries are rebuilt before SetItemsCount announces them, so a fetch for a new index finds
  // its entry.
  entries_.clear();
  int n = GetEffectsCount(category);
  for (int i = 0; i < n; ++i) AddItem(GetEffectName(category, i), GetEffectID(category, i));
  SetItemsCount(n);
  if (n > 0) {
    SetSelectedIndex(0);
    SetFocusedIndex(0);
  }
  EndUpdate();
}

void TVideoComposeListView::AddItem(const QString& name, long effectId) {
  auto entry = std::make_unique<tagCopmposeItem>();
  entry->name = name;
  entry->effectId = int(effectId);
  entries_.push_back(std::move(entry));
}

void TVideoComposeListView::Clear() {
  entries_.clear();
  Items()->Clear();
}

// Copies the entry's data into the item the list is about to show. An index past the entries is
// answered with true and the item left as it is.
bool TVideoComposeListView::OwnerDataFetch(TListItem* listItem) {
  auto* item = dynamic_cast<TVideoComposeListItem*>(listItem);
  if (!item || item->Index() >= EntryCount()) return true;
  tagCopmposeItem& entry = *entries_[size_t(item->Index())];
  item->Caption = entry.name;
  item->SetEffectID(entry.effectId);
  item->SetDefaultProgress(entry.defaultProgress);
  item->SetStartProgress(entry.startProgress);
  if (!entry.picture) item->ResetProgress();
  // The handler runs last, so it can override the caption and progress values just set.
  if (OnData) OnData(this, item);
  return true;
}

void TVideoComposeListView::ReleaseSources() {
  Replace<IUnknown>(sourceA_, nullptr);
  Replace<IUnknown>(sourceB_, nullptr);
}

// Makes the first two pictures of the large list the source frames. The old ones are released
// first, so a missing list, or one with fewer than two pictures, leaves no sources and UpdateImage
// does nothing.
void TVideoComposeListView::LargeImagesChange(TObject*) {
  ReleaseSources();
  vcl::TImageList* list = LargeImages();
  if (!list || list->Count() < 2) return;
  vcl::TBitmap a, b;
  a.Assign(list->Get(0).convertToFormat(QImage::Format_ARGB32));
  b.Assign(list->Get(1).convertToFormat(QImage::Format_ARGB32));
  if (a.Empty() || b.Empty()) return;
  IUnknown* fa = nullptr;
  IUnknown* fb = nullptr;
  // Both frames or neither: the members take over the two references only when both conversions
  // succeed. If the first fails the second is not tried, and whichever frame was made is released
  // below.
  if (BitmapToVideoData(&a, &fa, true, false) && BitmapToVideoData(&b, &fb, true, false)) {
    sourceA_ = fa;
    sourceB_ = fb;
    return;
  }
  if (fa) fa->Release();
  if (fb) fb->Release();
}

}  // namespace orb
