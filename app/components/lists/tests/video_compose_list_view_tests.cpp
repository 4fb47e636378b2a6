// The video compose list view over a stand-in catalogue and a recording stand-in of the image
// transforms: filling by category, the virtual items, the cached previews and the hover times.
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "lists/media_utils.h"
#include "qxcom/runtime.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "lists/video_compose_list_view.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

BSTR Bstr(const QString& s) { return SysAllocString(reinterpret_cast<LPCOLESTR>(s.utf16())); }

// Category 0: "wipe" (id 5) and "still" (id 0); category 1: "fade" (id 7); category 2 empty.
class Catalogue : public IImageCompose3 {
 public:
  struct Row { const char* name; LONG id; };
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT QueryInterface(const IID&, void** out) override { *out = this; AddRef(); return S_OK; }
  HRESULT SetParam(BSTR, VARIANT) override { return S_OK; }
  HRESULT get_TilesWidth(LONG* v) override { *v = 4; return S_OK; }
  HRESULT get_TilesHeight(LONG* v) override { *v = 3; return S_OK; }
  HRESULT GetCategoriesCount(LONG* n) override { *n = 3; return S_OK; }
  HRESULT GetCategoryName(LONG c, BSTR* name) override { *name = Bstr(QString("cat%1").arg(c)); return S_OK; }
  HRESULT GetEffectsCount(LONG c, LONG* n) override { *n = c < 0 ? 3 : c == 0 ? 2 : c == 1 ? 1 : 0; return S_OK; }
  const Row* At(LONG c, LONG e) const {
    int i = c < 0 ? e : c == 0 ? e : 2 + e;
    return i >= 0 && i < 3 ? &rows[i] : nullptr;
  }
  HRESULT GetEffectName(LONG c, LONG e, BSTR* name) override {
    const Row* r = At(c, e);
    if (!r) return E_INVALIDARG;
    *name = Bstr(r->name);
    return S_OK;
  }
  HRESULT GetEffectAt(LONG c, LONG e, LONG* id) override {
    const Row* r = At(c, e);
    if (!r) return E_INVALIDARG;
    *id = r->id;
    return S_OK;
  }
  Row rows[3] = {{"wipe", 5}, {"still", 0}, {"fade", 7}};
  ULONG refs = 1;
};

class Transforms : public IImageTransforms {
 public:
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT QueryInterface(const IID&, void** out) override { *out = this; AddRef(); return S_OK; }
  HRESULT SetTime(double time) override { times.push_back(time); return S_OK; }
  HRESULT SetXml(BSTR script, VARIANT_BOOL* ok) override {
    last = QString::fromUtf16(reinterpret_cast<const char16_t*>(script), SysStringLen(script)).toStdString();
    *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT SetSource(LONG, VARIANT) override { return S_OK; }
  HRESULT Transform(VARIANT_BOOL* ok) override { *ok = succeed ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
  HRESULT GetResult(LONG, VARIANT* result) override {
    IUnknown* frame = nullptr;
    if (!CreateVideoData(8, 6, 1, 1, &frame)) return E_FAIL;
    result->vt = VT_UNKNOWN;
    result->punkVal = frame;
    return S_OK;
  }
  ULONG refs = 1;
  bool succeed = true;
  std::vector<double> times;
  std::string last;
};

class ComposeList : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH}), S_OK);
    view = std::make_unique<TVideoComposeListView>();
    view->resize(300, 300);
    view->SetImageCompose(&catalogue);
    view->SetImageTransforms(&transforms);
    QImage a(32, 32, QImage::Format_ARGB32), b(32, 32, QImage::Format_ARGB32);
    a.fill(Qt::red);
    b.fill(Qt::blue);
    images.Add(a);
    images.Add(b);
  }
  void TearDown() override { view.reset(); }
  QStringList Captions() {
    QStringList out;
    for (int i = 0; i < view->GetCount(); ++i) out << view->GetItem(i)->Caption;
    return out;
  }
  qxtest::TempRegistry registry;
  Catalogue catalogue;
  Transforms transforms;
  vcl::TImageList images{32, 32};
  std::unique_ptr<TVideoComposeListView> view;
};

