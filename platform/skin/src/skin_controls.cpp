/*
 * Draws skinned controls on the canvas and falls back to Qt's own style, or to a plain fill, where
 * no skin applies. A control's binding holds the shared skin container and an object name; when
 * either changes, the binding calls back, the control reads its object again, adjusts its size and
 * repaints. Painting composes an off-screen image, most often by stretching a rectangle of the
 * skin picture in nine parts, and then copies or blends it to the widget. Input controls wrap a
 * real Qt widget and paint only what surrounds it. The form component passes its container on to
 * the skinned widgets below it.
 */
#include "skin/skin_controls.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QAbstractItemView>
#include <QActionEvent>
#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QStylePainter>

namespace skin {

namespace {
// The widgets below the object that are of class T. findChildren cannot tell classes without
// their own meta-object apart, so the classes are told by dynamic_cast.
template <class T>
std::vector<T*> ChildrenOf(QObject* parent, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
  std::vector<T*> out;
  for (QWidget* w : parent->findChildren<QWidget*>(QString(), options))
    if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
  return out;
}
}  // namespace

namespace {

// The font of a skin object: its name, height, styles and colour.
template <class D>
void ApplySkinFont(vcl::TFont& font, const D& data) {
  font.Name = data.FontName;
  // The height is stored negative whatever sign the skin gives, because a negative VCL font height
  // means the character height and a positive one the cell height. Both 13 and -13 become -13.
  font.Height = -std::abs(data.FontHeight);
  font.Style = data.FontStyle;
  font.Color = data.FontColor;
}

// The mean colour of the opaque pixels of a part of a picture (white for none).
TColor MeanColour(const QImage& picture, const QRect& part) {
  // The part is cut to the picture first, so no pixel is read outside it. A part that misses the
  // picture gives an empty rect, neither loop runs, and the result is the white returned for a
  // count of zero.
  const QRect r = part.intersected(picture.rect());
  double red = 0, green = 0, blue = 0;
  int count = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb px = picture.pixel(x, y);
      // Pixels less than about half opaque are left out of both the sums and the count, so the
      // clear corners of a rounded face don't pull the mean toward their hidden colour.
      if (qAlpha(px) < 128) continue;
      red += qRed(px), green += qGreen(px), blue += qBlue(px);
      ++count;
    }
  if (count == 0) return vcl::clWhite;
  // Rounds each mean to the nearest whole number: two pixels with red 10 and 21 average 15.5 and
  // give 16.
  return vcl::FromQColor(QColor(std::lround(red / count), std::lround(green / count), std::lround(blue / count)));
}

// Whether a skin picture has pixels that are not fully opaque. Pictures are looked at once
// each (by their cache key; a changed picture has a new one).
bool HasTransparentPixels(const QImage& picture) {
  // A format without an alpha channel can't hold such a pixel, so those pictures skip both the
  // scan and the cache.
  if (!picture.hasAlphaChannel()) return false;
  static std::unordered_map<qint64, bool> known;
  if (auto it = known.find(picture.cacheKey()); it != known.end()) return it->second;
  // Converting to one 32-bit format lets the scan read whole rows as QRgb, whatever format the
  // picture was loaded in. The cache key used below is the original picture's, not that of this
  // copy.
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  bool found = false;
  for (int y = 0; y < argb.height() && !found; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(row[x]) != 255) {
        found = true;
        break;
      }
  }
  // Keeps the table from growing without end as pictures come and go. Dropping it all costs no
  // more than a new scan of the pictures still in use.
  if (known.size() > 256) known.clear();
  known.emplace(picture.cacheKey(), found);
  return found;
}

// A Qt widget's skinned background: the object's skin rect over the whole (cleared) image; the
// picture, or none (nothing drawn) when the widget is not skinned now.
const QImage* SkinnedBackground(const TspDataSkinCustomControl* data, const TspSkinBinding& binding, vcl::TBitmap& image) {
  const QImage* picture = data ? binding.Picture(data->PictureIndex) : nullptr;
  // Past this point data is known to be set, so callers that get a picture back may use data
  // without testing it again.
  if (!picture || data->SkinRect.IsEmpty()) return nullptr;
  image.Clear();
  CreateSkinImage(image.Canvas(), vcl::Bounds(0, 0, image.Width(), image.Height()), *picture, data->SkinRect,
                  data->LTPoint, data->RTPoint, data->LBPoint, data->RBPoint);
  return picture;
}

}  // namespace

using vcl::Bounds;
using vcl::Rect;
using vcl::TBitmap;
using vcl::TRect;

// ---- Nine-part stretch ---------------------------------------------------------------------------------
namespace {
// A part of a skin picture stretched over dest, blended over what dest holds: the picture's
// transparent pixels (the corners outside a rounded face) leave what lies below them.
void DrawPartOver(TCanvas& canvas, const TRect& dest, const QImage& picture, const TRect& part) {
  QPainter& p = canvas.Painter();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The part is copied out first, so a smooth stretch never reads the picture's neighbouring parts.
  p.drawImage(vcl::ToQRect(dest), picture.copy(vcl::ToQRect(part)));
}
}  // namespace

// Stretches one rectangle of the picture over dest without keeping its corners apart. A missing
// picture, an empty dest or a part wholly outside the picture draws nothing and returns false; a
// part that is partly outside is cut to the picture, and what remains still fills all of dest.
bool DrawPicturePart(TCanvas& canvas, const TRect& dest, const QImage* picture, const TRect& part) {
  if (!picture || dest.IsEmpty()) return false;
  const TRect inside = vcl::IntersectRect(part, Bounds(0, 0, picture->width(), picture->height()));
  if (inside.IsEmpty()) return false;
  DrawPartOver(canvas, dest, *picture, inside);
  return true;
}

// The four points are measured from the top left of r and split it into nine pieces. Corners keep
// their size, edges stretch along one axis and the centre along both. With r 20 x 20, points at 5
// and 15 and a dest of 50 x 30, dw is 30 and dh is 10, so the 10 x 10 centre covers 5..45 by
// 5..25.
bool CreateSkinImage(TCanvas& canvas, const TRect& dest, const QImage& picture, TRect r, TPoint lt, TPoint rt,
                     TPoint lb, TPoint rb) {
  // Cutting r to the picture comes before W and H are taken, so the clamping of the points and the
  // pieces at the right and bottom edges work with the size that can really be read.
  r = vcl::IntersectRect(r, Bounds(0, 0, picture.width(), picture.height()));
  if (r.IsEmpty() || dest.IsEmpty()) return false;
  const int W = r.Width(), H = r.Height();
  // Points outside r would make a piece read neighbouring parts of the picture. A point of 25 in a
  // part 20 wide is moved to 20, which leaves the pieces beyond it empty.
  auto clampPoint = [&](TPoint& p) {
    p.X = std::clamp(p.X, 0, W);
    p.Y = std::clamp(p.Y, 0, H);
  };
  clampPoint(lt);
  clampPoint(rt);
  clampPoint(lb);
  clampPoint(rb);
  // How much larger the target is than the source. Both may be negative for a small target; a
  // centre or edge piece then can end before it starts, and piece leaves it out.
  const int dw = dest.Width() - W, dh = dest.Height() - H;
  const int w = dest.Width(), h = dest.Height();
  // Source and target pieces are given relative to r and dest, and moved to their real places only
  // here. An empty piece is skipped, which is how a skin without borders, its points lying on the
  // edges of r, works with the same nine calls.
  auto piece = [&](TRect src, TRect dst) {
    if (src.IsEmpty() || dst.IsEmpty()) return;
    src.Offset(r.Left, r.Top);
    dst.Offset(dest.Left, dest.Top);
    DrawPartOver(canvas, dst, picture, src);
  };
  piece(Rect(lt.X, lt.Y, rb.X, rb.Y), Rect(lt.X, lt.Y, rb.X + dw, rb.Y + dh));      // centre
  piece(Rect(lt.X, 0, rt.X, lt.Y), Rect(lt.X, 0, rt.X + dw, lt.Y));                  // top
  piece(Rect(lb.X, lb.Y, rb.X, H), Rect(lb.X, lb.Y + dh, rb.X + dw, h));             // bottom
  piece(Rect(0, lt.Y, lt.X, lb.Y), Rect(0, lt.Y, lt.X, lb.Y + dh));                  // left
  piece(Rect(rt.X, rt.Y, W, rb.Y), Rect(rt.X + dw, rt.Y, w, rb.Y + dh));             // right
  piece(Rect(0, 0, lt.X, lt.Y), Rect(0, 0, lt.X, lt.Y));                             // corners
  piece(Rect(rt.X, 0, W, rt.Y), Rect(rt.X + dw, 0, w, rt.Y));
  piece(Rect(0, lb.Y, lb.X, H), Rect(0, lb.Y + dh, lb.X, h));
  piece(Rect(rb.X, rb.Y, W, H), Rect(rb.X + dw, rb.Y + dh, w, h));
  return true;
}

