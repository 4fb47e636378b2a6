// Makes one program skin from its palette description: a folder with skin.ini and one picture
// (controls.png) that holds every control's parts, drawn from the palette's colours, corner
// radius, gloss and background pattern.
//
//   clipwave_skingen PALETTE.txt OUTPUT-FOLDER
//
// A palette is "key = value" lines (a line starting with '#' is a comment): name, face, face2, text, window,
// windowtext, highlight, highlighttext, border, accent (colours as #rrggbb), radius (pixels),
// gloss (0 or 1) and pattern (none, dots, grid, stripes, diagonal, brushed, cross).
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include "orb/orb_skin_data.h"
#include "skin/skin_data.h"

using namespace skin;
using vcl::TRect;

namespace {

// The colours and settings of one skin. Most surfaces run from face at the top to face2 at the
// bottom; text belongs on those, windowText on window and highlightText on highlight.
struct Palette {
  QString name;
  QColor face, face2, text, window, windowText, highlight, highlightText, border, accent;
  int radius = 4;
  bool gloss = false;
  QString pattern = "none";
};

// Collects all lines in a map first, so their order in the file is free and the last of several
// equal keys wins. Keys are compared in lower case. On false, error holds the reason and the
// palette may be partly filled.
bool ReadPalette(const QString& path, Palette* p, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = "cannot read " + path;
    return false;
  }
  std::map<QString, QString> v;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    // A '#' is a comment mark just at the start of a line, since colour values contain one as
    // well.
    if (line.trimmed().startsWith('#')) continue;
    const int eq = line.indexOf('=');
    // Lines without '=', blank ones among them, are skipped without an error. The split is at the
    // first '=', so a value may contain further ones.
    if (eq < 0) continue;
    v[line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
  }
  // A missing key gives an empty string, which is no valid colour, so absent and malformed colours
  // end in the same error.
  auto colour = [&](const char* key, QColor* c) {
    *c = QColor(v[key]);
    if (!c->isValid()) *error = QString("%1: colour %2 missing or not #rrggbb").arg(path, key);
    return c->isValid();
  };
  p->name = v["name"];
  if (p->name.isEmpty()) {
    *error = path + ": no name";
    return false;
  }
  // The chain stops at the first bad colour, so the error names that one and the colours after it
  // are not read.
  bool ok = colour("face", &p->face) && colour("face2", &p->face2) && colour("text", &p->text) &&
            colour("window", &p->window) && colour("windowtext", &p->windowText) &&
            colour("highlight", &p->highlight) && colour("highlighttext", &p->highlightText) &&
            colour("border", &p->border) && colour("accent", &p->accent);
  // Text that is no number, or no text at all, counts as 0. The upper limit of 11 still fits the
  // 24 pixel high buttons, whose half height is 12.
  p->radius = std::clamp(v["radius"].toInt(), 0, 11);
  p->gloss = v["gloss"] == "1";
  // An absent pattern keeps the default. An unknown name is accepted here and draws nothing, as no
  // branch in Pattern matches it.
  if (!v["pattern"].isEmpty()) p->pattern = v["pattern"];
  return ok;
}

