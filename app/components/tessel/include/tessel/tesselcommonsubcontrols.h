#pragma once
// The framework's ready-made sub-control: a skinned push button inside an item or a group header,
// with a caption, an icon from the skin or from a picture, hover, pressed and disabled looks, and
// click detection reported to the owner.
#include <memory>

#include <QSize>
#include <QString>

#include "tessel/tesselgraphiccontainer.h"
#include "tessel/tesselitemview.h"
#include "tessel/tesselskinutils.h"
#include "tessel/tesselsubcontrols.h"

class TesselScButton : public TesselSubControl {
 public:
  enum TAlignment : unsigned char { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
  static const QString DefaultSkinPrefix;  // "DefaultButton"

  TesselScButton();
  ~TesselScButton() override;

  void Draw(TesselDrawDescriptor* d) override;
  void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseMove(vcl::TShiftState s, int x, int y) override;
  // Reports the release, then a click when the press was on this item's button and the mouse is
  // still over it.
  void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseEnter(int x, int y) override;
  void MouseLeave() override;
  void UpdateSkinData() override;
  // The face into the draw rect; content gets the rect left inside its margins.
  virtual void DrawBackground(TesselDrawDescriptor* d, TesselStateFlags state, vcl::TRect& content);
  // Icon and caption laid out by Alignment in the draw rect.
  virtual void DrawContent(TesselDrawDescriptor* d, TesselStateFlags state);

  // The button takes a reference of its own and lets the one held before go; nothing repaints.
  void SetGraphicContainer(TesselGraphicContainer* container);
  TesselGraphicContainer* GraphicContainer() const { return graphic_; }
  // The state the button draws in at a rect: disabled, or hovered and perhaps pressed.
  TesselStateFlags StateAt(const vcl::TRect& r) const;
  // "SubControls.Common.<prefix>.<state>Solid" and "SubControls.Icons.<icon>.<state>Solid".
  QString FaceRectName(TesselStateFlags state) const;
  QString IconRectName(TesselStateFlags state) const;
  // The icon's size in a state; empty when there is no icon or the skin lacks it.
  QSize IconSize(TesselStateFlags state);
  TesselSkinPainter* BackgroundPainter() { return &background_; }
  TesselSkinPainter* IconPainter() { return &icon_; }

  bool Enabled = true;
  QString Caption;
  int Spacing = 3;
  TAlignment Alignment = taCenter;
  QString IconName;

 private:
  // False when the owner's handler freed the button.
  bool Report(unsigned char kind, vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  TesselGraphicContainer* graphic_ = nullptr;
  TesselSkinPainter background_;
  TesselSkinPainter icon_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // expires with the button
};
