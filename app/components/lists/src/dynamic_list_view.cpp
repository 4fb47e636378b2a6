// The dynamic list view: the hover animation of its items.
// Framekit's headers go before Qt's, whose keyword macros they would meet otherwise.
#include "lists/media_utils.h"
#include "lists/dynamic_list_view.h"

#include <QCursor>

namespace orb {

TDynamicListItem::~TDynamicListItem() { SetMediaData(nullptr); }

// Takes over a reference the caller owns: the old data is released and the new pointer is stored
// without an AddRef. Null just drops the old data, as the destructor does.
void TDynamicListItem::SetMediaData(IUnknown* data) {
  if (mediaData_) mediaData_->Release();
  mediaData_ = data;
}

void TDynamicListItem::SetDefaultProgress(double value) {
  if (value == defaultProgress_) return;
  defaultProgress_ = progress_ = value;
  UpdateImage();
}

// One timer tick adds 0.01 and wraps to 0 past 1.0, so at the 15 ms interval a full course takes
// about 1.5 seconds.
void TDynamicListItem::UpdateProgress() {
  progress_ += 0.01;
  if (progress_ > 1.0) progress_ = 0.0;
  UpdateImage();
}

void TDynamicListItem::BeginProgress() {
  progress_ = startProgress_;
  UpdateImage();
}

void TDynamicListItem::ResetProgress() {
  progress_ = defaultProgress_;
  UpdateImage();
}

void TDynamicListItem::DrawIcon(vcl::TCanvas* canvas, const TRect& rect) {
  auto* view = dynamic_cast<TDynamicListView*>(ListView());
  if (!view) return;
  if (view->ViewStyle() == vsIcon) {
    vcl::TBitmap* bitmap = nullptr;
    if (mediaData_ && VideoDataToBitmap(mediaData_, &bitmap) && bitmap) {
      // Centres the picture in the rectangle: a 60 pixel wide bitmap in 0 to 100 starts at 20.
      canvas->Draw((rect.Left + rect.Right - bitmap->Width()) / 2, (rect.Top + rect.Bottom - bitmap->Height()) / 2,
                   bitmap->Image());
    }
    delete bitmap;
    return;
  }
  vcl::TImageList* small = view->SmallImages();
  if (small && small->Count() >= 1) small->Draw(*canvas, rect.Left, rect.Top, 0, true);
}

TDynamicListView::TDynamicListView(QWidget* parent) : TStaticListView(parent), timer_(std::make_unique<vcl::TTimer>()) {
  timer_->SetEnabled(false);
  timer_->SetInterval(15);
  timer_->OnTimer = [this](TObject* sender) { OnTimer(sender); };
}

TDynamicListView::~TDynamicListView() {
  // The timer goes first, so that no tick can look for items while they are being cleared.
  timer_.reset();
  // The items go before the view's own parts: a descendant's items may still ask for them.
  Items()->Clear();
}

void TDynamicListView::Delete(TListItem* item) {
  // hovered_ is a plain pointer to an item of the list; it must be dropped here or the next tick
  // would reset a deleted item.
  if (item == hovered_) hovered_ = nullptr;
  TStaticListView::Delete(item);
}

// Polls the cursor instead of waiting for mouse moves, so the preview keeps playing while the
// mouse rests on an item.
void TDynamicListView::OnTimer(TObject*) {
  QPoint p = mapFromGlobal(QCursor::pos());
  HoverAt(vcl::TPoint{p.x(), p.y()});
}

void TDynamicListView::HoverAt(vcl::TPoint client) {
  auto* item = dynamic_cast<TDynamicListItem*>(GetItemAt(client.X, client.Y));
  if (item) {
    if (item != hovered_) {
      if (hovered_) {
        hovered_->ResetProgress();
        Repaint(hovered_);
      }
      hovered_ = item;
      // A newly hovered item starts at its start progress and takes its first step in the same
      // call.
      item->BeginProgress();
    }
    item->UpdateProgress();
    Repaint(item);
  } else if (hovered_) {
    hovered_->ResetProgress();
    Repaint(hovered_);
    hovered_ = nullptr;
  }
}

void TDynamicListView::MouseEnter() {
  timer_->SetEnabled(true);
  TStaticListView::MouseEnter();
}

void TDynamicListView::MouseLeave() {
  timer_->SetEnabled(false);
  if (hovered_) {
    hovered_->ResetProgress();
    Repaint(hovered_);
    hovered_ = nullptr;
  }
  TStaticListView::MouseLeave();
}

}  // namespace orb