vcl::TColor Colour(const QColor& c) { return vcl::FromQColor(c); }
// Blends linearly per channel: t = 0 gives a and t = 1 gives b. With a at 100 and b at 200, t =
// 0.55 gives 155. Alpha is not carried over; the result is opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}
// Of two text colours, the one that stands out more from the ground.
QColor Readable(const QColor& ground, const QColor& a, const QColor& b) {
  // Brightness as the eye weighs it, green most and blue least. The weights add up to 1, so it
  // runs from 0 to 255. On a ground of 200, black is 200 away and white 55, so black is chosen; a
  // tie goes to the first colour.
  auto luma = [](const QColor& c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
  return std::abs(luma(a) - luma(ground)) >= std::abs(luma(b) - luma(ground)) ? a : b;
}
// Text for a disabled control: faded toward the ground, but readable on each of the grounds.
QColor Dimmed(const QColor& text, std::initializer_list<QColor> grounds) {
  std::vector<vcl::TColor> g;
  for (const QColor& c : grounds) g.push_back(vcl::FromQColor(c));
  return vcl::ToQColor(skin::DisabledTextColour(vcl::FromQColor(text), g));
}
const QColor kKey(255, 0, 255);  // the colour key of the trim bar's transparent parts

// Places the parts on one picture, row by row.
class Sheet {
 public:
  // The size is fixed and Add checks just the width, so all rows together have to fit in 640
  // pixels; check this when adding parts.
  Sheet() : image_(512, 640, QImage::Format_ARGB32) { image_.fill(kKey); }
  // A free rectangle of the size, with its painter.
  TRect Add(int w, int h, const std::function<void(QPainter&, QRectF)>& draw, bool keyBackground = false) {
    // A part that does not fit in the rest of the row starts a new one below the tallest part so
    // far. In Build the form takes x 0 to 160 and five button parts of 64 follow at 162, 228, 294,
    // 360 and 424; the next would begin at 490 and end at 554, past 512, so it goes to x 0, y 122.
    if (x_ + w > image_.width()) {
      x_ = 0;
      y_ += row_ + 2;
      row_ = 0;
    }
    const TRect r = vcl::Bounds(x_, y_, w, h);
    // Two free pixels separate neighbouring parts, so that soft edges do not run into the next
    // one.
    x_ += w + 2;
    row_ = std::max(row_, h);
    QPainter p(&image_);
    // Source mode replaces the pixels, alpha included. Blending a transparent fill over the sheet
    // would change nothing and leave the key colour showing behind the part.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(vcl::ToQRect(r), keyBackground ? kKey : QColor(Qt::transparent));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Parts on the key colour are drawn with hard edges: smoothing would blend the edge pixels
    // with the key, and such mixed colours no longer equal it and would stay visible as a fringe.
    p.setRenderHint(QPainter::Antialiasing, !keyBackground);
    // The rectangle is in sheet coordinates, so drawing code has to work from its edges and not
    // from 0. The function runs before Add returns and is not kept, which is why callers may
    // capture their locals by reference.
    draw(p, QRectF(r.Left, r.Top, w, h));
    return r;
  }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  // The next free position and the height of the tallest part in the current row.
  int x_ = 0, y_ = 0, row_ = 0;
};

// Fills a rounded rectangle with a vertical gradient, adds the shine and then the outline. It
// should come first in a part: drawPath also fills with the painter's current brush, and Arrow
// leaves one set, so a Bevel drawn after it would cover the part.
void Bevel(QPainter& p, QRectF r, const QColor& top, const QColor& bottom, const QColor& border, double radius,
           bool gloss) {
  // A one pixel pen is centred on its path. Moving the path in by half a pixel puts the outline on
  // whole pixels inside the part: 0 to 64 becomes 0.5 to 63.5.
  r.adjust(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillPath(path, g);
  if (gloss) {
    // White that thins out from the top to the middle; it covers the upper half alone, one pixel
    // inside the outline.
    QLinearGradient shine(r.topLeft(), QPointF(r.left(), r.center().y()));
    shine.setColorAt(0, QColor(255, 255, 255, 110));
    shine.setColorAt(1, QColor(255, 255, 255, 25));
    QPainterPath upper;
    upper.addRoundedRect(r.adjusted(1, 1, -1, -r.height() / 2), radius, radius);
    p.fillPath(upper, shine);
  }
  // The outline comes last so that neither the fill nor the shine covers it.
  p.setPen(QPen(border, 1));
  p.drawPath(path);
}

// Draws one of the background patterns over the rectangle. Lines may run past its edges, as the
// clip cuts them off, and restore takes the clip and pen away again.
void Pattern(QPainter& p, QRectF r, const QString& kind, const QColor& ink) {
  p.save();
  p.setClipRect(r);
  p.setPen(QPen(ink, 1));
  if (kind == "dots") {
    // Every second row is moved by 4 pixels, half the spacing. With the top at 0, row y = 3 gives
    // 3 / 8 = 0 and starts at x 3; row y = 11 gives 1 and starts at x 7.
    for (double y = r.top() + 3; y < r.bottom(); y += 8)
      for (double x = r.left() + 3 + (int(y) / 8 % 2) * 4; x < r.right(); x += 8) p.drawPoint(QPointF(x, y));
  } else if (kind == "grid") {
    for (double x = r.left() + 7; x < r.right(); x += 12) p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    for (double y = r.top() + 7; y < r.bottom(); y += 12) p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  } else if (kind == "stripes") {
    for (double y = r.top() + 2; y < r.bottom(); y += 5) p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  } else if (kind == "diagonal" || kind == "cross") {
    // Each line runs as far sideways as the part is high, so it lies at 45 degrees. Starting at
    // minus the height covers the corner that lines beginning inside the part would miss: for 160
    // x 120, d goes from -120 to 159 in 32 steps.
    for (double d = -r.height(); d < r.width(); d += 9) {
      p.drawLine(QPointF(r.left() + d, r.bottom()), QPointF(r.left() + d + r.height(), r.top()));
      if (kind == "cross") p.drawLine(QPointF(r.left() + d, r.top()), QPointF(r.left() + d + r.height(), r.bottom()));
    }
  } else if (kind == "brushed") {
    for (double y = r.top(); y < r.bottom(); y += 1) {
      QColor c = ink;
      // A fixed formula makes the rows look uneven, yet gives the same picture on each run. Alpha
      // lies between 20 and 68: rows 0, 1, 2 and 3 get 20, 44, 68 and 32. It replaces the alpha
      // the ink came with.
      c.setAlpha(20 + (int(y * 37) % 5) * 12);
      p.setPen(c);
      p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
  }
  p.restore();
}

// Draws a filled triangle in the middle of the rectangle. Its base is 2s wide and its depth is s,
// a quarter of the shorter side: in an 18 x 18 button s is 4.5, so the arrow is 9 by 4.5.
void Arrow(QPainter& p, QRectF r, const QColor& c, int direction /*0 up 1 down 2 left 3 right*/) {
  const QPointF m = r.center();
  const double s = std::min(r.width(), r.height()) / 4;
  QPolygonF t;
  switch (direction) {
    case 0: t << QPointF(m.x() - s, m.y() + s / 2) << QPointF(m.x() + s, m.y() + s / 2) << QPointF(m.x(), m.y() - s / 2); break;
    case 1: t << QPointF(m.x() - s, m.y() - s / 2) << QPointF(m.x() + s, m.y() - s / 2) << QPointF(m.x(), m.y() + s / 2); break;
    case 2: t << QPointF(m.x() + s / 2, m.y() - s) << QPointF(m.x() + s / 2, m.y() + s) << QPointF(m.x() - s / 2, m.y()); break;
    default: t << QPointF(m.x() - s / 2, m.y() - s) << QPointF(m.x() - s / 2, m.y() + s) << QPointF(m.x() + s / 2, m.y()); break;
  }
  // Without a pen the triangle keeps its exact size. The pen and brush stay changed for whatever
  // is drawn next in the same part.
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(t);
}

// Corner points of a w x h part with corners of c pixels.
template <class D>
void Corners(D& d, int w, int h, int c) {
  // For a 64 x 24 button with c = 6 the points are (6, 6), (58, 6), (6, 18) and (58, 18), and the
  // client area lies between them. The values count from the part's own corner, not the sheet's. c
  // must not exceed half of either side, or the points would cross.
  d.LTPoint = {c, c};
  d.RTPoint = {w - c, c};
  d.LBPoint = {c, h - c};
  d.RBPoint = {w - c, h - c};
  d.ClRect = vcl::Rect(c, c, w - c, h - c);
}

template <class D>
void Font(D& d, const QColor& c, int height = 13) {
  d.FontName = QStringLiteral("DejaVu Sans");
  d.FontHeight = height;
  d.FontColor = Colour(c);
}

// Build draws the parts and fills the control objects with their rectangles, then Write saves
// both. They belong together: a rectangle is meaningful just with the picture made in the same
// run, so Build is to be called once and before Write.
class Generator {
 public:
  explicit Generator(const Palette& p) : p_(p) {}

  // Creates a named control object and keeps it for Write. The returned pointer stays good while
  // the generator lives, because growth of the vector moves the owning pointers and not the
  // objects. Picture 0 is the one sheet; controls without a picture set -1 themselves.
  template <class D>
  D* Make(const QString& name) {
    auto d = std::make_unique<D>(name);
    D* raw = d.get();
    d->PictureIndex = 0;
    objects_.push_back(std::move(d));
    return raw;
  }

  void Build() {
    const int r = p_.radius;
    // The corner grows with the radius but stays usable at both ends: radius 0 gives 3, 4 gives 6
    // and 11 gives 10, which is less than half of the 24 pixel button.
    const int c = std::clamp(r + 2, 3, 10);
    const QColor faceLight = p_.face.lighter(118), face2Light = p_.face2.lighter(118);

    // The form's client area.
    auto* form = Make<TspDataSkinPanelControl>("form");
    form->SkinRect = sheet_.Add(160, 120, [&](QPainter& q, QRectF a) {
      QLinearGradient g(a.topLeft(), a.bottomLeft());
      g.setColorAt(0, p_.face);
      // The gradient ends at 0.55 of the way to face2. The disabled colours of boxes and labels
      // use the same mix as a ground, so change them together.
      g.setColorAt(1, Mix(p_.face, p_.face2, 0.55));
      q.fillRect(a, g);
      // A faint black on a light face and a fainter white on a dark one, so that the pattern shows
      // on either.
      QColor ink = p_.face.lightness() > 128 ? QColor(0, 0, 0, 28) : QColor(255, 255, 255, 22);
      Pattern(q, a, p_.pattern, ink);
    });
    // With corners of 0 the whole part is client area.
    Corners(*form, 160, 120, 0);
    Font(*form, p_.text);

    // Buttons in four states, also under the name the dialogs use.
    for (const char* name : {"button", "resizebutton"}) {
      auto* b = Make<TspDataSkinButtonControl>(name);
      auto part = [&](QColor top, QColor bottom, QColor border) {
        return sheet_.Add(64, 24, [=, this](QPainter& q, QRectF a) { Bevel(q, a, top, bottom, border, r, p_.gloss); });
      };
      b->SkinRect = part(p_.face, p_.face2, p_.border);
      b->ActiveSkinRect = part(faceLight, face2Light, p_.highlight);
      // The two face colours change places, so the light seems to come from below and the button
      // looks pressed in.
      b->DownSkinRect = part(p_.face2, p_.face, p_.border);
      // Disabled: the face drawn toward grey, its border kept, so that the button still shows
      // on the form; its caption readable on both ends of that face.
      const QColor offTop = Mix(p_.face, QColor(128, 128, 128), 0.35), offBottom = Mix(p_.face2, QColor(128, 128, 128), 0.35);
      b->DisabledSkinRect = part(offTop, offBottom, p_.border);
      Corners(*b, 64, 24, c);
      Font(*b, p_.text);
      b->ActiveFontColor = Colour(p_.text);
      b->DownFontColor = Colour(p_.text);
      // The two ends of the disabled gradient and its middle stand for all the shades the caption
      // may lie on.
      b->DisabledFontColor = Colour(Dimmed(p_.text, {offTop, offBottom, Mix(offTop, offBottom, 0.5)}));
    }

    // Panels.
    for (const char* name : {"panel", "flatpanel"}) {
      auto* pn = Make<TspDataSkinPanelControl>(name);
      const bool flat = QString(name) == "flatpanel";
      pn->SkinRect = sheet_.Add(48, 48, [&](QPainter& q, QRectF a) {
        // Both panels lean from the face toward the window colour, the flat one half as far, so it
        // stands out less from the form.
        Bevel(q, a, Mix(p_.face, p_.window, flat ? 0.15 : 0.3), Mix(p_.face2, p_.window, flat ? 0.15 : 0.3), p_.border,
              std::min(r, 6), false);
      });
      // At least 3 pixels even with square corners, and never less than the radius the panel was
      // drawn with.
      Corners(*pn, 48, 48, std::max(3, std::min(r, 6)));
      Font(*pn, p_.text);
    }

    // Edits, combo and spin boxes share the field pictures.
    const int er = std::min(r, 4);
    auto field = [&](bool active) {
      return sheet_.Add(48, 22, [&, active](QPainter& q, QRectF a) {
        Bevel(q, a, p_.window, Mix(p_.window, p_.face, 0.12), active ? p_.highlight : p_.border, er, false);
        if (active) {
          // A second ring right inside the outline makes the active border two pixels wide. The
          // painter has no brush yet, so the ring does not fill the field.
          q.setPen(QPen(p_.highlight, 1));
          q.drawRoundedRect(a.adjusted(1.5, 1.5, -1.5, -1.5), er, er);
        }
      });
    };
    // Drawn once and shared by the edit, the combo box and the spin box, which therefore look
    // alike.
    const TRect fieldNormal = field(false), fieldActive = field(true);
    auto setField = [&](TspDataSkinEditControl& e) {
      e.SkinRect = fieldNormal;
      e.ActiveSkinRect = fieldActive;
      Corners(e, 48, 22, 4);
      // Corners has set the client area to 4, 4, 44, 18. This gives the text one more pixel above
      // and below, so it has to come after that call.
      e.ClRect = vcl::Rect(4, 3, 44, 19);
      Font(e, p_.windowText);
    };
    setField(*Make<TspDataSkinEditControl>("edit"));
    auto* combo = Make<TspDataSkinComboBox>("combobox");
    setField(*combo);
    combo->ButtonRect = sheet_.Add(18, 18, [&](QPainter& q, QRectF a) {
      Bevel(q, a, p_.face, p_.face2, p_.border, std::min(r, 4), p_.gloss);
      Arrow(q, a, p_.text, 1);
    });
    // There is no separate active picture; both states point at the same part.
    combo->ActiveButtonRect = combo->ButtonRect;
    auto* spin = Make<TspDataSkinSpinEditControl>("spinedit");
    setField(*spin);
    // The value serves twice: as Arrow's direction, 0 up and 1 down, and to choose which button's
    // rectangle is set below.
    for (int dir : {0, 1}) {
      const TRect part = sheet_.Add(14, 9, [&, dir](QPainter& q, QRectF a) {
        Bevel(q, a, p_.face, p_.face2, p_.border, 2, false);
        Arrow(q, a, p_.text, dir);
      });
      (dir == 0 ? spin->UpButtonRect : spin->DownButtonRect) = part;
    }

    // Check and radio boxes, readable on a panel as on the form.
    const QColor panelGround = Mix(Mix(p_.face, p_.window, 0.3), Mix(p_.face2, p_.window, 0.3), 0.5);
    const QColor boxText = Readable(panelGround, p_.text, p_.windowText);
    // The plain border colour is moved nearly halfway toward the text colour, so that the box's
    // outline shows on the panel.
    const QColor boxBorder = Mix(p_.border, boxText, 0.45);
    for (bool radio : {false, true}) {
      auto* cb = Make<TspDataSkinCheckRadioControl>(radio ? "radiobox" : "checkbox");
      auto box = [&](bool checked, bool active) {
        return sheet_.Add(14, 14, [&, checked, active](QPainter& q, QRectF a) {
          // Half a pixel in on all sides, as in Bevel, to put the one pixel outline on whole
          // pixels.
          const QRectF b = a.adjusted(0.5, 0.5, -0.5, -0.5);
          q.setPen(QPen(active ? p_.highlight : boxBorder, 1));
          q.setBrush(p_.window);
          if (radio) q.drawEllipse(b); else q.drawRoundedRect(b, std::min(r, 3), std::min(r, 3));
          if (!checked) return;
          q.setBrush(p_.highlight);
          if (radio) {
            q.setPen(Qt::NoPen);
            // The dot has no outline, so it keeps a clear ring of the window colour around it.
            q.drawEllipse(b.adjusted(3.5, 3.5, -3.5, -3.5));
          } else {
            q.setPen(QPen(p_.highlight, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The tick runs from (3, 7) down to (6, 10) and up to (11, 3.5) in the 14 x 14 box. A
            // polyline is not filled, so the brush set above has no effect on it.
            q.drawPolyline(QPolygonF() << QPointF(a.left() + 3, a.top() + 7) << QPointF(a.left() + 6, a.top() + 10)
                                       << QPointF(a.left() + 11, a.top() + 3.5));
          }
        });
      };
      cb->CheckImageRect = box(true, false);
      cb->UnCheckImageRect = box(false, false);
      cb->ActiveCheckImageRect = box(true, true);
      cb->ActiveUnCheckImageRect = box(false, true);
      // Disabled boxes: no highlight, their field and mark faded toward the ground.
      const QColor offField = Mix(p_.window, panelGround, 0.6), offMark = Mix(p_.highlight, offField, 0.55);
      auto offBox = [&](bool checked) {
        return sheet_.Add(14, 14, [&, checked](QPainter& q, QRectF a) {
          const QRectF b = a.adjusted(0.5, 0.5, -0.5, -0.5);
          q.setPen(QPen(Mix(boxBorder, panelGround, 0.45), 1));
          q.setBrush(offField);
          if (radio) q.drawEllipse(b); else q.drawRoundedRect(b, std::min(r, 3), std::min(r, 3));
          if (!checked) return;
          if (radio) {
            q.setPen(Qt::NoPen);
            q.setBrush(offMark);
            q.drawEllipse(b.adjusted(3.5, 3.5, -3.5, -3.5));
          } else {
            q.setPen(QPen(offMark, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.drawPolyline(QPolygonF() << QPointF(a.left() + 3, a.top() + 7) << QPointF(a.left() + 6, a.top() + 10)
                                       << QPointF(a.left() + 11, a.top() + 3.5));
          }
        });
      };
      cb->UnEnabledCheckImageRect = offBox(true);
      cb->UnEnabledUnCheckImageRect = offBox(false);
      Font(*cb, boxText);
      cb->ActiveFontColor = Colour(boxText);
      // On a panel and on the form, whose face runs from face to its mix with face2.
      cb->DisabledFontColor = Colour(Dimmed(boxText, {panelGround, p_.face, Mix(p_.face, p_.face2, 0.55)}));
    }

    // Gauge.
    auto* gauge = Make<TspDataSkinGaugeControl>("gauge");
    gauge->SkinRect = sheet_.Add(48, 18, [&](QPainter& q, QRectF a) {
      Bevel(q, a, Mix(p_.window, p_.face2, 0.2), p_.window, p_.border, std::min(r, 5), false);
    });
    Corners(*gauge, 48, 18, 4);
    gauge->ProgressRect = sheet_.Add(24, 14, [&](QPainter& q, QRectF a) {
      Bevel(q, a, p_.accent.lighter(125), p_.accent.darker(125), p_.accent.darker(160), std::min(r, 4), p_.gloss);
    });
    // Two pixels in from the 48 x 18 frame leaves an area 14 high, the height of the progress
    // part.
    gauge->ProgressArea = vcl::Rect(2, 2, 46, 16);
    gauge->ProgressLTPoint = {4, 4};
    // Four pixels in from the right and bottom of the 24 x 14 part: 24 - 4 = 20 and 14 - 4 = 10.
    gauge->ProgressRBPoint = {20, 10};
    // The colour is chosen against the accent, which the progress part is drawn from.
    Font(*gauge, Readable(p_.accent, p_.windowText, p_.highlightText), 11);

    auto* label = Make<TspDataSkinStdLabelControl>("stdlabel");
    Font(*label, p_.text);
    label->DisabledFontColor = Colour(Dimmed(p_.text, {p_.face, Mix(p_.face, p_.face2, 0.55)}));

    // Scroll bars.
    for (bool vertical : {true, false}) {
      auto* s = Make<TspDataSkinScrollBarControl>(vertical ? "vscrollbar" : "hscrollbar");
      const int w = vertical ? 16 : 48, h = vertical ? 48 : 16;
      s->SkinRect = sheet_.Add(w, h, [&](QPainter& q, QRectF a) {
        q.fillRect(a, Mix(p_.face2, p_.window, 0.25));
        q.setPen(p_.border);
        // A rectangle's outline reaches one pixel past its width and height, hence the -1 on the
        // right and bottom.
        q.drawRect(a.adjusted(0, 0, -1, -1));
      });
      Corners(*s, w, h, 2);
      const int tw = vertical ? 16 : 24, th = vertical ? 24 : 16;
      auto thumb = [&](bool active) {
        return sheet_.Add(tw, th, [&, active](QPainter& q, QRectF a) {
          // The thumb is drawn one pixel smaller on all sides; the rim stays transparent, so the
          // track shows around it.
          Bevel(q, a.adjusted(1, 1, -1, -1), active ? faceLight : p_.face, active ? face2Light : p_.face2, p_.border,
                std::min(r, 6), p_.gloss);
        });
      };
      s->ThumbRect = thumb(false);
      s->ActiveThumbRect = thumb(true);
      s->ThumbLTPoint = {5, 5};
      // Five pixels in from the far corner: (11, 19) for the standing thumb and (19, 11) for the
      // lying one.
      s->ThumbRBPoint = {tw - 5, th - 5};
      // Up and down for the vertical bar, left and right for the horizontal one. The object has no
      // left and right of its own: left goes into UpButtonRect and right into DownButtonRect.
      for (int dir : {vertical ? 0 : 2, vertical ? 1 : 3}) {
        const TRect part = sheet_.Add(16, 16, [&, dir](QPainter& q, QRectF a) {
          Bevel(q, a, p_.face, p_.face2, p_.border, std::min(r, 3), p_.gloss);
          Arrow(q, a, p_.text, dir);
        });
        (dir == 0 || dir == 2 ? s->UpButtonRect : s->DownButtonRect) = part;
      }
      s->Vertical = vertical;
    }

    // Main menu bar.
    auto* bar = Make<TspDataSkinMainMenuBar>("mainmenubar");
    bar->SkinRect = sheet_.Add(48, 22, [&](QPainter& q, QRectF a) {
      QLinearGradient g(a.topLeft(), a.bottomLeft());
      g.setColorAt(0, p_.face.lighter(110));
      g.setColorAt(1, p_.face2);
      q.fillRect(a, g);
      q.setPen(p_.border);
      // Just the lower edge gets a line, raised by half a pixel so that it lies in the last row of
      // the part.
      q.drawLine(a.bottomLeft() - QPointF(0, 0.5), a.bottomRight() - QPointF(0, 0.5));
    });
    Corners(*bar, 48, 22, 2);
    bar->ActiveItemRect = sheet_.Add(32, 18, [&](QPainter& q, QRectF a) {
      Bevel(q, a, p_.highlight.lighter(115), p_.highlight, p_.highlight.darker(130), std::min(r, 5), p_.gloss);
    });
    bar->ItemLTPoint = {5, 5};
    // Five pixels in from the right and bottom of the 32 x 18 item part, to match the 5, 5 above.
    bar->ItemRBPoint = {27, 13};
    Font(*bar, p_.text);
    bar->ActiveFontColor = Colour(p_.highlightText);

    BuildOwnControls(c);
  }

  // The own controls' objects the program's skins carry.
  void BuildOwnControls(int corner) {
    // This object comes first because the slider and the edit track bar further down take over its
    // rectangles.
    auto* trim = Make<orb::TOrbMultyTrimSkinData>("OrbMultyTrim");
    trim->SkinRect = sheet_.Add(200, 26, [&](QPainter& q, QRectF a) {
      Bevel(q, a, p_.face, p_.face2, p_.border, std::min(p_.radius, 6), p_.gloss);
      // The groove is 4 of the 26 pixels high, so starting at 11 leaves 11 above and below. It
      // runs from x 6 to 194, the same span as the track area.
      q.fillRect(QRectF(a.left() + 6, a.top() + 11, a.width() - 12, 4), Mix(p_.window, p_.face2, 0.3));
    });
    Corners(*trim, 200, 26, corner);
    trim->TrackArea = vcl::Rect(6, 8, 194, 18);
    // The last argument asks for the key colour as background, which the skin names below as its
    // transparent colour.
    trim->ButtonRect = sheet_.Add(10, 20, [&](QPainter& q, QRectF a) {
      q.setBrush(p_.accent);
      q.setPen(p_.accent.darker(170));
      q.drawRect(a.adjusted(0, 0, -1, -1));
    }, true);
    trim->ActiveButtonRect = sheet_.Add(10, 20, [&](QPainter& q, QRectF a) {
      q.setBrush(p_.accent.lighter(130));
      q.setPen(p_.highlight);
      q.drawRect(a.adjusted(0, 0, -1, -1));
    }, true);
    trim->SmallButtonRect = sheet_.Add(9, 11, [&](QPainter& q, QRectF a) {
      q.setBrush(p_.accent);
      q.setPen(p_.accent.darker(170));
      // A flat top with straight sides for 6 pixels, then a point at the bottom centre.
      q.drawPolygon(QPolygonF() << a.topLeft() << QPointF(a.right() - 1, a.top()) << QPointF(a.right() - 1, a.top() + 6)
                                << QPointF(a.center().x(), a.bottom() - 1) << QPointF(a.left(), a.top() + 6));
    }, true);
    trim->ActiveSmallButtonRect = trim->SmallButtonRect;
    trim->YForThumb = 7;
    auto band = [&](QColor c1, QColor c2) {
      return sheet_.Add(40, 10, [=](QPainter& q, QRectF a) {
        QLinearGradient g(a.topLeft(), a.bottomLeft());
        g.setColorAt(0, c1);
        g.setColorAt(1, c2);
        q.fillRect(a, g);
      });
    };
    trim->SelectionRect = band(p_.highlight.lighter(140), p_.highlight);
    // One pixel in on all sides of the 40 x 10 band; the four points below are the corners of this
    // rectangle.
    trim->ClSelRect = vcl::Rect(1, 1, 39, 9);
    trim->LTSelPoint = {1, 1};
    trim->RTSelPoint = {39, 1};
    trim->LBSelPoint = {1, 9};
    trim->RBSelPoint = {39, 9};
    trim->FadeRect = band(p_.accent.lighter(120), p_.accent.darker(120));
    // The fade is drawn by the same helper and so has the same size, which lets it take over the
    // selection's inner rectangle and points. Giving one of them another size would need separate
    // values.
    trim->ClFadeRect = trim->ClSelRect;
    trim->LTFadePoint = trim->LTSelPoint;
    trim->RTFadePoint = trim->RTSelPoint;
    trim->LBFadePoint = trim->LBSelPoint;
    trim->RBFadePoint = trim->RBSelPoint;
    auto marker = [&](QColor c) {
      return sheet_.Add(9, 12, [=](QPainter& q, QRectF a) {
        q.setBrush(c);
        q.setPen(c.darker(160));
        q.drawPolygon(QPolygonF() << a.topLeft() << QPointF(a.right() - 1, a.top()) << QPointF(a.center().x(), a.bottom() - 1));
      }, true);
    };
    trim->MarkerRect = marker(p_.text);
    trim->ActiveMarkerRect = marker(p_.highlight);
    trim->FixedMarkerRect = marker(p_.border);
    trim->YForMarker = 6;
    // The trim handles: flags standing outside the selection's ends, straight on the inner side,
    // in the shape the plain look gives them, edged so that they show over the thumb.
    auto handle = [&](bool right) {
      return sheet_.Add(7, 18, [=, this](QPainter& q, QRectF a) {
        // One shape serves both handles, mirrored. With the part at x 100, the right handle has
        // its inner side at 100.5 and its outer at 106.5, and the left one the reverse. The inner
        // side has the full height; the outer ends halfway down, with a slant between.
        const double inner = right ? a.left() + 0.5 : a.right() - 0.5, outer = right ? a.right() - 0.5 : a.left() + 0.5;
        q.setRenderHint(QPainter::Antialiasing, false);
        q.setBrush(p_.highlight);
        // A dark edge for a light highlight and a light one for a dark highlight.
        q.setPen(p_.highlight.lightness() > 128 ? p_.highlight.darker(220) : p_.highlight.lighter(220));
        q.drawPolygon(QPolygonF() << QPointF(inner, a.top() + 0.5) << QPointF(outer, a.top() + 0.5)
                                  << QPointF(outer, a.top() + a.height() / 2) << QPointF(inner, a.bottom() - 0.5));
      }, true);
    };
    trim->LeftBoundaryRect = handle(false);
    trim->RightBoundaryRect = handle(true);
    trim->YForBoundaryRect = 4;
    trim->ZoomRectLeft = sheet_.Add(6, 10, [&](QPainter& q, QRectF a) { q.fillRect(a, p_.highlight); }, true);
    trim->ZoomRectRight = trim->ZoomRectLeft;
    trim->ZoomMoveRect = sheet_.Add(30, 8, [&](QPainter& q, QRectF a) { q.fillRect(a, p_.highlight.lighter(150)); }, true);
    // Two pixels in at the sides and one at the top and bottom of the 30 x 8 part; the points
    // below repeat its corners.
    trim->ClZMRect = vcl::Rect(2, 1, 28, 7);
    trim->LTZMPoint = {2, 1};
    trim->RTZMPoint = {28, 1};
    trim->LBZMPoint = {2, 7};
    trim->RBZMPoint = {28, 7};
    trim->YForChangeZoomArea = 13;
    trim->InternalSelectionMouseInterval = 10;
    trim->ExternalSelectionMouseInterval = 1;
    trim->TriangleColor = Colour(Mix(p_.face, p_.window, 0.5));
    trim->TriangleBorderColor = Colour(p_.border);
    // This must be the very colour Add fills behind these parts, or that background would not be
    // recognised as transparent.
    trim->TransparentColor = Colour(kKey);
    trim->YBetweenScale = 6;

    auto* slider = Make<orb::TOrbBoundlessSliderSkinData>("OrbBoundlessSlider");
    // No new drawing: several objects may point at one part of the sheet. The corners below use
    // the size of 200 x 26 because that is how the trim's part was drawn.
    slider->SkinRect = trim->SkinRect;
    Corners(*slider, 200, 26, corner);
    slider->ThumbRect = trim->ButtonRect;
    slider->ThumbLT = {2, 2};
    // Two pixels in from the right and bottom of the 10 x 20 button part.
    slider->ThumbRB = {8, 18};
    slider->ProgressArea = trim->TrackArea;

    auto* list = Make<orb::TOrbPanelListViewSkinData>("OrbPanelListView");
    // Undoes the 0 from Make, as this object takes colours and a font but no part of the picture.
    // The two trees below do the same.
    list->PictureIndex = -1;
    list->FontName = "DejaVu Sans";
    list->FontColor = Colour(p_.windowText);
    list->ItemColor = Colour(p_.window);
    // The window colour a fifth of the way toward the face: a second item colour that differs just
    // slightly from the first.
    list->ItemSecondColor = Colour(Mix(p_.window, p_.face, 0.2));
    list->ItemActiveColor = Colour(p_.highlight);
    list->GridColor = Colour(p_.border);

    auto* tree = Make<orb::TOrbTreeViewSkinData>("OrbTreeView");
    tree->PictureIndex = -1;
    tree->FontName = "DejaVu Sans";
    tree->FontColor = Colour(p_.windowText);
    tree->BGColor = Colour(p_.window);
    tree->LineColor = Colour(p_.border);
    tree->ActiveLineColor = Colour(p_.highlight);
    tree->FontActiveColor = Colour(p_.highlightText);

    auto* ext = Make<orb::TOrbExtTreeViewSkinData>("OrbExtTreeView");
    ext->PictureIndex = -1;
    ext->FontName = ext->RootItemFontName = "DejaVu Sans";
    ext->FontColor = ext->RootItemFontColor = Colour(p_.windowText);
    ext->RootItemFontStyle = vcl::fsBold;
    ext->ItemColor = Colour(p_.window);
    ext->ItemSecondColor = Colour(Mix(p_.window, p_.face, 0.2));
    ext->ItemActiveColor = Colour(p_.highlight);
    ext->ActiveFontColor = Colour(p_.highlightText);
    // Halfway between the text and the window colour it lies on.
    ext->DisabledFontColor = Colour(Mix(p_.windowText, p_.window, 0.5));

    auto* editTrack = Make<orb::TOrbEditTrackBarSkinData>("OrbEditTrackBar");
    editTrack->SkinRect = trim->SkinRect;
    Corners(*editTrack, 200, 26, corner);
    editTrack->TrackArea = trim->TrackArea;
    editTrack->ButtonRect = trim->ButtonRect;
    editTrack->ActiveButtonRect = trim->ActiveButtonRect;
    editTrack->FontName = "DejaVu Sans";
    editTrack->FontColor = Colour(p_.windowText);

    // Uses parts of the sheet, so it keeps picture 0.
    auto* items = Make<orb::TesselSkinData>("PeCollections");
    items->FontName = "DejaVu Sans";
    items->FontColor = Colour(p_.windowText);
    const TRect item = sheet_.Add(40, 40, [&](QPainter& q, QRectF a) {
      Bevel(q, a, p_.window, Mix(p_.window, p_.face, 0.25), p_.border, std::min(p_.radius, 6), false);
    });
    const TRect selected = sheet_.Add(40, 40, [&](QPainter& q, QRectF a) {
      Bevel(q, a, p_.highlight.lighter(150), p_.highlight, p_.highlight.darker(140), std::min(p_.radius, 6), p_.gloss);
    });
    // The inner rectangle counts from the part's own corner: 4 pixels in on all sides of 40 x 40.
    // Thumbnails use the same two pictures with 3 pixels, which leaves them a little more room.
    items->AddRect("Preset.Background", item, vcl::Rect(4, 4, 36, 36));
    items->AddRect("Preset.Selected.Background", selected, vcl::Rect(4, 4, 36, 36));
    items->AddRect("Thumbnail.Background", item, vcl::Rect(3, 3, 37, 37));
    items->AddRect("Thumbnail.Selected.Background", selected, vcl::Rect(3, 3, 37, 37));

    auto* thumbs = Make<orb::TOrbThumbnailBrowserData>("OrbThumbnailItems");
    // The three item kinds share the part drawn for the collections above, and likewise the
    // selected one.
    thumbs->PTItemRect = thumbs->PLItemRect = thumbs->PWIItemRect = item;
    thumbs->PTSelectItemRect = thumbs->PLSelectItemRect = thumbs->PWISelectItemRect = selected;
    thumbs->PTFontName = thumbs->PLFontName = thumbs->PLFontName1 = "DejaVu Sans";
    thumbs->PTFontColor = thumbs->PLFontColor = thumbs->PLFontColor1 = Colour(p_.windowText);
  }

  // Saves the folder, the picture and then skin.ini, and stops at the first failure with the
  // reason in error. What was written before that point stays on disk.
  bool Write(const QString& folder, QString* error) {
    // mkpath also succeeds when the folder is already there, so a skin can be made again in place.
    if (!QDir().mkpath(folder)) {
      *error = "cannot create " + folder;
      return false;
    }
    // The format follows from the file name. PNG is lossless, so the key colour comes back exactly
    // as drawn.
    if (!sheet_.Image().save(QDir(folder).filePath("controls.png"))) {
      *error = "cannot write the picture";
      return false;
    }
    vcl::TMemIniFile ini(QDir(folder).filePath("skin.ini"));
    // Drops what an earlier skin.ini may have held, so that no old control remains beside the new
    // ones. Nothing reaches the disk before UpdateFile.
    ini.Clear();
    ini.WriteString("SKININFO", "name", p_.name);
    // The single picture is listed under "0", the index that Make gives the objects.
    ini.WriteInteger("PICTURES", "count", 1);
    ini.WriteString("PICTURES", "0", "controls.png");
    const QString s = "SKINCOLORS";
    ini.WriteInteger(s, "cBtnFace", Colour(p_.face));
    ini.WriteInteger(s, "cBtnText", Colour(p_.text));
    ini.WriteInteger(s, "cBtnHighLight", Colour(p_.face.lighter(140)));
    ini.WriteInteger(s, "cBtnShadow", Colour(p_.face2));
    ini.WriteInteger(s, "cWindow", Colour(p_.window));
    ini.WriteInteger(s, "cWindowText", Colour(p_.windowText));
    ini.WriteInteger(s, "cHighLight", Colour(p_.highlight));
    ini.WriteInteger(s, "cHighLightText", Colour(p_.highlightText));
    // Plain pointers for the call, in the order of creation; the objects stay owned by the
    // generator.
    std::vector<TspDataSkinControl*> list;
    for (const auto& o : objects_) list.push_back(o.get());
    WriteSkinControls(ini, list);
    if (!ini.UpdateFile()) {
      *error = "cannot write skin.ini";
      return false;
    }
    return true;
  }

 private:
  // Held by reference, so the palette has to outlive the generator; main declares it first.
  const Palette& p_;
  Sheet sheet_;
  std::vector<std::unique_ptr<TspDataSkinControl>> objects_;
};

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when the palette cannot be read or the skin cannot
// be written, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PALETTE.txt OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  // Has to be set before the application object is created, as that is when Qt picks its platform.
  // Offscreen lets the tool run without a display, for example in a build.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Palette palette;
  QString error;
  // Arguments arrive in the system's own encoding, so they are converted from that to keep folder
  // names with accented letters intact.
  if (!ReadPalette(QString::fromLocal8Bit(argv[1]), &palette, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  Generator g(palette);
  g.Build();
  if (!g.Write(QString::fromLocal8Bit(argv[2]), &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
