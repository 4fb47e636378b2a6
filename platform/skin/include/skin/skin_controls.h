#pragma once
// The skinned side of the skin pack: the nine-part picture stretch, the binding of a control to
// its skin object, the skinned control and component bases, the skinned form and the skinned
// controls the program's forms use.
//
// Every skinned control draws from its skin object (found by SkinDataName in its SkinData
// container, used only when of the class the control expects) and, without one, looks like a
// plain Qt widget of its kind (drawn with the application's style).
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>

#include "skin/skin_data.h"
#include "vcl/controls.h"
#include "vcl/forms.h"

namespace skin {

using vcl::TCanvas;
using vcl::TColor;

// ---- Nine-part stretch ---------------------------------------------------------------------------------
// Draws part r of the picture into dest: the corners (up to lt, from rt, lb and rb; points
// relative to r) are kept at their size, the sides and the centre stretched to fill dest. Every
// part is blended over what dest holds, so the picture's transparent pixels leave it as it was
// (and the picture parts drawn here compose: a button's picture over an edit's). The rectangle is
// clipped to the picture and the points to the rectangle, so a skin never makes the routine read
// outside the picture. False (nothing drawn) when nothing of r lies in the picture.
bool CreateSkinImage(TCanvas& canvas, const vcl::TRect& dest, const QImage& picture, vcl::TRect r, TPoint lt,
                     TPoint rt, TPoint lb, TPoint rb);
// The same with the corners given by two points: up to lt and from rb.
bool CreateSkinImage(TCanvas& canvas, const vcl::TRect& dest, const QImage& picture, vcl::TRect r, TPoint lt, TPoint rb);
// The object's picture part, through its corner points.
bool DrawSkinObject(TCanvas& canvas, const vcl::TRect& dest, const QImage* picture, const TspDataSkinCustomControl& data,
                    const vcl::TRect& part);
// A plain part of a picture stretched over dest (clipped to the picture, blended like the
// above); false when empty.
bool DrawPicturePart(TCanvas& canvas, const vcl::TRect& dest, const QImage* picture, const vcl::TRect& part);

// The picture part of a check box skin for a box state: checked, unchecked or grayed, in its
// hot or disabled variant (disabled before hot); a variant the skin leaves empty falls back to
// the plain part of the state, and an empty grayed part to the checked one.
enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
vcl::TRect CheckBoxPart(const TspDataSkinCheckRadioControl& data, TCheckBoxState state, bool hot, bool enabled);
// ---- Popups ----------------------------------------------------------------------------------------------
// The palette of a popup (a combo box's list, a menu) under the container's skin: the skin's
// window colours for its background and text, its highlight colours for the current entry, so
// the entry reads as well as the skin's own; the application's palette without a skin.
QPalette SkinPopupPalette(const TspSkinData* data);
// Gives the popup, and the menus and lists inside it, that palette.
void ApplySkinPopupColours(QWidget* popup, const TspSkinData* data);

// ---- Binding to a skin object --------------------------------------------------------------------------
// Holds a control's container and name, follows the container's notices and answers the
// current skin object.
class TspSkinBinding : public TspSkinClient {
 public:
  explicit TspSkinBinding(QString skinDataName) : skinDataName_(std::move(skinDataName)) {}
  ~TspSkinBinding() override;
  TspSkinData* SkinData() const { return skinData_; }
  void SetSkinData(TspSkinData* data);
  const QString& SkinDataName() const { return skinDataName_; }
  void SetSkinDataName(const QString& name);
  // The container's object of the name when it is a C, else none (also without a container,
  // with an empty one and during a load).
  template <class C>
  C* Object() const {
    return skinData_ ? skinData_->Find<C>(skinDataName_) : nullptr;
  }
  const QImage* Picture(int index) const { return skinData_ ? skinData_->Picture(index) : nullptr; }
  // Called after every change of container, name or skin.
  std::function<void()> Changed;

  void ChangeSkinData() override;
  void SkinDataDestroyed() override;

