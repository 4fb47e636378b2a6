// The document view: speed steps, scrolling with wrap-around, dragging, the composition over
// the background, failed documents and resizing.
#include <QApplication>
#include <QFile>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "orb/orb_document_view.h"
#include "test_files.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

class DocumentView : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    view.resize(200, 100);
    view.FileName = Write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Line one\\par Line two\\par Line three\\par"
                          " Line four\\par Line five\\par Line six\\par Line seven\\par Line eight\\par}");
  }
  QString Write(const QByteArray& rtf) { return files.Write(rtf); }
  void Mouse(QEvent::Type type, int y) {
    QMouseEvent e(type, QPointF(50, y), view.mapToGlobal(QPointF(50, y)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  }
  TestFiles files;
  TOrbDocumentView view;
};

TEST_F(DocumentView, SpeedStepsRestAtZeroBeforeTurning) {
  struct Case {
    int maxStep, speed;
    std::vector<int> after;  // the speed after each step up
  } cases[] = {
      {30, 29, {30, 30}},
      {30, -1, {0, 0, 1}},
      {1, 0, {-1}},  // the clamp takes the sign of the speed, and 0 counts as negative
      {30, 5, {6, 7}},
  };
  for (const Case& c : cases) {
    TOrbDocumentView v;
    v.SetMaxStep(c.maxStep);
    v.ScrollSpeed = c.speed;
    for (size_t i = 0; i < c.after.size(); ++i) {
      v.UpdateScrollSpeed(1);
      EXPECT_EQ(v.ScrollSpeed, c.after[i]) << c.maxStep << " " << c.speed << " step " << i;
    }
  }
  view.SetMaxStep(0);  // ignored
  EXPECT_EQ(view.MaxStep(), 30);
  // The wheel steps the speed only while scrolling.
  view.ScrollSpeed = 5;
  view.UpdateScrollSpeedOnMouseWheel(120);
  EXPECT_EQ(view.ScrollSpeed, 5);
  view.Execute();
  view.UpdateScrollSpeedOnMouseWheel(120);
  view.UpdateScrollSpeedOnMouseWheel(0);
  EXPECT_EQ(view.ScrollSpeed, 6);
}

TEST_F(DocumentView, ScrollsAtItsSpeedAndWrapsAround) {
  view.SetMaxStep(37);
  view.ScrollSpeed = 37;
  view.Execute();
  ASSERT_TRUE(view.Scrolling());
  ASSERT_FALSE(view.Document().Empty());
  EXPECT_EQ(view.Document().Width(), 200);
  EXPECT_EQ(view.LastResult(), rtfOK);
  EXPECT_EQ(view.Position(), -100);
  // 37 pixels a second: 0.925 of a pixel a tick, so most ticks but not all move the text.
  int moves = 0;
  for (int i = 0; i < 40; ++i) {
    const int before = static_cast<int>(view.Position());
    view.Tick();
    if (static_cast<int>(view.Position()) != before) ++moves;
  }
  EXPECT_NEAR(view.Position(), -100 + 40 * 0.925, 1e-9);
  EXPECT_GT(moves, 30);
  EXPECT_LT(moves, 40);
  view.Execute();  // scrolling already: nothing starts again
  EXPECT_NEAR(view.Position(), -63, 1e-9);
  view.SetPosition(view.Document().Height() - 0.5);
  view.Tick();
  EXPECT_EQ(view.Position(), -100);  // out at the top, in again from below
  view.ScrollSpeed = -37;
  view.SetPosition(-99.5);
  view.Tick();
  EXPECT_EQ(view.Position(), view.Document().Height());  // backwards: in again from the top
}

TEST_F(DocumentView, DraggingPausesFollowsAndSetsTheDirection) {
  view.Execute();
  view.SetPosition(10);
  Mouse(QEvent::MouseButtonPress, 50);
  EXPECT_FALSE(view.Scrolling());
  Mouse(QEvent::MouseMove, 30);
  EXPECT_EQ(view.Position(), 30);
  EXPECT_EQ(view.ScrollSpeed, 5);
  Mouse(QEvent::MouseMove, 70);
  EXPECT_EQ(view.Position(), -10);
  EXPECT_EQ(view.ScrollSpeed, -5);
  Mouse(QEvent::MouseButtonRelease, 70);
  EXPECT_TRUE(view.Scrolling());
  // A press while paused scrolls until the release.
  view.Pause();
  Mouse(QEvent::MouseButtonPress, 50);
  EXPECT_TRUE(view.Scrolling());
  Mouse(QEvent::MouseMove, 20);
  EXPECT_EQ(view.Position(), -10);
  Mouse(QEvent::MouseButtonRelease, 20);
  EXPECT_FALSE(view.Scrolling());
  // Dragged past the document's end the text stays where the pointer puts it; it comes in again
  // from below only at the next tick.
  view.Pause();
  const int end = view.Document().Height();
  view.SetPosition(end - 10);
  Mouse(QEvent::MouseButtonPress, 50);
  Mouse(QEvent::MouseMove, 0);
  Mouse(QEvent::MouseButtonRelease, 0);
  EXPECT_EQ(view.Position(), end + 40);
  view.Tick();
  EXPECT_EQ(view.Position(), -100);
}

TEST_F(DocumentView, TextIsLaidOverTheBackground) {
  QImage back(20, 10, QImage::Format_ARGB32);
  back.fill(QColor(200, 0, 0));
  view.SetPictureBack(back);
  view.Execute();
  view.Stop();
  view.SetPosition(0);
  view.Show();
  const QImage shown = view.grab().toImage();
  int text = 0, ground = 0, other = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      if (c == QColor(200, 0, 0)) ++ground;
      else if (c == QColor(0, 0, 0)) ++text;
      else ++other;
    }
  EXPECT_GT(text, 50);
  EXPECT_GT(ground, text);
  EXPECT_EQ(other, 0);  // no white and no blended edges
}

