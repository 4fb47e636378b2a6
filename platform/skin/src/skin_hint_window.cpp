#include "skin/skin_hint_window.h"

#include <algorithm>

#include <QLabel>
#include <QToolTip>
#include <QWindow>

namespace skin {

std::unique_ptr<QLabel> NewHintLabel() {
  auto label = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
  label->setPalette(QToolTip::palette());
  label->setFont(QToolTip::font());
  label->setAutoFillBackground(true);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setMargin(2);
  return label;
}

TspSkinHintWindow::TspSkinHintWindow() = default;
TspSkinHintWindow::~TspSkinHintWindow() = default;

QLabel& TspSkinHintWindow::Label() {
  if (!label_) {
    label_ = NewHintLabel();
    label_->setTextFormat(Qt::PlainText);
  }
  return *label_;
}

vcl::TRect TspSkinHintWindow::CalcHintRect(int maxWidth, const QString& text) {
  QLabel& l = Label();
  // One line as wide as the text needs, up to the limit; only then are lines broken.
  l.ensurePolished();
  l.setText(text);
  l.setWordWrap(false);
  const QSize line = l.sizeHint();
  maxWidth = std::max(1, maxWidth);
  if (line.width() <= maxWidth) return {0, 0, line.width(), line.height()};
  l.setWordWrap(true);
  return {0, 0, maxWidth, l.heightForWidth(maxWidth)};
}

void TspSkinHintWindow::ActivateHint(const vcl::TRect& rect, const QString& text) {
  QLabel& l = Label();
  l.setText(text);
  l.setGeometry(rect.Left, rect.Top, rect.Width(), rect.Height());
  l.show();
  // The pointer passes through, as through the pack's hint window, so the control under it
  // keeps the mouse. Qt's X11 windows heed this only when it is asked of the shown window
  // itself, each time it is shown; the control still hears the mouse leave once as the window
  // appears.
  if (QWindow* w = l.windowHandle()) {
    w->setFlag(Qt::WindowTransparentForInput, false);
    w->setFlag(Qt::WindowTransparentForInput, true);
  }
}

void TspSkinHintWindow::ReleaseHandle() {
  if (label_) label_->hide();
}

bool TspSkinHintWindow::Showing() const { return label_ && label_->isVisible(); }

QWidget* TspSkinHintWindow::Window() const { return label_.get(); }

}  // namespace skin