 private:
  TspSkinData* skinData_ = nullptr;
  QString skinDataName_;
};

// ---- Skinned control bases -------------------------------------------------------------------------------
class TspSkinControl : public vcl::TCustomControl {
 public:
  explicit TspSkinControl(QWidget* parent, const QString& skinDataName);
  TspSkinData* SkinData() const { return binding_.SkinData(); }
  virtual void SetSkinData(TspSkinData* data) { binding_.SetSkinData(data); }
  QString SkinDataName() const { return binding_.SkinDataName(); }
  void SetSkinDataName(const QString& name) { binding_.SetSkinDataName(name); }
  // The bound object's index in the control list, -1 without one.
  int SkinIndex() const { return index_; }

 protected:
  // Looks the object up again (the platform's binding step).
  virtual void GetSkinData();
  // After every change of skin: binding, CalcSize, repaint.
  virtual void ChangeSkinData();
  // The size rule; the base keeps the size.
  virtual void CalcSize(int& width, int& height) { (void)width; (void)height; }
  TspSkinBinding binding_;
  int index_ = -1;
};

// A control drawn into an off-screen bitmap: from its skin picture when it has a skin object of
// the custom-control kind, else its default look. Where its skin picture has transparent pixels
// (the corners outside a rounded face), what lies behind the control (its parent's background)
// shows through.
class TspSkinCustomControl : public TspSkinControl {
 public:
  explicit TspSkinCustomControl(QWidget* parent, const QString& skinDataName = QString());
  bool DrawDefault = true;
  bool AlphaBlend = false;
  int AlphaBlendValue = 200;
  bool UseSkinFont = true;
  vcl::TFont DefaultFont;

  // The bound object's picture geometry (empty without one).
  const QImage* Picture() const { return picture_; }
  vcl::TRect SkinRect, ClRect;
  TPoint LTPt, RTPt, LBPt, RBPt;
  TspDataSkinCustomControl* SkinObject() const { return object_; }

 protected:
  void GetSkinData() override;
  void Paint() override;
  virtual void CreateControlDefaultImage(vcl::TBitmap& image);
  // The base draws the object's skin rect through its corner points over the whole control.
  virtual void CreateControlSkinImage(vcl::TBitmap& image);
  // Whether the control draws from its skin now: it has an object with a picture and a part of
  // it to draw (the base: a skin rect).
  virtual bool Skinned() const { return object_ && picture_ && !SkinRect.IsEmpty(); }
  // A QStyle option of the control's state, for the default look.
  void InitStyleOption(QStyleOption& option) const;
  // Whether the parent is painted below the control: it is transparent, or its skin picture has
  // pixels that are not opaque, or it is blended onto what lies below.
  bool SeeThrough() const;
  // Draws the control into its off-screen bitmap, which starts clear, and puts that on the
  // control over what lies behind it, so the picture's transparent and half-transparent pixels
  // show the parent through them; with blend (and a skin) the whole at AlphaBlendValue. Paint
  // does this with AlphaBlend.
  void PaintImage(bool blend);

 private:
  void UpdateOpaque();
  TspDataSkinCustomControl* object_ = nullptr;
  const QImage* picture_ = nullptr;
  vcl::TBitmap image_;
};

// A component without a window that follows a container (VCL's non-visual skinned component).
class TspSkinComponent : public QObject, public TspSkinClient {
 public:
  explicit TspSkinComponent(QObject* owner = nullptr);
  ~TspSkinComponent() override;
  TspSkinData* SkinData() const { return skinData_; }
  virtual void SetSkinData(TspSkinData* data);
  void BeforeChangeSkinData() override {}
  void ChangeSkinData() override {}
  void SkinDataDestroyed() override { skinData_ = nullptr; ChangeSkinData(); }

