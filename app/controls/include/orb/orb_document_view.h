#pragma once
// TOrbDocumentView: an RTF document shown as plain text scrolling slowly upwards over a
// background picture. The text is drawn once, by RFTParser, into an off-screen bitmap as tall
// as the text; a 25 ms timer moves a fractional position through it and lays the visible slice
// over the background with the text's white as the transparent colour. Text that has scrolled
// out at the top comes back from below. The user drags the text with the mouse (which also
// sets the direction) and steps the speed with the wheel.
#include <QString>

#include "orb/rtf_parser.h"
#include "vcl/controls.h"
#include "vcl/forms.h"

namespace orb {

class TOrbDocumentView : public vcl::TCustomControl {
 public:
  explicit TOrbDocumentView(QWidget* parent = nullptr);
  // The largest page the document is rendered into, in pixels (64 MB of 32-bit pixels): a
  // taller text is cut at the row this allows for the view's width.
  static constexpr int64_t kMaxPagePixels = int64_t{1} << 24;
  ~TOrbDocumentView() override;

  const vcl::TPicture& PictureBack() const { return picture_; }
  void SetPictureBack(const QImage& picture);
  bool PictureStretch() const { return stretch_; }  // true
  void SetPictureStretch(bool on);
  QString FileName = QStringLiteral("License Agreement.rtf");
  int MaxStep() const { return maxStep_; }  // 30
  // Values below 1 are ignored.
  void SetMaxStep(int v);
  // Pixels per second; positive moves the text up.
  int ScrollSpeed = 5;
  bool ControlScrollSpeedOnClick = false;
  bool ControlScrollSpeedOnExecute = false;
  // The character set of Font: the code page of the document's bytes above 127.
  uint8_t FontCharset = DEFAULT_CHARSET;

  // Renders the document and starts scrolling, unless it scrolls already.
  void Execute();
  // Toggles scrolling; the position stays.
  void Pause();
  void Stop();
  // Stops and forgets the rendered document: the view shows its background alone.
  void Clear();
  bool Scrolling() const { return timer_.Enabled(); }
  // One speed step by the delta's sign while scrolling.
  void UpdateScrollSpeedOnMouseWheel(int delta);
  void UpdateScrollSpeed(double step);
  void LoadDocument();
  // Lays the slice at the position over the background and shows it.
  void Show();
  // One timer tick (the timer calls it every 25 ms while scrolling).
  void Tick();

  // The document row shown at the top; negative puts the document's top below the view's top.
  double Position() const { return position_; }
  void SetPosition(double p) { position_ = p; }
  // The rendered document (empty before the first render and when the file drew nothing),
  // and the last render's reader result (rtfOK or a failure code).
  const vcl::TBitmap& Document() const { return document_; }
  int LastResult() const { return lastResult_; }
  const vcl::TBitmap& Composed() const { return composed_; }
  int TimerInterval() const { return timer_.Interval(); }

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;

 private:
  void PaintBackground(vcl::TCanvas& c, int width, int height) const;

  vcl::TPicture picture_;
  bool stretch_ = true;
  int maxStep_ = 30;
  vcl::TTimer timer_;
  vcl::TBitmap document_, background_, composed_;
  bool composedValid_ = false;
  vcl::TCursor savedCursor_ = vcl::crDefault;
  bool dragging_ = false;
  bool zeroLatch_ = false;
  int anchor_ = 0;
  double position_ = 0;
  int lastResult_ = rtfOK;
};

}  // namespace orb