TEST_F(ComposeList, FillByCategory) {
  EXPECT_EQ(view->GetCategoriesCount(), 3);
  EXPECT_EQ(view->GetCategoryName(1), "cat1");
  EXPECT_EQ(view->GetEffectID(1, 0), 7);
  view->Fill(-5);
  EXPECT_EQ(Captions(), QStringList({"wipe", "still", "fade"}));
  // Each item fetched carries its entry's effect.
  for (auto [i, id] : {std::pair{0, 5}, {1, 0}, {2, 7}})
    EXPECT_EQ(static_cast<TVideoComposeListItem*>(view->GetItem(i))->EffectID(), id) << i;
  EXPECT_EQ(view->SelectedIndex(), 0);
  EXPECT_EQ(view->FocusedIndex(), 0);
  view->Fill(1);
  EXPECT_EQ(Captions(), QStringList({"fade"}));
  view->Fill(2);
  EXPECT_EQ(view->GetCount(), 0);
  EXPECT_EQ(view->SelectedIndex(), -1);
  view->AddItem("extra", 9);
  EXPECT_EQ(view->EntryCount(), 1);
  EXPECT_EQ(view->GetCount(), 0) << "no item shows an entry without SetItemsCount";
}

TEST_F(ComposeList, PreviewsAndTheirCache) {
  view->Fill(0);
  EXPECT_TRUE(transforms.times.empty()) << "no sources without two images";
  EXPECT_EQ(view->Entry(0)->picture, nullptr);
  view->SetLargeImages(&images);
  ASSERT_NE(view->SourceA(), nullptr);
  view->GetItem(0);
  ASSERT_EQ(transforms.times, std::vector<double>({21}));
  EXPECT_EQ(transforms.last,
            "<transforms><ImageCompose-Render effectid=\"5\" tileswidth=\"4\" tilesheight=\"3\"> <timeline type=\"1\" "
            "begin=\"0\" end=\"80\" fadein=\"60\" fadeout=\"0\" completeness=\"1.0\" /></ImageCompose-Render></transforms>");
  ASSERT_NE(view->Entry(0)->picture, nullptr);
  EXPECT_EQ(view->Entry(0)->picture->Width(), 8);
  view->GetItem(0);
  EXPECT_EQ(transforms.times.size(), 1u) << "cached";
  // Effect id 0 shows picture A unchanged, without the transforms.
  view->GetItem(1);
  EXPECT_EQ(transforms.times.size(), 1u);
  ASSERT_NE(view->Entry(1)->picture, nullptr);
  EXPECT_EQ(view->Entry(1)->picture->Canvas().Pixel(3, 3), vcl::TColor(0x0000FF));
  // A failing transform leaves no picture.
  transforms.succeed = false;
  static_cast<TDynamicListItem*>(view->GetItem(0))->ResetProgress();
  EXPECT_EQ(view->Entry(0)->picture, nullptr);
}

// Pictures added to a list the view already holds reach it through the list's change link:
// sources A and B are built once there are two, and go with the pictures; a list freed while
// held leaves no reference.
TEST_F(ComposeList, ChangesOfTheHeldListRebuildTheSources) {
  auto* later = new vcl::TImageList(32, 32);
  view->SetLargeImages(later);
  EXPECT_EQ(view->SourceA(), nullptr);
  later->Add(images.Get(0));
  EXPECT_EQ(view->SourceA(), nullptr) << "one picture is not enough";
  later->Add(images.Get(1));
  ASSERT_NE(view->SourceA(), nullptr);
  ASSERT_NE(view->SourceB(), nullptr);
  view->Fill(0);
  view->GetItem(0);
  ASSERT_NE(view->Entry(0)->picture, nullptr) << "the item gets its preview";
  later->Clear();
  EXPECT_EQ(view->SourceA(), nullptr);
  EXPECT_EQ(view->SourceB(), nullptr);
  later->Add(images.Get(1));
  later->Add(images.Get(0));
  ASSERT_NE(view->SourceA(), nullptr);
  delete later;
  EXPECT_EQ(view->LargeImages(), nullptr);
  view->repaint();
}