 private:
  TspSkinData* skinData_ = nullptr;
};

// ---- Skinned form ---------------------------------------------------------------------------------------
// Skins a form: its colours follow the skin's SKINCOLORS (so plain Qt children match) and its
// client area is drawn from the skin object "form" (a panel) when the skin has one.
class TspDynamicSkinForm : public TspSkinComponent {
 public:
  explicit TspDynamicSkinForm(vcl::TForm* form);
  vcl::TForm* Form() const { return form_; }
  QString SkinDataName = QStringLiteral("form");
  vcl::TWindowState WindowState() const { return form_->WindowState(); }
  void SetSkinData(TspSkinData* data) override;
  void ChangeSkinData() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  vcl::TForm* form_;
  QPalette plain_;
};

// ---- Skinned controls ------------------------------------------------------------------------------------
class TspSkinButton : public TspSkinCustomControl {
 public:
  explicit TspSkinButton(QWidget* parent = nullptr);
  vcl::TModalResult ModalResult = vcl::mrNone;
  vcl::TImageList* Images = nullptr;
  int ImageIndex = -1;
  bool Down() const { return down_; }
  // The width that shows the caption (and the glyph) whole, in the font the caption is drawn in,
  // with a margin either side.
  int NeededWidth() const;

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override;
  void Click() override;
  void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyDown(vcl::Word& key, vcl::TShiftState s) override;

 private:
  void DrawGlyphAndCaption(TCanvas& c, TColor textColor);
  bool down_ = false, hover_ = false;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TspSkinStdLabel : public TspSkinCustomControl {
 public:
  explicit TspSkinStdLabel(QWidget* parent = nullptr);
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool WordWrap = false;
  // The font the caption is drawn in now: the skin object's, else the label's own.
  QFont PaintFont() const;

 protected:
  void Paint() override;
};

enum class TBevelStyle { bvNone, bvFrame, bvLowered, bvRaised };

class TspSkinPanel : public TspSkinCustomControl {
 public:
  explicit TspSkinPanel(QWidget* parent = nullptr, const QString& skinDataName = QStringLiteral("panel"));
  TBevelStyle BorderStyle = TBevelStyle::bvFrame;

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override;
};

// A frame: a panel without a border whose children take the frame's container.
class TspSkinFrame : public TspSkinPanel {
 public:
  explicit TspSkinFrame(QWidget* parent = nullptr);
  // Gives the container to every skinned control inside the frame.
  void SetSkinData(TspSkinData* data) override;
};

class TspSkinCheckRadioBox : public TspSkinCustomControl {
 public:
  explicit TspSkinCheckRadioBox(QWidget* parent = nullptr);
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  // A radio box unchecks its checked siblings of the same GroupIndex.
  bool Radio() const { return radio_; }
  void SetRadio(bool on);
  int GroupIndex = 0;
  vcl::TNotifyEvent OnChange;
  // The width the box and its whole caption take as the control draws them now.
  int NeededWidth() const;
  // The caption's colour under a skin where the box stands on a ground of its own rather than
  // on the skin's face; clNone takes the skin's font colours.
  vcl::TColor CaptionColor = vcl::clNone;

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override;
  void Click() override;
  void MouseEnter() override { hover_ = true; Invalidate(); }
  void MouseLeave() override { hover_ = false; Invalidate(); }
  void KeyPress(char16_t& key) override;
  // A check box draws its box pictures; it needs no skin rect.
  bool Skinned() const override;

 private:
  bool checked_ = false, radio_ = false, hover_ = false;
};

class TspSkinGauge : public TspSkinCustomControl {
 public:
  explicit TspSkinGauge(QWidget* parent = nullptr);
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Value() const { return value_; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  void SetValue(int v);
  bool ShowProgressText = false;
  QString ProgressText;

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override;

 private:
  QString Text() const;
  int min_ = 0, max_ = 100, value_ = 0;
};

// A Qt input inside a skinned frame: with a skin the frame comes from the skin and the input
// sits frameless in the skin's client rect; without one the input is the plain Qt widget.
class TspSkinEditBase : public TspSkinCustomControl {
 public:
  TspSkinEditBase(QWidget* parent, const QString& skinDataName, QWidget* input);
  QWidget* Input() const { return input_; }

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override;
  void GetSkinData() override;
  void Resize() override;
  // The input's place: the skin's client rect stretched with the control, else the whole.
  virtual QRect InputRect() const;
  virtual void SetInputFramed(bool framed) = 0;