// The two-point form derives the other two corners, so the borders form a regular grid: lt (5,6)
// and rb (15,14) give a right top of (15,6) and a left bottom of (5,14).
bool CreateSkinImage(TCanvas& canvas, const TRect& dest, const QImage& picture, TRect r, TPoint lt, TPoint rb) {
  return CreateSkinImage(canvas, dest, picture, r, lt, {rb.X, lt.Y}, {lt.X, rb.Y}, rb);
}

// Takes the corner points from the object but the rectangle from the caller, so one set of points
// serves several state pictures of the same object.
bool DrawSkinObject(TCanvas& canvas, const TRect& dest, const QImage* picture, const TspDataSkinCustomControl& data,
                    const TRect& part) {
  if (!picture) return false;
  return CreateSkinImage(canvas, dest, *picture, part, data.LTPoint, data.RTPoint, data.LBPoint, data.RBPoint);
}

// ---- Popups ---------------------------------------------------------------------------------------------
QPalette SkinPopupPalette(const TspSkinData* data) {
  // The application's palette is the start, so roles not set below keep their usual colours. It is
  // also the whole result when there is no container or an empty one.
  QPalette p = QApplication::palette();
  if (!data || data->Empty()) return p;
  const TspSkinColors& k = data->SkinColors;
  // Disabled is left out here because its text colours are worked out separately below; Active and
  // Inactive are the same, so a popup doesn't change its look when its window loses activation.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::Window, vcl::ToQColor(k.cWindow));
    p.setColor(g, QPalette::Base, vcl::ToQColor(k.cWindow));
    p.setColor(g, QPalette::AlternateBase, vcl::ToQColor(k.cWindow));
    p.setColor(g, QPalette::Button, vcl::ToQColor(k.cBtnFace));
    p.setColor(g, QPalette::WindowText, vcl::ToQColor(k.cWindowText));
    p.setColor(g, QPalette::Text, vcl::ToQColor(k.cWindowText));
    p.setColor(g, QPalette::ButtonText, vcl::ToQColor(k.cWindowText));
    p.setColor(g, QPalette::Highlight, vcl::ToQColor(k.cHighLight));
    p.setColor(g, QPalette::HighlightedText, vcl::ToQColor(k.cHighLightText));
    p.setColor(g, QPalette::Light, vcl::ToQColor(k.cBtnHighLight));
    p.setColor(g, QPalette::Dark, vcl::ToQColor(k.cBtnShadow));
  }
  p.setColor(QPalette::Disabled, QPalette::Window, vcl::ToQColor(k.cWindow));
  p.setColor(QPalette::Disabled, QPalette::Base, vcl::ToQColor(k.cWindow));
  // Disabled entries fade toward the window, and still read on it.
  const QColor off = vcl::ToQColor(DisabledTextColour(k.cWindowText, {k.cWindow}));
  p.setColor(QPalette::Disabled, QPalette::Text, off);
  p.setColor(QPalette::Disabled, QPalette::WindowText, off);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, off);
  return p;
}

void ApplySkinPopupColours(QWidget* popup, const TspSkinData* data) {
  if (!popup) return;
  const QPalette p = SkinPopupPalette(data);
  popup->setPalette(p);
  // Each widget below the popup is given the palette directly, because roles a child has set for
  // itself would win over those inherited from the popup.
  for (QWidget* w : popup->findChildren<QWidget*>()) w->setPalette(p);
}

// ---- Binding --------------------------------------------------------------------------------------------
TspSkinBinding::~TspSkinBinding() {
  // The container keeps a pointer to its clients, so the binding must be taken off the list before
  // it goes. The pointer is null here if the container went first.
  if (skinData_) skinData_->RemoveClient(this);
}

// The binding is taken off the old container's list before it joins the new one, and the owner is
// told last, so its handler already reads the new container. Setting the same container again does
// nothing; null unbinds.
void TspSkinBinding::SetSkinData(TspSkinData* data) {
  if (data == skinData_) return;
  if (skinData_) skinData_->RemoveClient(this);
  skinData_ = data;
  if (skinData_) skinData_->AddClient(this);
  ChangeSkinData();
}

void TspSkinBinding::SetSkinDataName(const QString& name) {
  if (name == skinDataName_) return;
  skinDataName_ = name;
  ChangeSkinData();
}

void TspSkinBinding::ChangeSkinData() {
  if (Changed) Changed();
}

// Drops the pointer without calling RemoveClient, so neither a later SetSkinData nor the
// destructor reaches into the old container. The owner is then told and falls back to its
// unskinned look.
void TspSkinBinding::SkinDataDestroyed() {
  skinData_ = nullptr;
  ChangeSkinData();
}

// ---- Skinned control bases -----------------------------------------------------------------------------------
TspSkinControl::TspSkinControl(QWidget* parent, const QString& skinDataName)
    : TCustomControl(parent), binding_(skinDataName) {
  // Links a change of container or object name to the control. The binding is a member of the
  // control, so the callback can't outlive the object it captures.
  binding_.Changed = [this] { ChangeSkinData(); };
}

// Looks the object up by name and keeps its index, or -1 when there is no container or it is
// empty. Derived classes call this first and then read what they need from the object.
void TspSkinControl::GetSkinData() {
  TspSkinData* data = binding_.SkinData();
  index_ = data && !data->Empty() ? data->GetControlIndex(binding_.SkinDataName()) : -1;
}

// The skin data is read again before CalcSize, which may depend on it. The size is changed only if
// CalcSize altered it, while the repaint is asked for in either case, because a new skin can look
// different at the same size.
void TspSkinControl::ChangeSkinData() {
  GetSkinData();
  int w = width(), h = height();
  CalcSize(w, h);
  if (w != width() || h != height()) resize(w, h);
  Invalidate();
}

TspSkinCustomControl::TspSkinCustomControl(QWidget* parent, const QString& skinDataName)
    : TspSkinControl(parent, skinDataName) {
  DefaultFont = Font;
}

// Copies the object's geometry into the control, so painting needs no lookup. picture_ points into
// the container's data, so it has to be fetched again after every change of container or name;
// this method does that.
void TspSkinCustomControl::GetSkinData() {
  TspSkinControl::GetSkinData();
  object_ = binding_.Object<TspDataSkinCustomControl>();
  picture_ = object_ ? binding_.Picture(object_->PictureIndex) : nullptr;
  if (object_) {
    SkinRect = object_->SkinRect;
    ClRect = object_->ClRect;
    LTPt = object_->LTPoint;
    RTPt = object_->RTPoint;
    LBPt = object_->LBPoint;
    RBPt = object_->RBPoint;
  } else {
    // Without an object the rects and points go back to zero, so that no geometry of the former
    // skin stays in use.
    SkinRect = ClRect = TRect{};
    LTPt = RTPt = LBPt = RBPt = TPoint{};
  }
  UpdateOpaque();
}

bool TspSkinCustomControl::SeeThrough() const {
  if (Transparent()) return true;
  // Skinned() may be a control's own rule, which need not stand on the base's picture.
  if (!Skinned()) return false;
  return AlphaBlend || (picture_ && HasTransparentPixels(*picture_));
}

