#pragma once
// The skin pack's hint window: a small window of its own in the tool tips' colours and font,
// shown exactly in the rectangle it is given (Qt's tool tip would add an offset of its own),
// letting the mouse through to what lies under it, and gone at once when released (a tool
// tip fades out after it is hidden).
#include <memory>

#include <QString>

#include "vcl/types.h"

class QLabel;
class QWidget;

namespace skin {

// A frameless label in the tool tips' colours and font: the look every hint window shares.
std::unique_ptr<QLabel> NewHintLabel();

class TspSkinHintWindow {
 public:
  TspSkinHintWindow();
  ~TspSkinHintWindow();
  TspSkinHintWindow(const TspSkinHintWindow&) = delete;
  TspSkinHintWindow& operator=(const TspSkinHintWindow&) = delete;

  // The rectangle the text needs, at (0, 0): its lines broken at blanks to stay within maxWidth.
  vcl::TRect CalcHintRect(int maxWidth, const QString& text);
  // Shows the text in the rectangle, in screen coordinates. The control under the pointer hears
  // the mouse leave as the window appears, though the mouse goes on reaching it.
  void ActivateHint(const vcl::TRect& rect, const QString& text);
  // Hides the window at once.
  void ReleaseHandle();
  // Whether a hint shows now.
  bool Showing() const;
  // The window, none before the first hint.
  QWidget* Window() const;

 private:
  QLabel& Label();
  std::unique_ptr<QLabel> label_;
};

}  // namespace skin