 private:
  void Layout();
  QWidget* input_;
};

// A skinned line edit; its edit menu shows the container's resource texts in the skin's popup
// colours. With ButtonMode the edit shows a skinned button ("...") at its right end, taking that
// much of the input's room; releasing it there runs ButtonClick, which fires OnButtonClick.
class TspSkinEdit : public TspSkinEditBase {
 public:
  explicit TspSkinEdit(QWidget* parent = nullptr);
  // The edit menu as a right click opens it (the caller owns it).
  QMenu* CreateEditMenu();
  QLineEdit* LineEdit() const { return edit_; }
  QString Text() const { return edit_->text(); }
  void SetText(const QString& text) { edit_->setText(text); }
  bool ReadOnly() const { return edit_->isReadOnly(); }
  void SetReadOnly(bool on) { edit_->setReadOnly(on); }
  vcl::TNotifyEvent OnChange;

  bool ButtonMode() const { return buttonMode_; }
  void SetButtonMode(bool on);
  TspSkinButton* Button() const { return button_; }
  vcl::TNotifyEvent OnButtonClick;
  // The button follows the edit's container.
  void SetSkinData(TspSkinData* data) override;

 protected:
  void SetInputFramed(bool framed) override;
  QRect InputRect() const override;
  void Resize() override;
  // The button's release; fires OnButtonClick.
  virtual void ButtonClick();

 private:
  QRect ButtonRect() const;
  QLineEdit* edit_;
  TspSkinButton* button_;
  bool buttonMode_ = false;
};

// A skinned combo box; its list opens in the skin's popup colours. With a skin the skin draws
// the drop-down button; a press on it opens and closes the list as a press on the text does
// (by mouse and by Alt+Down or F4).
class TspSkinComboBox : public TspSkinEditBase {
 public:
  explicit TspSkinComboBox(QWidget* parent = nullptr);
  QComboBox* Combo() const { return combo_; }
  void AddItem(const QString& text) { combo_->addItem(text); }
  void ClearItems() { combo_->clear(); }
  int Count() const { return combo_->count(); }
  int ItemIndex() const { return combo_->currentIndex(); }
  void SetItemIndex(int i) { combo_->setCurrentIndex(i); }
  QString Text() const { return combo_->currentText(); }
  vcl::TNotifyEvent OnChange;
  // Just before the list opens and just after it closes.
  vcl::TNotifyEvent OnDropDown, OnCloseUp;
  // Where the skin draws the drop-down button (empty without a skin) and where the text
  // goes, in the control's coordinates.
  QRect ButtonRect() const;
  QRect TextRect() const;

 protected:
  void CreateControlSkinImage(vcl::TBitmap& image) override;
  void SetInputFramed(bool framed) override;
  QRect InputRect() const override;

 private:
  QComboBox* combo_;
};

class TspSkinSpinEdit : public TspSkinEditBase {
 public:
  explicit TspSkinSpinEdit(QWidget* parent = nullptr);
  QSpinBox* Spin() const { return spin_; }
  int Value() const { return spin_->value(); }
  void SetValue(int v) { spin_->setValue(v); }
  void SetMinValue(int v) { spin_->setMinimum(v); }
  void SetMaxValue(int v) { spin_->setMaximum(v); }
  void SetIncrement(int v) { spin_->setSingleStep(v); }
  vcl::TNotifyEvent OnChange;

 protected:
  void CreateControlSkinImage(vcl::TBitmap& image) override;
  void SetInputFramed(bool framed) override;
  QRect InputRect() const override;
  void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;

 private:
  QRect UpRect() const;
  QRect DownRect() const;
  QSpinBox* spin_;
};

// Qt's scroll bar and menu bar, painted from the skin when there is a skin object.
class TspSkinScrollBar : public QScrollBar {
 public:
  explicit TspSkinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
  ~TspSkinScrollBar() override;
  TspSkinBinding& Binding() { return binding_; }
  void SetSkinData(TspSkinData* data) { binding_.SetSkinData(data); }
  int Position() const { return value(); }
  void SetPosition(int v) { setValue(v); }
  vcl::TNotifyEvent OnChange;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TspSkinBinding binding_;
};

// Its menus open in the skin's popup colours.
class TspSkinMainMenuBar : public QMenuBar {
 public:
  explicit TspSkinMainMenuBar(QWidget* parent = nullptr);
  TspSkinBinding& Binding() { return binding_; }
  void SetSkinData(TspSkinData* data) { binding_.SetSkinData(data); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  TspSkinBinding binding_;
};

}  // namespace skin