// Keeps Qt's opaque-paint attribute in step with SeeThrough. It runs after the skin is read and
// again at each paint, because Transparent, AlphaBlend or a control's own Skinned rule may change
// without new skin data.
void TspSkinCustomControl::UpdateOpaque() {
  // An opaque control paints every pixel itself; one that lets its parent show through needs
  // the parent painted below it first.
  const bool opaque = !SeeThrough();
  if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void TspSkinCustomControl::Paint() { PaintImage(AlphaBlend); }

// Composes the control in image_ and then brings it to the canvas in one step. The content comes
// from one of the two CreateControl... methods, which derived classes replace; with neither a skin
// nor DrawDefault the image stays clear.
void TspSkinCustomControl::PaintImage(bool blend) {
  UpdateOpaque();
  image_.SetSize(width(), height());
  // Every picture starts clear, so the skin's transparent pixels stay transparent.
  image_.Clear();
  if (Skinned())
    CreateControlSkinImage(image_);
  else if (DrawDefault)
    CreateControlDefaultImage(image_);
  TCanvas& c = Canvas();
  QPainter& p = c.Painter();
  // The canvas is cleared to transparent first, so the faded picture doesn't mix with what the
  // canvas held before. The cast keeps eight bits of AlphaBlendValue: 0 is invisible and 255 is
  // full strength.
  if (blend && Skinned()) {
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    vcl::AlphaBlend(c, ClientRect(), image_.Image(), ClientRect(), {static_cast<uint8_t>(AlphaBlendValue), 0});
  } else {
    // The buffer takes the picture as it is, transparent pixels included; the buffer is then
    // blended over the parent's background.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image_.Image());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

void TspSkinCustomControl::CreateControlDefaultImage(TBitmap& image) {
  TCanvas& c = image.Canvas();
  c.Brush.Color = Color();
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.FillRect(Bounds(0, 0, image.Width(), image.Height()));
}

// Called when Skinned() holds, and picture_ is used here without a test. A class whose Skinned()
// can be true while the base has no picture needs its own version of this method.
void TspSkinCustomControl::CreateControlSkinImage(TBitmap& image) {
  CreateSkinImage(image.Canvas(), Bounds(0, 0, image.Width(), image.Height()), *picture_, SkinRect, LTPt, RTPt,
                  LBPt, RBPt);
}

void TspSkinCustomControl::InitStyleOption(QStyleOption& o) const {
  o.initFrom(this);
  o.rect = rect();
}

// ---- Component -------------------------------------------------------------------------------------------
TspSkinComponent::TspSkinComponent(QObject* owner) : QObject(owner) {}
TspSkinComponent::~TspSkinComponent() {
  // Leaves the client list while the pointer is still valid, as the binding does for controls.
  if (skinData_) skinData_->RemoveClient(this);
}

void TspSkinComponent::SetSkinData(TspSkinData* data) {
  if (data == skinData_) return;
  // Runs while SkinData() still gives the old container, so a derived class can let go of what it
  // took from it. ChangeSkinData at the end is the counterpart that sees the new one.
  BeforeChangeSkinData();
  if (skinData_) skinData_->RemoveClient(this);
  skinData_ = data;
  if (skinData_) skinData_->AddClient(this);
  ChangeSkinData();
}

// ---- Skinned form ----------------------------------------------------------------------------------------
TspDynamicSkinForm::TspDynamicSkinForm(vcl::TForm* form) : TspSkinComponent(form), form_(form) {
  // The form's palette before any skin is kept here. Each skin is built on it, and it is put back
  // when the skin goes, so no colour of one skin carries over into the next.
  plain_ = form->palette();
  form->installEventFilter(this);
}

// The inherited call returns early for an unchanged container, but the loops below still run.
// Calling this again with the same container therefore reaches controls added since the last call;
// those already bound return at once.
void TspDynamicSkinForm::SetSkinData(TspSkinData* data) {
  TspSkinComponent::SetSkinData(data);
  // The form's skinned controls follow the form's container.
  for (auto* c : ChildrenOf<TspSkinControl>(form_)) c->SetSkinData(data);
  for (auto* c : ChildrenOf<TspSkinScrollBar>(form_)) c->SetSkinData(data);
  for (auto* c : ChildrenOf<TspSkinMainMenuBar>(form_)) c->SetSkinData(data);
}

// Sets the form's palette from the skin, or restores the saved one when there is no usable skin.
// Child widgets without colours of their own take it over by Qt's palette inheritance.
void TspDynamicSkinForm::ChangeSkinData() {
  TspSkinData* data = SkinData();
  if (!data || data->Empty()) {
    form_->setPalette(plain_);
    form_->SetColor(vcl::clBtnFace);
  } else {
    const TspSkinColors& k = data->SkinColors;
    QPalette p = plain_;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(g, QPalette::Window, vcl::ToQColor(k.cBtnFace));
      p.setColor(g, QPalette::WindowText, vcl::ToQColor(k.cBtnText));
      p.setColor(g, QPalette::Button, vcl::ToQColor(k.cBtnFace));
      p.setColor(g, QPalette::ButtonText, vcl::ToQColor(k.cBtnText));
      p.setColor(g, QPalette::Base, vcl::ToQColor(k.cWindow));
      p.setColor(g, QPalette::Text, vcl::ToQColor(k.cWindowText));
      p.setColor(g, QPalette::Highlight, vcl::ToQColor(k.cHighLight));
      p.setColor(g, QPalette::HighlightedText, vcl::ToQColor(k.cHighLightText));
      p.setColor(g, QPalette::Light, vcl::ToQColor(k.cBtnHighLight));
      p.setColor(g, QPalette::Dark, vcl::ToQColor(k.cBtnShadow));
    }
    // Disabled controls keep the skin's grounds; their text fades toward the ground but still
    // reads on it.
    p.setColor(QPalette::Disabled, QPalette::Window, vcl::ToQColor(k.cBtnFace));
    p.setColor(QPalette::Disabled, QPalette::Button, vcl::ToQColor(k.cBtnFace));
    p.setColor(QPalette::Disabled, QPalette::Base, vcl::ToQColor(k.cWindow));
    // Two grounds are passed, so the faded text is chosen with both the button face and its shadow
    // colour in view. Text in fields, below, is weighed against the window colour only.
    const QColor offFace = vcl::ToQColor(DisabledTextColour(k.cBtnText, {k.cBtnFace, k.cBtnShadow}));
    p.setColor(QPalette::Disabled, QPalette::WindowText, offFace);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, offFace);
    p.setColor(QPalette::Disabled, QPalette::Text, vcl::ToQColor(DisabledTextColour(k.cWindowText, {k.cWindow})));
    form_->setPalette(p);
  }
  form_->update();
}

bool TspDynamicSkinForm::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the paint event before the form does, so the skin's background goes down
  // first. If the object or its picture is missing nothing is drawn, and the form looks as it
  // would without the filter.
  if (watched == form_ && event->type() == QEvent::Paint && SkinData()) {
    auto* object = SkinData()->Find<TspDataSkinCustomControl>(SkinDataName);
    const QImage* picture = object ? SkinData()->Picture(object->PictureIndex) : nullptr;
    if (object && picture) {
      TBitmap back(form_->width(), form_->height());
      back.Clear();
      DrawSkinObject(back.Canvas(), Bounds(0, 0, back.Width(), back.Height()), picture, *object, object->SkinRect);
      QPainter p(form_);
      p.drawImage(0, 0, back.Image());
    }
  }
  // The event is passed on in every case; returning true would stop the form's own painting.
  return false;
}

// ---- Button ----------------------------------------------------------------------------------------------
TspSkinButton::TspSkinButton(QWidget* parent) : TspSkinCustomControl(parent, QStringLiteral("button")) {
  SetTabStop(true);
  resize(75, 25);
}

