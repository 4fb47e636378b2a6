/*
 * Paints the timeline's mouse cursors in code and registers them with the global screen object
 * under the crTL identifiers. Make prepares a transparent pixmap and hands its painter to a
 * drawing closure, which combines plain rectangles with the Arrow and Hand helpers. The pixmaps
 * need a running GUI application, so LoadTimelineCursors has to be called after that exists.
 */
#include "timeline/orb_cursors.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "vcl/controls.h"

namespace orb::tl {

namespace {

// A 24 x 24 cursor: black outline on white, hot spot in the middle unless given.
QCursor Make(const std::function<void(QPainter&)>& draw, int hx = 12, int hy = 12) {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  draw(p);
  // Painting has to end before the cursor takes the pixmap.
  p.end();
  return QCursor(pm, hx, hy);
}

void Arrow(QPainter& p, int x, int y, int dx, int dy) {
  // A small filled triangle pointing along (dx, dy) with its tip at (x, y).
  QPolygon t;
  // For a tip at (21, 12) and dx = 1 the base lies at x = 17, from y = 8 to y = 16.
  if (dx) t << QPoint(x, y) << QPoint(x - 4 * dx, y - 4) << QPoint(x - 4 * dx, y + 4);
  else t << QPoint(x, y) << QPoint(x - 4, y - 4 * dy) << QPoint(x + 4, y - 4 * dy);
  p.setBrush(Qt::black);
  p.drawPolygon(t);
  // Shapes drawn later by the same closure expect the white fill that Make set up.
  p.setBrush(Qt::white);
}

void Hand(QPainter& p, bool closed) {
  QPainterPath path;
  if (closed) {
    path.addRoundedRect(5, 8, 14, 12, 4, 4);
  } else {
    path.addRoundedRect(6, 11, 12, 10, 3, 3);
    // Fingers stand at x = 6, 9, 12 and 15; the outer two start at y = 6, the inner two at y = 3.
    for (int f = 0; f < 4; ++f) path.addRoundedRect(6 + f * 3, 3 + (f == 0 || f == 3 ? 3 : 0), 3, 10, 1.5, 1.5);
  }
  // Simplifying merges the overlapping rectangles, so no inner edges show between fingers and
  // palm.
  p.drawPath(path.simplified());
}

}  // namespace

void LoadTimelineCursors() {
  vcl::TScreen& s = vcl::Screen();
  // The first cursor registered below marks the set as loaded, which makes repeated calls
  // harmless.
  if (s.HasCursor(crTLHand)) return;
  s.SetCursors(crTLHand, Make([](QPainter& p) { Hand(p, false); }, 10, 4));
  s.SetCursors(crTLCloseHand, Make([](QPainter& p) { Hand(p, true); }));
  auto bar = [](QPainter& p, bool vertical) {
    if (vertical) p.drawRect(11, 3, 2, 18);
    else p.drawRect(3, 11, 18, 2);
  };
  s.SetCursors(crTLMoveV, Make([&](QPainter& p) {
    p.drawRect(4, 11, 16, 2);
    Arrow(p, 12, 2, 0, -1);
    Arrow(p, 12, 21, 0, 1);
  }));
  s.SetCursors(crTLMoveH, Make([&](QPainter& p) {
    bar(p, true);
    Arrow(p, 2, 12, -1, 0);
    Arrow(p, 21, 12, 1, 0);
  }));
  s.SetCursors(crTLMoveR, Make([&](QPainter& p) { p.drawRect(4, 4, 2, 16); Arrow(p, 20, 12, 1, 0); }));
  s.SetCursors(crTLMoveL, Make([&](QPainter& p) { p.drawRect(18, 4, 2, 16); Arrow(p, 3, 12, -1, 0); }));
  s.SetCursors(crTLMoveLB, Make([&](QPainter& p) { bar(p, true); Arrow(p, 3, 12, -1, 0); }));
  s.SetCursors(crTLMoveRB, Make([&](QPainter& p) { bar(p, true); Arrow(p, 20, 12, 1, 0); }));
  s.SetCursors(crTLMove, Make([&](QPainter& p) {
    Arrow(p, 12, 2, 0, -1);
    Arrow(p, 12, 21, 0, 1);
    Arrow(p, 2, 12, -1, 0);
    Arrow(p, 21, 12, 1, 0);
  }));
  s.SetCursors(crTLMove2, Make([&](QPainter& p) { Arrow(p, 2, 12, -1, 0); Arrow(p, 21, 12, 1, 0); }));
  // The hot spot (9, 9) is the centre of the lens, not of the pixmap.
  s.SetCursors(crTLZoom, Make([](QPainter& p) {
    p.drawEllipse(3, 3, 12, 12);
    p.drawLine(14, 14, 21, 21);
    p.drawLine(6, 9, 12, 9);
    p.drawLine(9, 6, 9, 12);
  }, 9, 9));
}

}  // namespace orb::tl
