#pragma once
// TOrbFormShadow: a soft, per-pixel-alpha drop shadow around the form that owns it. The shadow
// is a second window (translucent, frameless, never activated, transparent to the mouse) that
// sits behind the form and reaches a fixed number of pixels beyond it on each side, showing a
// premultiplied picture made from the skin: the object named SkinDataName, when it is a
// TOrbFormShadowSkinData, names the opacity mask (its picture and skin rect), the colour
// picture, the stretch points and the four margins.
//
// One event filter shared by every shadow stands in for the window hooks: it follows each
// attached form's moves, size changes, showing, hiding, activation and window state, and finds
// the shadow of a window through the window's property "PROP_SHADOW_PTR". Without pixel data,
// and while the form is hidden, minimised or maximised, the shadow window stays hidden.
#include <cstdint>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QRect>

#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"
#include "vcl/forms.h"

namespace orb {

class TOrbFormShadow : public skin::TspSkinComponent {
 public:
  // What UpdateShadow does: follow a size change (0), a move (1), a change of z-order (2) or
  // of activation (3) (both coalesced into one repaint through a 5 ms timer), repaint (4).
  enum UpdateAction : int { uaSize = 0, uaMove = 1, uaZOrder = 2, uaActivate = 3, uaRepaint = 4 };

  // The owner is the form that gets the shadow.
  explicit TOrbFormShadow(QWidget* owner);
  ~TOrbFormShadow() override;

  QString SkinDataName() const { return skinDataName_; }  // "FormShadow"
  void SetSkinDataName(const QString& name);
  bool Enabled() const { return enabled_; }  // true
  virtual void SetEnabled(bool on);
  bool HideOpaquePixels() const { return hideOpaque_; }  // true
  void SetHideOpaquePixels(bool on);
  int Alpha() const { return alpha_; }  // 255; values are kept to 0 .. 255
  virtual void SetAlpha(int alpha);

  // The owner when it is a form (a top-level window), else none.
  QWidget* GetTargetForm() const;
  bool Initialize();
  void Deinitialize();
  void HandleForm();
  void UnhandleForm();
  void UpdateShadow(int action);
  // The premultiplied pixels (bytes B, G, R, A) from the mask and colour pictures.
  void UpdateShadowData();
  // The shadow of a window of the size, stretched from the pixels; a null image when the size
  // is empty or there are no pixels.
  QImage RenderShadow(int width, int height) const;
  // Pictures of the caller's (copied) in place of the skin's, when both are given and of one
  // size; otherwise back to the skin's.
  void SetShadowParam(const QImage* colour, const QImage* mask, vcl::TPoint leftTop, vcl::TPoint rightBottom,
                      int left, int top, int right, int bottom);

  void ChangeSkinData() override;

  // State, for the program's tests.
  bool Initialized() const { return initialized_; }
  bool Attached() const { return attached_; }
  QWidget* ShadowWindow() const { return shadow_; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  int PictureWidth() const { return pw_; }
  int PictureHeight() const { return ph_; }
  QRect Extents() const { return QRect(QPoint(left_, top_), QPoint(right_, bottom_)); }
  // The farthest the shadow reaches beyond (or, negative, inside) each edge of the form: the
  // skin's and the caller's extents are kept within it, so that the window's size stays an int.
  static constexpr int kMaxSpacing = 1024;
  static int Spacing(int v) { return v < -kMaxSpacing ? -kMaxSpacing : v > kMaxSpacing ? kMaxSpacing : v; }
  // Whether the shared event filter exists, and for how many initialised shadows.
  static bool HooksInstalled();
  static int InstanceCount();
  // The property name that ties a window to its shadow.
  static constexpr const char* kPropertyName = "PROP_SHADOW_PTR";

  // Called by the shared filter for every event of the form or the shadow window.
  void ProcessFormEvent(QObject* watched, QEvent* event);

 private:
  void InitializeResources();
  void OnUpdateTimer();

  bool initialized_ = false;
  bool enabled_ = true;
  bool attached_ = false;
  bool custom_ = false;
  bool hideOpaque_ = true;
  int pw_ = 0, ph_ = 0;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  int cx_ = 0, cy_ = 0, zr_ = 0, zb_ = 0;
  int skinIndex_ = -1;
  QString skinDataName_ = QStringLiteral("FormShadow");
  QPointer<QObject> skinForm_;
  QWidget* shadow_ = nullptr;
  int alpha_ = 255;
  std::vector<uint32_t> pixels_;
  QImage colour_, mask_;
  vcl::TTimer timer_;
  vcl::TTimer watch_;     // while the shadow shows: a look at its place in the window stack
};

}  // namespace orb