// Draws on top of the face already in the canvas. Without a caption the glyph is centred: 16
// pixels in a width of 75 start at 29. With one it stands at 4, and the caption is centred in what
// remains, here from 20 to the right edge.
void TspSkinButton::DrawGlyphAndCaption(TCanvas& c, TColor textColor) {
  TRect r = ClientRect();
  if (Images && ImageIndex >= 0 && ImageIndex < Images->Count()) {
    const int gx = Caption().isEmpty() ? (width() - Images->Width()) / 2 : 4;
    Images->Draw(c, gx, (height() - Images->Height()) / 2, ImageIndex, isEnabled());
    if (!Caption().isEmpty()) r.Left = gx + Images->Width();
  }
  c.Font.Color = textColor;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.DrawText(Caption(), r, vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
}

// The width that shows caption and glyph in full, measured with the font the painting uses. A
// caption of 40 pixels and a glyph of 16 need 40 + 16 + 4 + 2 * 8 = 76.
int TspSkinButton::NeededWidth() const {
  constexpr int kMargin = 8;
  vcl::TFont font = Font;
  if (auto* data = Skinned() ? binding_.Object<TspDataSkinButtonControl>() : nullptr; data && UseSkinFont)
    ApplySkinFont(font, *data);
  // Measured with the mnemonic flag, so the "&" that marks the access key doesn't count as a
  // character.
  int w = QFontMetrics(font.ToQFont()).size(Qt::TextShowMnemonic | Qt::TextSingleLine, Caption()).width();
  if (Images && ImageIndex >= 0 && ImageIndex < Images->Count()) w += Images->Width() + 4;
  return w + 2 * kMargin;
}

// The style draws only the bevel; glyph and caption come from DrawGlyphAndCaption, so they have
// the same layout with and without a skin.
void TspSkinButton::CreateControlDefaultImage(TBitmap& image) {
  TspSkinCustomControl::CreateControlDefaultImage(image);
  QStyleOptionButton o;
  InitStyleOption(o);
  if (down_) o.state |= QStyle::State_Sunken;
  else o.state |= QStyle::State_Raised;
  if (hover_) o.state |= QStyle::State_MouseOver;
  QPainter& p = image.Canvas().Painter();
  style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p, this);
  image.Canvas().Font = Font;
  DrawGlyphAndCaption(image.Canvas(), isEnabled() ? vcl::FromQColor(palette().color(QPalette::ButtonText))
                                                  : vcl::FromQColor(palette().color(QPalette::Disabled, QPalette::ButtonText)));
}

// Picks the picture part and the text colour together, in the order disabled, pressed, active,
// normal. A state whose rect is empty in the skin is passed over, and the next one that fits is
// used. The corner points are those of the object for every state.
void TspSkinButton::CreateControlSkinImage(TBitmap& image) {
  auto* data = binding_.Object<TspDataSkinButtonControl>();
  TRect part = SkinRect;
  TColor text = data ? data->FontColor : vcl::clBtnText;
  if (data) {
    if (!isEnabled() && !data->DisabledSkinRect.IsEmpty()) { part = data->DisabledSkinRect; text = data->DisabledFontColor; }
    else if (down_ && hover_ && !data->DownSkinRect.IsEmpty()) { part = data->DownSkinRect; text = data->DownFontColor; }
    else if ((hover_ || hasFocus()) && !data->ActiveSkinRect.IsEmpty()) { part = data->ActiveSkinRect; text = data->ActiveFontColor; }
    // With no disabled picture the part chosen above stays, but its text colour would look
    // enabled, so the disabled colour replaces it.
    if (!isEnabled() && data->DisabledSkinRect.IsEmpty()) text = data->DisabledFontColor;
  }
  CreateSkinImage(image.Canvas(), Bounds(0, 0, image.Width(), image.Height()), *Picture(), part, LTPt, RTPt, LBPt, RBPt);
  TCanvas& c = image.Canvas();
  c.Font = Font;
  // ApplySkinFont also sets the font's colour; that doesn't matter here, because
  // DrawGlyphAndCaption sets the colour of the state afterwards.
  if (data && UseSkinFont) ApplySkinFont(c.Font, *data);
  DrawGlyphAndCaption(c, text);
}

void TspSkinButton::Click() {
  // The form's result is set before the inherited Click, so whatever that runs already finds it
  // there. A button whose window isn't a TForm skips this step and clicks as usual.
  if (ModalResult != vcl::mrNone)
    if (auto* form = dynamic_cast<vcl::TForm*>(window())) form->SetModalResult(ModalResult);
  TspSkinCustomControl::Click();
}

// Only the left button changes the pressed look; the inherited handler gets every button. Click
// isn't called here, as the pressed state serves the drawing alone.
void TspSkinButton::MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (b == vcl::TMouseButton::mbLeft) {
    down_ = true;
    Invalidate();
  }
  TspSkinCustomControl::MouseDown(b, s, x, y);
}

void TspSkinButton::MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (b == vcl::TMouseButton::mbLeft) {
    down_ = false;
    Invalidate();
  }
  TspSkinCustomControl::MouseUp(b, s, x, y);
}

void TspSkinButton::MouseEnter() {
  hover_ = true;
  Invalidate();
  TspSkinCustomControl::MouseEnter();
}

void TspSkinButton::MouseLeave() {
  hover_ = false;
  Invalidate();
  TspSkinCustomControl::MouseLeave();
}

void TspSkinButton::KeyDown(vcl::Word& key, vcl::TShiftState s) {
  // The inherited handler runs first and gets the key by reference, so a handler that sets it to
  // zero keeps the button from clicking.
  TspSkinCustomControl::KeyDown(key, s);
  if (key == vcl::VK_SPACE || key == vcl::VK_RETURN) Click();
}

// ---- Label -----------------------------------------------------------------------------------------------
TspSkinStdLabel::TspSkinStdLabel(QWidget* parent) : TspSkinCustomControl(parent, QStringLiteral("stdlabel")) {
  SetTransparent(true);
  resize(65, 17);
}

// Follows the same choice of font as Paint, so a text measured with it matches the text drawn. The
// colour isn't part of a QFont and is left to Paint.
QFont TspSkinStdLabel::PaintFont() const {
  vcl::TFont font = Font;
  if (auto* data = binding_.Object<TspDataSkinStdLabelControl>())
    if (UseSkinFont) ApplySkinFont(font, *data);
  return font.ToQFont();
}

