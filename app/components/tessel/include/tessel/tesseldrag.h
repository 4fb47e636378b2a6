#pragma once
// Drag and drop of items between containers on Qt's drag and drop: the drag object that records
// whether the target under the cursor takes the drop, and the translucent window that shows the
// dragged items beside the cursor.
#include <QImage>
#include <QWidget>

class TesselContainer;

enum TesselDragState : unsigned char { dsDragEnter = 0, dsDragLeave = 1, dsDragMove = 2 };
enum TesselDragWindowPositionKind : unsigned char { dwpkCenter = 0, dwpkCustom = 1 };

class TesselDragControlObject {
 public:
  explicit TesselDragControlObject(TesselContainer* source);
  ~TesselDragControlObject();
  TesselDragControlObject(const TesselDragControlObject&) = delete;
  TesselDragControlObject& operator=(const TesselDragControlObject&) = delete;

  // The drag in progress in this process; none between drags.
  static TesselDragControlObject* Current();
  // The mime type of a drag of items from a container.
  static const char* MimeType() { return "application/x-tessel-items"; }

  TesselContainer* Source;
  // The last answer of the drop target under the cursor.
  bool Accepted = false;
};

// A frameless, translucent window that never takes the focus or the mouse; it shows a picture
// with per-pixel alpha under one constant alpha.
class TesselDragWindow : public QWidget {
 public:
  TesselDragWindow();
  void SetPicture(const QImage& picture, int constantAlpha);
  const QImage& Picture() const { return picture_; }
  int ConstantAlpha() const { return alpha_; }
  int Updates() const { return updates_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  int alpha_ = 255;
  int updates_ = 0;
};