TEST_F(DocumentView, FailedAndEmptyDocuments) {
  // A closing brace missing: the text read is shown, its height apart from the code.
  view.FileName = Write("{\\rtf1 Line one\\par Line two\\par");
  view.Execute();
  EXPECT_EQ(view.LastResult(), rtfUnmatchedBrace);
  EXPECT_GT(view.Document().Height(), 8);
  view.Stop();
  // Text only in skipped destinations: nothing to scroll; the first tick stops the timer.
  view.FileName = Write("{\\rtf1{\\info{\\title T}}}");
  view.Execute();
  EXPECT_TRUE(view.Document().Empty());
  view.Tick();
  EXPECT_FALSE(view.Scrolling());
  // A name without a file keeps the previous document.
  view.FileName = files.Path("missing.rtf");
  view.Execute();
  EXPECT_TRUE(view.Document().Empty());
}

// A text taller than the page bound is cut at the bound, also when the run failed; raw bytes
// of "bin" (line feeds among them) add no row.
TEST_F(DocumentView, PagesAreBoundedAndRawBytesAddNoRows) {
  const int maxRows = static_cast<int>(TOrbDocumentView::kMaxPagePixels / view.width());
  QByteArray pars;
  for (int i = 0; i < 12000; ++i) pars += "\\par ";  // 12000 lines of some 12 pixels
  for (const QByteArray& end : {QByteArray("x}"), QByteArray("x")}) {
    view.FileName = Write("{\\rtf1 " + pars + end);
    view.LoadDocument();
    EXPECT_EQ(view.LastResult(), end.endsWith('}') ? rtfOK : rtfUnmatchedBrace);
    EXPECT_EQ(view.Document().Width(), view.width());
    EXPECT_EQ(view.Document().Height(), maxRows);
  }
  view.FileName = Write("{\\rtf1 x\\par}");
  view.LoadDocument();
  const int oneLine = view.Document().Height();
  EXPECT_GT(oneLine, 0);
  view.FileName = Write("{\\rtf1 x\\par {\\pict\\bin20000 " + QByteArray(20000, '\n') + "}\\bin3 \n\n\n}");
  view.LoadDocument();
  EXPECT_EQ(view.LastResult(), rtfOK);
  EXPECT_EQ(view.Document().Height(), oneLine);
}

TEST_F(DocumentView, ResizeRendersAgainOnlyWhileScrolling) {
  view.show();  // a hidden widget hears of its size only when shown
  view.Execute();
  view.Pause();
  view.resize(300, 100);
  EXPECT_EQ(view.Document().Width(), 200);
  view.Pause();
  view.SetPosition(view.Document().Height() / 2.0);
  view.resize(120, 100);
  EXPECT_EQ(view.Document().Width(), 120);
  EXPECT_NEAR(view.Position(), view.Document().Height() / 2.0, 1);
}

// The background stretched or not, the composition the view's size either way; Clear stops and
// forgets the document.
TEST_F(DocumentView, StretchedBackgroundAndClear) {
  QImage back(20, 10, QImage::Format_ARGB32);
  back.fill(QColor(0, 0, 200));
  view.SetPictureBack(back);
  EXPECT_EQ(view.PictureBack().Width(), 20);
  EXPECT_TRUE(view.PictureStretch());
  EXPECT_EQ(view.TimerInterval(), 25);
  for (bool stretch : {false, true}) {
    SCOPED_TRACE(stretch);
    view.SetPictureStretch(stretch);
    EXPECT_EQ(view.PictureStretch(), stretch);
    view.Execute();
    view.Stop();
    view.SetPosition(0);
    view.Show();
    EXPECT_EQ(view.Composed().Width(), 200);
    EXPECT_EQ(view.Composed().Height(), 100);
  }
  view.Execute();
  ASSERT_FALSE(view.Document().Empty());
  view.Clear();
  EXPECT_FALSE(view.Scrolling());
  EXPECT_TRUE(view.Document().Empty());
}

}  // namespace