// Draws straight on the canvas instead of going through PaintImage, since a label has no face of
// its own and what lies behind it stays visible.
void TspSkinStdLabel::Paint() {
  TCanvas& c = Canvas();
  c.Font = Font;
  c.Font.Color = vcl::FromQColor(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  if (auto* data = binding_.Object<TspDataSkinStdLabelControl>()) {
    if (UseSkinFont) ApplySkinFont(c.Font, *data);
    // Set after ApplySkinFont, which would otherwise leave the enabled colour on a disabled label.
    // The skin's colour applies even when UseSkinFont is off, in which case only name, height and
    // style stay the label's own.
    c.Font.Color = isEnabled() ? data->FontColor : data->DisabledFontColor;
  }
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  unsigned flags = Alignment == TAlignment::taCenter ? vcl::DT_CENTER : Alignment == TAlignment::taRightJustify ? vcl::DT_RIGHT : vcl::DT_LEFT;
  // Vertical centring goes with the single-line flag, since DrawText honours DT_VCENTER only
  // there; wrapped text starts at the top.
  flags |= WordWrap ? vcl::DT_WORDBREAK : (vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  TRect r = ClientRect();
  c.DrawText(Caption(), r, flags);
}

// ---- Panel and frame -------------------------------------------------------------------------------------
TspSkinPanel::TspSkinPanel(QWidget* parent, const QString& skinDataName) : TspSkinCustomControl(parent, skinDataName) {
  resize(185, 41);
}

// Fills, then draws the frame, then the caption, so the text is never covered by the border. The
// style picks the frame's look from the raised or sunken state flag.
void TspSkinPanel::CreateControlDefaultImage(TBitmap& image) {
  TCanvas& c = image.Canvas();
  c.Brush.Color = vcl::FromQColor(palette().color(QPalette::Window));
  c.FillRect(Bounds(0, 0, image.Width(), image.Height()));
  if (BorderStyle != TBevelStyle::bvNone) {
    QStyleOptionFrame o;
    InitStyleOption(o);
    o.frameShape = QFrame::StyledPanel;
    o.state |= BorderStyle == TBevelStyle::bvRaised ? QStyle::State_Raised : QStyle::State_Sunken;
    o.lineWidth = 1;
    style()->drawPrimitive(QStyle::PE_Frame, &o, &c.Painter(), this);
  }
  if (!Caption().isEmpty()) {
    c.Font = Font;
    c.Font.Color = vcl::FromQColor(palette().color(QPalette::WindowText));
    c.Brush.Style = vcl::TBrushStyle::bsClear;
    TRect r = ClientRect();
    c.DrawText(Caption(), r, vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
  }
}

void TspSkinPanel::CreateControlSkinImage(TBitmap& image) {
  TspSkinCustomControl::CreateControlSkinImage(image);
  auto* data = binding_.Object<TspDataSkinPanelControl>();
  // The skin's face is already drawn at this point; only the caption depends on the panel object.
  if (Caption().isEmpty() || !data) return;
  TCanvas& c = image.Canvas();
  ApplySkinFont(c.Font, *data);
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  TRect r = ClientRect();
  c.DrawText(Caption(), r, vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
}

TspSkinFrame::TspSkinFrame(QWidget* parent) : TspSkinPanel(parent, QStringLiteral("panel")) {
  BorderStyle = TBevelStyle::bvNone;
}

// A frame hands its container down to the skinned controls at any depth below it. Widgets added
// later don't get it until this is called again.
void TspSkinFrame::SetSkinData(TspSkinData* data) {
  TspSkinPanel::SetSkinData(data);
  for (auto* c : ChildrenOf<TspSkinControl>(this)) c->SetSkinData(data);
  for (auto* c : ChildrenOf<TspSkinScrollBar>(this)) c->SetSkinData(data);
}

// ---- Check and radio box -----------------------------------------------------------------------------------
TspSkinCheckRadioBox::TspSkinCheckRadioBox(QWidget* parent) : TspSkinCustomControl(parent, QStringLiteral("checkbox")) {
  SetTabStop(true);
  SetTransparent(true);
  resize(150, 20);
}

void TspSkinCheckRadioBox::SetRadio(bool on) {
  radio_ = on;
  // The object name follows the kind of box only while it is one of the two standard names, so a
  // name chosen by the program survives the switch.
  if (SkinDataName() == QLatin1String("checkbox") || SkinDataName() == QLatin1String("radiobox"))
    SetSkinDataName(on ? QStringLiteral("radiobox") : QStringLiteral("checkbox"));
  Invalidate();
}

void TspSkinCheckRadioBox::SetChecked(bool on) {
  // Stops at an unchanged state, so OnChange reports real changes only and a click on a radio box
  // that is already set has no effect here.
  if (on == checked_) return;
  checked_ = on;
  // Setting a radio box clears the others that share its parent and GroupIndex. Those calls pass
  // false and so don't come back into this loop. With A set and B clicked, B is already set when A
  // is cleared; A's OnChange runs first, then B's.
  if (on && radio_ && parentWidget()) {
    for (auto* other : ChildrenOf<TspSkinCheckRadioBox>(parentWidget(), Qt::FindDirectChildrenOnly))
      if (other != this && other->radio_ && other->GroupIndex == GroupIndex) other->SetChecked(false);
  }
  Invalidate();
  if (OnChange) OnChange(this);
}

void TspSkinCheckRadioBox::Click() {
  // A click can set a radio box but not clear it; a check box toggles. The state changes before
  // the inherited Click, so what that runs reads the new state.
  SetChecked(radio_ ? true : !checked_);
  TspSkinCustomControl::Click();
}

// Stricter than having an object: both plain box pictures must be there, because the other states
// fall back on them. Otherwise the box is drawn by the Qt style.
bool TspSkinCheckRadioBox::Skinned() const {
  auto* data = binding_.Object<TspDataSkinCheckRadioControl>();
  return data && Picture() && !data->CheckImageRect.IsEmpty() && !data->UnCheckImageRect.IsEmpty();
}

void TspSkinCheckRadioBox::KeyPress(char16_t& key) {
  TspSkinCustomControl::KeyPress(key);
  if (key == u' ') Click();
}

// Doesn't fill the image first, so outside the box and its text it stays clear and the parent
// shows through.
void TspSkinCheckRadioBox::CreateControlDefaultImage(TBitmap& image) {
  QStyleOptionButton o;
  InitStyleOption(o);
  o.text = Caption();
  o.state |= checked_ ? QStyle::State_On : QStyle::State_Off;
  if (hover_) o.state |= QStyle::State_MouseOver;
  QPainter& p = image.Canvas().Painter();
  p.setFont(Font.ToQFont());
  style()->drawControl(radio_ ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, &o, &p, this);
}

void TspSkinCheckRadioBox::CreateControlSkinImage(TBitmap& image) {
  auto* data = binding_.Object<TspDataSkinCheckRadioControl>();
  TCanvas& c = image.Canvas();
  if (!data) {
    TspSkinCustomControl::CreateControlSkinImage(image);
    return;
  }
  // The box picture at the left, vertically centred; the caption after it.
  const TRect box = CheckBoxPart(*data, checked_ ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked, hover_,
                                 isEnabled());
  const int bw = box.Width(), bh = box.Height();
  // Centres the box picture vertically at its own size: a box 13 high in a control 20 high starts
  // at 3.
  DrawPicturePart(c, Bounds(0, (height() - bh) / 2, bw, bh), Picture(), box);
  ApplySkinFont(c.Font, *data);
  // Replaces the colour ApplySkinFont has just set. Disabled wins over a CaptionColor given by the
  // program, and that in turn wins over the hover colour.
  c.Font.Color = !isEnabled()                  ? data->DisabledFontColor
                 : CaptionColor != vcl::clNone ? CaptionColor
                 : hover_                      ? data->ActiveFontColor
                                               : data->FontColor;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  TRect r = Rect(bw + 4, 0, width(), height());
  c.DrawText(Caption(), r, vcl::DT_LEFT | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
}

// Has to agree with the drawing: the same gap of 4 follows the box. The wider of the two box
// pictures counts, so the width doesn't change with the state. A box of 13 and a caption of 60
// need 13 + 4 + 60 + 2 = 79.
int TspSkinCheckRadioBox::NeededWidth() const {
  auto* data = Skinned() ? binding_.Object<TspDataSkinCheckRadioControl>() : nullptr;
  if (data) {
    vcl::TFont font;
    ApplySkinFont(font, *data);
    const int box = std::max(data->CheckImageRect.Width(), data->UnCheckImageRect.Width());
    return box + 4 + QFontMetrics(font.ToQFont()).horizontalAdvance(Caption()) + 2;
  }
  QStyleOptionButton o;
  InitStyleOption(o);
  o.text = Caption();
  const QSize text = QFontMetrics(Font.ToQFont()).size(Qt::TextShowMnemonic, Caption());
  return style()->sizeFromContents(radio_ ? QStyle::CT_RadioButton : QStyle::CT_CheckBox, &o, text, this).width();
}

// ---- Gauge ------------------------------------------------------------------------------------------------
TspSkinGauge::TspSkinGauge(QWidget* parent) : TspSkinCustomControl(parent, QStringLiteral("gauge")) { resize(150, 20); }

// SetValue brings the value back inside the new limits but doesn't repaint if it stays the same.
// The separate Invalidate is needed because the filled share changes with the limits even then.
void TspSkinGauge::SetMinValue(int v) { min_ = v; SetValue(value_); Invalidate(); }
void TspSkinGauge::SetMaxValue(int v) { max_ = v; SetValue(value_); Invalidate(); }
void TspSkinGauge::SetValue(int v) {
  // The limits are put in order first, since std::clamp requires the lower one not to exceed the
  // upper. That can happen for a moment while the two are set one after the other.
  v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  if (v == value_) return;
  value_ = v;
  Invalidate();
}

QString TspSkinGauge::Text() const {
  if (!ShowProgressText) return QString();
  if (!ProgressText.isEmpty()) return ProgressText;
  const int span = max_ - min_;
  // The product is formed in 64 bits, so large values don't overflow, and the division drops the
  // fraction: 2 of 3 shows 66%. An empty or reversed range shows 0%.
  return QStringLiteral("%1%").arg(span > 0 ? (static_cast<int64_t>(value_ - min_) * 100 / span) : 0);
}

void TspSkinGauge::CreateControlDefaultImage(TBitmap& image) {
  TspSkinCustomControl::CreateControlDefaultImage(image);
  QStyleOptionProgressBar o;
  InitStyleOption(o);
  o.minimum = min_;
  o.maximum = max_;
  o.progress = value_;
  o.text = Text();
  o.textVisible = ShowProgressText;
  o.state |= QStyle::State_Horizontal;
  style()->drawControl(QStyle::CE_ProgressBar, &o, &image.Canvas().Painter(), this);
}

void TspSkinGauge::CreateControlSkinImage(TBitmap& image) {
  TspSkinCustomControl::CreateControlSkinImage(image);
  auto* data = binding_.Object<TspDataSkinGaugeControl>();
  if (!data) return;
  // The progress area is given in the skin rect's coordinates and stretches with the control.
  TRect area = data->ProgressArea;
  // A skin without a progress area uses the whole skin rect for it.
  if (area.IsEmpty()) area = Rect(0, 0, SkinRect.Width(), SkinRect.Height());
  // The margins stay fixed and the area takes up the difference in size. With a skin rect 100
  // wide, an area from 5 to 95 and a control of 150, the right edge moves to 145, which leaves 140
  // for the bar.
  area.Right += width() - SkinRect.Width();
  area.Bottom += height() - SkinRect.Height();
  const int span = max_ - min_;
  // The filled width in pixels, computed in 64 bits and rounded down: half of a 140 wide area is
  // 70, so the bar runs from 5 to 75. A range that isn't positive gives no bar.
  const int filled = span > 0 ? static_cast<int>(static_cast<int64_t>(area.Width()) * (value_ - min_) / span) : 0;
  if (filled > 0 && Picture())
    CreateSkinImage(image.Canvas(), Rect(area.Left, area.Top, area.Left + filled, area.Bottom), *Picture(),
                    data->ProgressRect, data->ProgressLTPoint, data->ProgressRBPoint);
  if (ShowProgressText) {
    TCanvas& c = image.Canvas();
    ApplySkinFont(c.Font, *data);
    c.Brush.Style = vcl::TBrushStyle::bsClear;
    // The text crosses the filled part and the empty track: over each it takes the skin's font
    // colour where that reads on what is drawn under the text, else a colour of the skin that does.
    const TspSkinColors& colours = SkinColoursOf(SkinData());
    const QString text = Text();
    const QFontMetrics fm(c.Font.ToQFont());
    const QSize extent(fm.horizontalAdvance(text), fm.height());
    const QRect box(QPoint((width() - extent.width()) / 2, (height() - extent.height()) / 2), extent);
    // The column where the bar ends divides the control in two: with an area starting at 5 and 70
    // filled, the left part is 0..75 and the right part the rest.
    const int split = area.Left + std::max(0, filled);
    const QRect parts[] = {QRect(0, 0, split, height()), QRect(split, 0, std::max(0, width() - split), height())};
    TColor inks[2];
    const QImage& drawn = image.Image();
    // Both colours are found before any text is drawn, because the first piece of text would
    // otherwise count in the mean of the second ground. Only the pixels inside the text's box are
    // averaged.
    for (int i = 0; i < 2; ++i)
      inks[i] = ReadableTextColour(colours, MeanColour(drawn, box.intersected(parts[i])), data->FontColor);
    // Each part through the canvas's own clip: the text's drawing keeps to it, where a clip set
    // on the painter alone would give way to the text's box and let the last ink cover all.
    for (int i = 0; i < 2; ++i) {
      if (parts[i].isEmpty() || !parts[i].intersects(box)) continue;
      // The clip can only be narrowed, so the state is saved and restored around each part.
      // Without that the second part would be cut with the first, and nothing would remain of it.
      const int level = c.SaveDC();
      c.IntersectClipRect(vcl::FromQRect(parts[i]));
      c.Font.Color = inks[i];
      // Both passes draw the complete text in the same full rectangle, so the two colours meet
      // exactly at the split, even in the middle of a letter.
      TRect r = ClientRect();
      c.DrawText(text, r, vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
      c.RestoreDC(level);
    }
  }
}

// ---- Inputs -------------------------------------------------------------------------------------------------
TspSkinEditBase::TspSkinEditBase(QWidget* parent, const QString& skinDataName, QWidget* input)
    : TspSkinCustomControl(parent, skinDataName), input_(input) {
  // The control becomes the Qt parent of the input and so deletes it along with itself. The focus
  // proxy below hands the focus on to the input, which is why the focus is later asked of input_
  // and not of the control.
  input_->setParent(this);
  setFocusProxy(input_);
  resize(121, 21);
}

void TspSkinEditBase::CreateControlDefaultImage(TBitmap& image) {
  TCanvas& c = image.Canvas();
  c.Brush.Color = vcl::FromQColor(palette().color(QPalette::Window));
  c.FillRect(Bounds(0, 0, image.Width(), image.Height()));
}

void TspSkinEditBase::CreateControlSkinImage(TBitmap& image) {
  TRect part = SkinRect;
  if (auto* data = binding_.Object<TspDataSkinEditControl>())
    if (input_->hasFocus() && !data->ActiveSkinRect.IsEmpty()) part = data->ActiveSkinRect;
  CreateSkinImage(image.Canvas(), Bounds(0, 0, image.Width(), image.Height()), *Picture(), part, LTPt, RTPt, LBPt, RBPt);
}

// The skin's client rect, stretched so that its distance to the four edges stays the same. A skin
// rect of 100 x 20 with a client rect of 4,3..96,17 gives a control of 121 x 21 an input at 4,3
// with size 113 x 15. Without a skin the input fills the control.
QRect TspSkinEditBase::InputRect() const {
  if (!Skinned() || ClRect.IsEmpty()) return rect();
  return QRect(ClRect.Left, ClRect.Top, ClRect.Width() + width() - SkinRect.Width(),
               ClRect.Height() + height() - SkinRect.Height());
}

// Brings the input in line with the current skin: frame, palette, font and place. It runs on each
// change of skin data; a plain change of size goes through Resize, which only moves the input.
void TspSkinEditBase::Layout() {
  SetInputFramed(!Skinned());
  // Starts from the application's palette each time, not from the input's present one, so colours
  // set for an earlier skin disappear.
  QPalette p = QApplication::palette(input_);
  if (Skinned()) {
    if (auto* data = binding_.Object<TspDataSkinEditControl>()) {
      p.setColor(QPalette::Text, vcl::ToQColor(data->FontColor));
      p.setColor(QPalette::ButtonText, vcl::ToQColor(data->FontColor));
      // Disabled, the text fades toward the field and still reads on it.
      const QColor off = vcl::ToQColor(DisabledTextColour(data->FontColor, {SkinColoursOf(SkinData()).cWindow}));
      p.setColor(QPalette::Disabled, QPalette::Text, off);
      p.setColor(QPalette::Disabled, QPalette::ButtonText, off);
      QFont f(data->FontName);
      f.setPixelSize(std::max(1, std::abs(data->FontHeight)));
      if (UseSkinFont) input_->setFont(f);
    }
    // The input draws no ground of its own, so the skin picture this control paints beneath it
    // shows through.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Button, Qt::transparent);
  }
  input_->setPalette(p);
  input_->setAutoFillBackground(false);
  input_->setGeometry(InputRect());
}

void TspSkinEditBase::GetSkinData() {
  // The inherited call comes first, because Layout uses the rects and the object it reads.
  TspSkinCustomControl::GetSkinData();
  Layout();
}

void TspSkinEditBase::Resize() {
  input_->setGeometry(InputRect());
  TspSkinCustomControl::Resize();
}

TspSkinEdit::TspSkinEdit(QWidget* parent)
    : TspSkinEditBase(parent, QStringLiteral("edit"), new QLineEdit),
      edit_(static_cast<QLineEdit*>(Input())),
      button_(new TspSkinButton(this)) {
  // The button exists from the start and stays hidden until SetButtonMode shows it, so the other
  // methods can use button_ without a test. It is kept out of the tab order, leaving the text
  // field as the one stop.
  button_->SetCaption(QStringLiteral("..."));
  button_->SetTabStop(false);
  button_->hide();
  button_->OnClick = [this](vcl::TObject*) { ButtonClick(); };
  // textChanged also fires when the program sets the text, so OnChange isn't limited to typing.
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this] {
    if (OnChange) OnChange(this);
  });
  edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(edit_, &QWidget::customContextMenuRequested, edit_, [this](const QPoint& at) {
    QMenu* menu = CreateEditMenu();
    // The menu is built anew for each request, so it deletes itself on closing; otherwise they
    // would pile up as children of the line edit.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(edit_->mapToGlobal(at));
  });
  // Called at the end because Layout reaches edit_ through SetInputFramed, and edit_ isn't set yet
  // while the base constructor runs.
  GetSkinData();
}

QMenu* TspSkinEdit::CreateEditMenu() {
  auto* menu = new QMenu(edit_);
  TspSkinData* data = SkinData();
  const TspResourceStrData english;
  auto add = [&](const char* key, QKeySequence::StandardKey keys, bool enabled, auto run) {
    // The texts come from the container when there is one, else from a default-built string table,
    // so the menu has its entries without a skin too.
    const QString text = data ? data->GetResourceStr(QLatin1String(key)) : english.GetResStr(QLatin1String(key));
    const QString shortcut = QKeySequence(keys).toString(QKeySequence::NativeText);
    // The shortcut is only text after a tab, which QMenu shows in its own column. It isn't set on
    // the action, because the line edit handles these keys itself. A key without a standard
    // sequence shows the entry's text alone.
    QAction* action = menu->addAction(shortcut.isEmpty() ? text : text + '\t' + shortcut);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, edit_, run);
  };
  // The entries of the line edit's own menu, in its order; a read-only edit offers copying and
  // selecting only.
  const bool writable = !edit_->isReadOnly();
  const bool selected = edit_->hasSelectedText();
  if (writable) {
    add("EDIT_UNDO", QKeySequence::Undo, edit_->isUndoAvailable(), [this] { edit_->undo(); });
    add("EDIT_REDO", QKeySequence::Redo, edit_->isRedoAvailable(), [this] { edit_->redo(); });
    menu->addSeparator();
    // Cutting and copying need a selection and normal echo, so the text of a password field can't
    // be taken out through the menu.
    add("EDIT_CUT", QKeySequence::Cut, selected && edit_->echoMode() == QLineEdit::Normal, [this] { edit_->cut(); });
  }
  add("EDIT_COPY", QKeySequence::Copy, selected && edit_->echoMode() == QLineEdit::Normal, [this] { edit_->copy(); });
  if (writable) {
    add("EDIT_PASTE", QKeySequence::Paste, true, [this] { edit_->paste(); });
    add("EDIT_DELETE", QKeySequence::UnknownKey, selected, [this] { edit_->del(); });
  }
  menu->addSeparator();
  add("EDIT_SELECTALL", QKeySequence::SelectAll, !edit_->text().isEmpty(), [this] { edit_->selectAll(); });
  ApplySkinPopupColours(menu, data);
  return menu;
}

void TspSkinEdit::SetInputFramed(bool framed) { edit_->setFrame(framed); }

void TspSkinEdit::SetButtonMode(bool on) {
  if (on == buttonMode_) return;
  buttonMode_ = on;
  button_->setVisible(on);
  // Run directly, because the control's size is unchanged and so no resize would come; it places
  // the button and gives the input its new width.
  Resize();
}

void TspSkinEdit::SetSkinData(TspSkinData* data) {
  TspSkinEditBase::SetSkinData(data);
  button_->SetSkinData(data);
}

// A button as wide as the field is high, at least 16, but never more than half the field. A field
// of 121 x 21 gives min(60, 21) = 21, so the button covers columns 100 to 120. It builds on the
// base's InputRect, because this class's own version asks for ButtonRect in turn.
QRect TspSkinEdit::ButtonRect() const {
  const QRect input = TspSkinEditBase::InputRect();
  const int w = std::min(input.width() / 2, std::max(input.height(), 16));
  return QRect(input.right() + 1 - w, input.top(), w, input.height());
}

QRect TspSkinEdit::InputRect() const {
  QRect r = TspSkinEditBase::InputRect();
  // The input ends one pixel column before the button, at 99 in the example of ButtonRect, so the
  // two neither overlap nor leave a gap.
  if (buttonMode_) r.setRight(ButtonRect().left() - 1);
  return r;
}

void TspSkinEdit::Resize() {
  button_->setGeometry(ButtonRect());
  TspSkinEditBase::Resize();
}

void TspSkinEdit::ButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
}

namespace {
// The combo's input: its list takes the skin's popup colours each time it opens (the combo
// gives the list its own palette whenever that changes).
class SkinComboInput : public QComboBox {
 public:
  std::function<const TspSkinData*()> Skin;
  std::function<void()> DropDown, CloseUp;
  // Where the text goes, in the input's coordinates.
  std::function<QRect()> TextRect;
  // With a skin the skin draws the frame and the button: the input draws only its text. (A
  // style sheet would do it too, but would also reach the drawing of the list's entries.)
  bool TextOnly = false;
  void paintEvent(QPaintEvent* event) override {
    if (!TextOnly) {
      QComboBox::paintEvent(event);
      return;
    }
    QPainter p(this);
    // The small inset keeps the text off the edges; what doesn't fit into the rest is cut with an
    // ellipsis.
    const QRect r = (TextRect ? TextRect().intersected(rect()) : rect()).adjusted(3, 0, -2, 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(currentText(), Qt::ElideRight, r.width()));
  }
  void showPopup() override {
    // The handler runs before the list opens, so a program can fill or change the entries in it
    // and they appear at once.
    if (DropDown) DropDown();
    // The view's parent is the popup window that holds the list, so colouring starts there and
    // takes in the list and whatever else is inside.
    QWidget* container = view()->parentWidget();
    ApplySkinPopupColours(container, Skin ? Skin() : nullptr);
    QComboBox::showPopup();
    // Repeated after opening, so that widgets the opening added or gave a palette of their own
    // have the skin's colours too.
    ApplySkinPopupColours(container, Skin ? Skin() : nullptr);
  }
  void hidePopup() override {
    // Read before the inherited call, since the list is hidden afterwards. hidePopup can also run
    // with the list closed, and CloseUp must not report that.
    const bool open = view()->isVisible();
    QComboBox::hidePopup();
    if (open && CloseUp) CloseUp();
  }
};
}  // namespace

TspSkinComboBox::TspSkinComboBox(QWidget* parent)
    : TspSkinEditBase(parent, QStringLiteral("combobox"), new SkinComboInput), combo_(static_cast<QComboBox*>(Input())) {
  auto* input = static_cast<SkinComboInput*>(combo_);
  // Asks for the container each time the list opens instead of keeping a pointer, so a changed or
  // removed skin is followed without further notice.
  input->Skin = [this] { return binding_.SkinData(); };
  input->DropDown = [this] {
    if (OnDropDown) OnDropDown(this);
  };
  input->CloseUp = [this] {
    if (OnCloseUp) OnCloseUp(this);
  };
  QObject::connect(combo_, qOverload<int>(&QComboBox::currentIndexChanged), combo_, [this] {
    if (OnChange) OnChange(this);
  });
  // TextRect is in this control's coordinates and the input draws in its own, so the rectangle is
  // moved back by the input's position.
  input->TextRect = [this] { return TextRect().translated(-combo_->pos()); };
  GetSkinData();
}

// The button keeps its picture size, 2 pixels from the right edge and centred vertically: 17 x 17
// in a control of 121 x 21 lies at 102,2. Without a skin or a button picture the rect is empty,
// which callers test.
QRect TspSkinComboBox::ButtonRect() const {
  auto* data = Skinned() ? binding_.Object<TspDataSkinComboBox>() : nullptr;
  if (!data || data->ButtonRect.IsEmpty()) return {};
  const TRect b = data->ButtonRect;
  return QRect(width() - b.Width() - 2, (height() - b.Height()) / 2, b.Width(), b.Height());
}

QRect TspSkinComboBox::TextRect() const {
  QRect r = TspSkinEditBase::InputRect();
  const QRect button = ButtonRect();
  // Leaves two free columns before the button: with the button at 102 the text area ends at 99. A
  // skin whose client rect already ends earlier keeps its own limit.
  if (!button.isEmpty()) r.setRight(std::min(r.right(), button.left() - 3));
  return r;
}

void TspSkinComboBox::SetInputFramed(bool framed) {
  combo_->setFrame(framed);
  // With a skin the skin draws the button; the combo keeps only its text and its list.
  static_cast<SkinComboInput*>(combo_)->TextOnly = !framed;
  combo_->update();
}

QRect TspSkinComboBox::InputRect() const {
  if (!Skinned()) return rect();
  // The input reaches over the button the skin draws at its right, so a press on the button
  // is one on the combo box itself (which opens the list); the input draws its text only
  // before the button.
  QRect r = TspSkinEditBase::InputRect();
  const QRect button = ButtonRect();
  if (!button.isEmpty()) r = r.united(button);
  return r;
}

void TspSkinComboBox::CreateControlSkinImage(TBitmap& image) {
  TspSkinEditBase::CreateControlSkinImage(image);
  if (auto* data = binding_.Object<TspDataSkinComboBox>())
    DrawPicturePart(image.Canvas(), vcl::FromQRect(ButtonRect()), Picture(), data->ButtonRect);
}

TspSkinSpinEdit::TspSkinSpinEdit(QWidget* parent)
    : TspSkinEditBase(parent, QStringLiteral("spinedit"), new QSpinBox), spin_(static_cast<QSpinBox*>(Input())) {
  QObject::connect(spin_, qOverload<int>(&QSpinBox::valueChanged), spin_, [this] {
    if (OnChange) OnChange(this);
  });
  GetSkinData();
}

void TspSkinSpinEdit::SetInputFramed(bool framed) {
  spin_->setFrame(framed);
  // With a skin the spin box hides its arrows, because this control paints them and handles the
  // presses in MouseDown.
  spin_->setButtonSymbols(framed ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
}

// The two buttons share the right side, one in each half of the height. With a button width of 15
// in a control of 121 x 21, up lies at 104,2 and down at 104,10, each 8 high. Without an object
// the width is zero, so neither can be hit.
QRect TspSkinSpinEdit::UpRect() const {
  auto* data = binding_.Object<TspDataSkinSpinEditControl>();
  const int w = data ? data->UpButtonRect.Width() : 0;
  return QRect(width() - w - 2, 2, w, height() / 2 - 2);
}

QRect TspSkinSpinEdit::DownRect() const {
  const QRect up = UpRect();
  return QRect(up.left(), height() / 2, up.width(), height() / 2 - 2);
}

QRect TspSkinSpinEdit::InputRect() const {
  if (!Skinned()) return rect();
  // Narrowed by the width of the buttons, so that presses there reach this control instead of the
  // spin box.
  return TspSkinEditBase::InputRect().adjusted(0, 0, -UpRect().width(), 0);
}

void TspSkinSpinEdit::CreateControlSkinImage(TBitmap& image) {
  TspSkinEditBase::CreateControlSkinImage(image);
  if (auto* data = binding_.Object<TspDataSkinSpinEditControl>()) {
    DrawPicturePart(image.Canvas(), vcl::FromQRect(UpRect()), Picture(), data->UpButtonRect);
    DrawPicturePart(image.Canvas(), vcl::FromQRect(DownRect()), Picture(), data->DownButtonRect);
  }
}

void TspSkinSpinEdit::MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (Skinned() && b == vcl::TMouseButton::mbLeft) {
    // The steps go through the spin box, so its range and step size apply, and OnChange follows
    // from its valueChanged signal if the value really changes.
    if (UpRect().contains(x, y)) spin_->stepUp();
    else if (DownRect().contains(x, y)) spin_->stepDown();
  }
  TspSkinEditBase::MouseDown(b, s, x, y);
}

// ---- Check box pictures ---------------------------------------------------------------------------------------
vcl::TRect CheckBoxPart(const TspDataSkinCheckRadioControl& d, TCheckBoxState state, bool hot, bool enabled) {
  auto pick = [&](const vcl::TRect& plain, const vcl::TRect& active, const vcl::TRect& disabled) {
    if (!enabled) return disabled.IsEmpty() ? plain : disabled;
    return hot && !active.IsEmpty() ? active : plain;
  };
  switch (state) {
    case TCheckBoxState::cbChecked:
      return pick(d.CheckImageRect, d.ActiveCheckImageRect, d.UnEnabledCheckImageRect);
    case TCheckBoxState::cbUnchecked:
      return pick(d.UnCheckImageRect, d.ActiveUnCheckImageRect, d.UnEnabledUnCheckImageRect);
    case TCheckBoxState::cbGrayed:
      // A skin without a grayed picture shows the checked one instead, with its hover and disabled
      // forms. The second call can't recurse further, as the checked case returns directly.
      if (d.GrayedCheckImageRect.IsEmpty()) return CheckBoxPart(d, TCheckBoxState::cbChecked, hot, enabled);
      return pick(d.GrayedCheckImageRect, d.ActiveGrayedCheckImageRect, d.UnEnabledGrayedCheckImageRect);
  }
  return d.CheckImageRect;
}

// ---- Scroll bar and menu bar -----------------------------------------------------------------------------------
TspSkinScrollBar::TspSkinScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent), binding_(orientation == Qt::Vertical ? QStringLiteral("vscrollbar") : QStringLiteral("hscrollbar")) {
  binding_.Changed = [this] { update(); };
  QObject::connect(this, &QScrollBar::valueChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

TspSkinScrollBar::~TspSkinScrollBar() = default;

// Draws the bar completely from the skin, or leaves it to Qt when there is no object, no picture
// or an empty skin rect. The behaviour stays QScrollBar's in both cases; only the look is
// replaced.
void TspSkinScrollBar::paintEvent(QPaintEvent* event) {
  auto* data = binding_.Object<TspDataSkinScrollBarControl>();
  TBitmap image(width(), height());
  const QImage* picture = SkinnedBackground(data, binding_, image);
  if (!picture) {
    QScrollBar::paintEvent(event);
    return;
  }
  TCanvas& c = image.Canvas();
  QStyleOptionSlider o;
  initStyleOption(&o);
  // The places of the buttons and the thumb are asked of the style, which Qt also uses to decide
  // what a press hits, so the pictures lie where the bar responds.
  const QRect up = style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSubLine, this);
  const QRect down = style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarAddLine, this);
  const QRect thumb = style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, this);
  DrawPicturePart(c, vcl::FromQRect(up), picture, data->UpButtonRect);
  DrawPicturePart(c, vcl::FromQRect(down), picture, data->DownButtonRect);
  const bool active = o.activeSubControls & QStyle::SC_ScrollBarSlider;
  const TRect thumbPart = active && !data->ActiveThumbRect.IsEmpty() ? data->ActiveThumbRect : data->ThumbRect;
  // The thumb's length varies with the range and page size, so it is stretched in nine parts to
  // keep its ends intact, while the buttons are stretched as a whole.
  CreateSkinImage(c, vcl::FromQRect(thumb), *picture, thumbPart, data->ThumbLTPoint, data->ThumbRBPoint);
  QPainter p(this);
  p.drawImage(0, 0, image.Image());
}