TEST_F(ComposeList, HoverTimes) {
  view->SetLargeImages(&images);
  view->Fill(1);
  TRect r = view->GetItem(0)->DisplayRect(drIcon);
  transforms.times.clear();
  for (int i = 0; i < 72; ++i) view->HoverAt(vcl::TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  std::vector<double>& t = transforms.times;
  ASSERT_EQ(t.size(), 73u);  // the start, then one step a tick
  EXPECT_EQ(t[0], 21);
  EXPECT_EQ(t[1], 22);
  EXPECT_EQ(t[68], 89);  // the 69th step passes 0.9 and wraps to -0.1
  EXPECT_EQ(t[69], -10);
  EXPECT_EQ(t[70], -10);
  EXPECT_EQ(t[71], -9);
}

// The data handler is told of each item fetched, may change it, and may empty or refill the
// list under the fetch: the item asked for is then the one at its index now, or none.
TEST_F(ComposeList, DataHandlerChangesAndEmptiesTheList) {
  view->Fill(-1);
  std::vector<int> told;
  view->OnData = [&](TObject* sender, TListItem* item) {
    EXPECT_EQ(sender, view.get());
    told.push_back(item->Index());
    item->Caption += "+";
  };
  ASSERT_NE(view->GetItem(2), nullptr);
  EXPECT_EQ(view->GetItem(2)->Caption, "fade+");
  EXPECT_EQ(told, (std::vector<int>{2, 2}));
  for (int m : {1, 2, 3}) {
    SCOPED_TRACE(m);
    view->OnData = nullptr;
    view->Fill(-1);
    bool done = false;  // once: a refill fetches again, and the handler would refill for ever
    view->OnData = [&, m](TObject*, TListItem* item) {
      told.push_back(item->Index());
      if (std::exchange(done, true)) return;
      if (m == 1) view->Clear();
      else if (m == 2) view->Fill(1);
      else view->SetItemsCount(0);
    };
    TListItem* item = view->GetItem(2);
    EXPECT_TRUE(item == nullptr || item->Index() == 2);
    (void)view->grab();  // a paint fetches the rows shown
  }
  for (long count : {LONG_MIN, -1L, 0L, 1L, long(INT_MAX) + 1, LONG_MAX}) {
    view->OnData = nullptr;
    view->SetItemsCount(count);
    EXPECT_GE(view->GetCount(), 0);
  }
  for (long category : {LONG_MIN, -1L, long(INT_MAX) + 1, LONG_MAX}) (void)view->GetEffectName(category, LONG_MAX);
}

// SetItemsCount sets the count of the items as the list's SetCount does: a negative count, of
// any size, empties the list, and one past the limit, of any size, is refused.
TEST_F(ComposeList, ItemsCountAtTheLimits) {
  constexpr long kMax = skin::TListItems::kMaxCount;
  view->Fill(-1);
  ASSERT_EQ(view->GetCount(), 3);
  for (auto [n, expected] : std::initializer_list<std::pair<long, int>>{
           {kMax + 1, 3}, {long(INT_MAX) + 1, 3}, {INT_MAX, 3}, {LONG_MAX, 3}, {LONG_MIN, 0}, {2, 2}, {INT_MIN, 0},
           {1, 1}, {-1, 0}, {3, 3}, {LONG_MAX, 3}}) {
    view->SetItemsCount(n);
    ASSERT_EQ(view->GetCount(), expected) << n;
  }
  EXPECT_EQ(view->GetItem(2)->Caption, "fade");
}

}  // namespace