TspSkinMainMenuBar::TspSkinMainMenuBar(QWidget* parent) : QMenuBar(parent), binding_(QStringLiteral("mainmenubar")) {
  binding_.Changed = [this] { update(); };
}

bool TspSkinMainMenuBar::event(QEvent* event) {
  if (event->type() == QEvent::ActionAdded) {
    // The cast is valid because ActionAdded events are QActionEvents. The menu has to be attached
    // to its action before the action is added, since it is looked for only here.
    QMenu* menu = static_cast<QActionEvent*>(event)->action()->menu();
    // The property marks a menu as connected, so adding it a second time doesn't make it recolour
    // itself twice at each opening.
    if (menu && !menu->property("skinPopupColours").toBool()) {
      // Each menu (and its submenus) takes the skin's popup colours as it opens.
      menu->setProperty("skinPopupColours", true);
      QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { ApplySkinPopupColours(menu, binding_.SkinData()); });
    }
  }
  return QMenuBar::event(event);
}

// Composes background and items in an image and draws it once at the end; without a usable skin Qt
// paints the bar. Item positions come from QMenuBar's own layout, so the mouse and the drawing
// agree.
void TspSkinMainMenuBar::paintEvent(QPaintEvent* event) {
  auto* data = binding_.Object<TspDataSkinMainMenuBar>();
  TBitmap image(width(), height());
  const QImage* picture = SkinnedBackground(data, binding_, image);
  if (!picture) {
    QMenuBar::paintEvent(event);
    return;
  }
  TCanvas& c = image.Canvas();
  // data needs no test here, because SkinnedBackground gives a picture only when data is set.
  ApplySkinFont(c.Font, *data);
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  for (QAction* a : actions()) {
    const QRect g = actionGeometry(a);
    // Actions that aren't laid out, such as hidden ones, have an empty rectangle and are skipped.
    if (g.isEmpty()) continue;
    const bool active = activeAction() == a;
    if (active) {
      CreateSkinImage(c, vcl::FromQRect(g), *picture, data->ActiveItemRect, data->ItemLTPoint, data->ItemRBPoint);
    }
    // Set for every item, since the canvas font keeps the active item's colour and would pass it
    // on to those that follow.
    c.Font.Color = active ? data->ActiveFontColor : data->FontColor;
    TRect r = vcl::FromQRect(g);
    c.DrawText(a->text(), r, vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
  }
  QPainter p(this);
  p.drawImage(0, 0, image.Image());
}

}  // namespace skin
