/*
 * Draws timed subtitle text onto uncompressed video frames in place. The property setters and the
 * XML given to put_Settings fill one style and a list of timed items. Draw picks the item for the
 * frame's time stamp, has Qt render its text to a transparent layer of the frame's size, and
 * blends that layer into the pixels in the frame's own colour space. Style values are stored
 * unchecked and brought into range when they are used. Nothing is cached, so each frame that shows
 * text pays for a full rendering.
 */
#include "codecs/subtitle_painter.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "qx/media_codes.h"

namespace family {

using qxcom::ComPtr;

namespace {

// Qt draws text only with a GUI application; a process without one gets an offscreen one.
bool EnsureGuiApplication() {
  // The application object is one per process while painters can be many, so the setup runs once
  // however many threads draw.
  static std::once_flag once;
  std::call_once(once, [] {
    // An application made by the host is left in place. If it is not a GUI one, the cast at the
    // end fails and Draw returns E_FAIL.
    if (QCoreApplication::instance()) return;
    // Has to precede the constructor, which is where Qt chooses its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "clipwave-family";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
  });
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QString ToQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

VARIANT_BOOL Vb(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

// The text laid out over a transparent picture of the frame's size.
QImage RenderText(const CQXSubtitlePainter::Style& s, const std::u16string& text, int width, int height) {
  QImage layer(width, height, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter painter(&layer);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(ToQString(s.fontName));
  // The finite test comes first since std::clamp passes a NaN through, and rounding it to an
  // integer has no defined result.
  const double size = std::isfinite(s.fontSize) ? std::clamp(s.fontSize, 1.0, 1000.0) : 12.0;
  // The size is measured on a picture 240 lines high and scales with the frame: 12 becomes 24
  // pixels at 480 lines. At 120 lines it would be 6, and the lower limit raises it to 10.
  font.setPixelSize(std::max(10, static_cast<int>(std::lround(size * height / 240.0))));
  font.setBold(s.bold);
  font.setItalic(s.italic);
  font.setUnderline(s.underline);
  font.setStrikeOut(s.strikeout);
  painter.setFont(font);
  const int margin = std::max(2, height / 20);
  // On a 640x480 frame the margin is 24, and the text wraps within a box at (32, 24) of 576 by
  // 432.
  const QRect box(width / 20, margin, width - width / 10, height - 2 * margin);
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap | (s.top ? Qt::AlignTop : Qt::AlignBottom);
  const QString q = ToQString(text);
  // A dark outline keeps the text readable on any picture.
  painter.setPen(QColor(0, 0, 0));
  // The outline is the text drawn again at each offset in a square. A 24-pixel font gives 2, hence
  // 24 copies, and the number grows with the square of the width.
  const int outline = std::max(1, font.pixelSize() / 12);
  for (int dy = -outline; dy <= outline; ++dy)
    for (int dx = -outline; dx <= outline; ++dx)
      if (dx || dy) painter.drawText(box.translated(dx, dy), flags, q);
  // An OLE colour holds red in its low byte.
  painter.setPen(QColor(static_cast<int>(s.color & 0xFF), static_cast<int>((s.color >> 8) & 0xFF),
                        static_cast<int>((s.color >> 16) & 0xFF)));
  // Comes after the dark copies so that the coloured text lies on top of them.
  painter.drawText(box, flags, q);
  painter.end();
  return layer;
}

struct Yuv {
  int y, u, v;
};
// Integer BT.601 conversion to limited range, with coefficients scaled by 256000. White gives 16 +
// 219 = 235 and black gives 16; for any grey the chroma coefficients cancel out and leave 128.
Yuv ToYuv(int r, int g, int b) {
  return {16 + (65738 * r + 129057 * g + 25064 * b + 32768) / 256 / 1000,
          128 + (-37945 * r - 74494 * g + 112439 * b) / 256 / 1000,
          128 + (112439 * r - 94154 * g - 18285 * b) / 256 / 1000};
}

// Rounded mix on a 0 to 255 scale: alpha 0 returns `under` and 255 returns `over` exactly. Mixing
// 200 over 100 at alpha 128 gives 38427 / 255 = 150.
int Blend(int under, int over, int alpha) { return (over * alpha + under * (255 - alpha) + 127) / 255; }

// The layer's colour at a pixel, unpremultiplied, and its opacity scaled by the text alpha.
struct Paint {
  int r, g, b, a;
};
Paint PaintAt(const QImage& layer, int x, int y, int textAlpha) {
  const QRgb p = reinterpret_cast<const QRgb*>(layer.constScanLine(y))[x];
  const int a = qAlpha(p);
  // A fully transparent pixel has no colour to recover, and the divisions below would be by zero.
  if (a == 0) return {0, 0, 0, 0};
  // Stored channels are already multiplied by alpha. A red of 64 at alpha 128 is really 127, and a
  // text alpha of 128 then lowers the opacity to 64.
  return {qRed(p) * 255 / a, qGreen(p) * 255 / a, qBlue(p) * 255 / a, a * textAlpha / 255};
}

// Returns false for a colour space it cannot paint or a missing plane, which Draw reports as
// E_INVALIDARG. The layer must have the frame's size, because the same x and y index both.
bool BlendInto(IQXUncompressedVideoFrame* frame, const QImage& layer, int textAlpha) {
  LONG cs = 0, w = 0, h = 0;
  frame->get_ColorSpace(&cs);
  frame->get_Width(&w);
  frame->get_Height(&h);
  const bool bottomUp = QxColorSpaceBottomUp(cs);
  const LONG code = QxColorSpaceCode(cs);
  BYTE* plane[3] = {};
  LONG stride[3] = {};
  for (LONG i = 0; i < 3; ++i) {
    frame->get_Plane(i, &plane[i]);
    frame->get_Stride(i, &stride[i]);
  }
  if (!plane[0]) return false;
  auto row = [&](int p, int y, int rows) { return plane[p] + static_cast<ptrdiff_t>(bottomUp ? rows - 1 - y : y) * stride[p]; };
  if (code == QX_CS_PLANAR420 || code == QX_CS_PLANAR420_YVU) {
    if (!plane[1] || !plane[2]) return false;
    // The two layouts differ only in which chroma plane comes first, so for YVU the U plane is 2
    // and V is 1.
    const int up = code == QX_CS_PLANAR420 ? 1 : 2, vp = 3 - up;
    for (int y = 0; y < h; ++y) {
      BYTE* luma = row(0, y, h);
      for (int x = 0; x < w; ++x) {
        const Paint p = PaintAt(layer, x, y, textAlpha);
        if (p.a) luma[x] = static_cast<BYTE>(Blend(luma[x], ToYuv(p.r, p.g, p.b).y, p.a));
      }
    }
    // One chroma sample covers a 2x2 block. The bounds admit only full blocks, which keeps PaintAt
    // inside the layer.
    for (int y = 0; y + 1 < h; y += 2) {
      BYTE* u = row(up, y / 2, h / 2);
      BYTE* v = row(vp, y / 2, h / 2);
      for (int x = 0; x + 1 < w; x += 2) {
        int r = 0, g = 0, b = 0, a = 0;
        for (int k = 0; k < 4; ++k) {
          const Paint p = PaintAt(layer, x + (k & 1), y + (k >> 1), textAlpha);
          // Colours are weighted by opacity so that transparent neighbours do not darken the edge.
          // With one opaque pixel out of four the block takes that pixel's colour, at an opacity
          // of 255 / 4 = 63.
          r += p.r * p.a, g += p.g * p.a, b += p.b * p.a, a += p.a;
        }
        if (!a) continue;
        const Yuv c = ToYuv(r / a, g / a, b / a);
        u[x / 2] = static_cast<BYTE>(Blend(u[x / 2], c.u, a / 4));
        v[x / 2] = static_cast<BYTE>(Blend(v[x / 2], c.v, a / 4));
      }
    }
    return true;
  }
  if (code == QX_CS_YUYV422) {
    for (int y = 0; y < h; ++y) {
      BYTE* line = row(0, y, h);
      // Two pixels share four bytes in the order Y, U, Y, V. For x = 2 these are bytes 4 to 7,
      // with each luma blended by itself and the chroma by the pair's weighted mean.
      for (int x = 0; x + 1 < w; x += 2) {
        const Paint p0 = PaintAt(layer, x, y, textAlpha), p1 = PaintAt(layer, x + 1, y, textAlpha);
        if (p0.a) line[x * 2] = static_cast<BYTE>(Blend(line[x * 2], ToYuv(p0.r, p0.g, p0.b).y, p0.a));
        if (p1.a) line[x * 2 + 2] = static_cast<BYTE>(Blend(line[x * 2 + 2], ToYuv(p1.r, p1.g, p1.b).y, p1.a));
        const int a = p0.a + p1.a;
        if (!a) continue;
        const Yuv c = ToYuv((p0.r * p0.a + p1.r * p1.a) / a, (p0.g * p0.a + p1.g * p1.a) / a,
                            (p0.b * p0.a + p1.b * p1.a) / a);
        line[x * 2 + 1] = static_cast<BYTE>(Blend(line[x * 2 + 1], c.u, a / 2));
        line[x * 2 + 3] = static_cast<BYTE>(Blend(line[x * 2 + 3], c.v, a / 2));
      }
    }
    return true;
  }
  if (code == QX_CS_BGRX32 || code == QX_CS_BGR24) {
    const int bytes = code == QX_CS_BGRX32 ? 4 : 3;
    for (int y = 0; y < h; ++y) {
      BYTE* line = row(0, y, h);
      for (int x = 0; x < w; ++x) {
        const Paint p = PaintAt(layer, x, y, textAlpha);
        if (!p.a) continue;
        // Bytes lie in blue, green, red order; the fourth byte of a 32-bit pixel is left as it
        // was.
        BYTE* px = line + x * bytes;
        px[0] = static_cast<BYTE>(Blend(px[0], p.b, p.a));
        px[1] = static_cast<BYTE>(Blend(px[1], p.g, p.a));
        px[2] = static_cast<BYTE>(Blend(px[2], p.r, p.a));
      }
    }
    return true;
  }
  return false;
}

}  // namespace

CQXSubtitlePainter::CQXSubtitlePainter() = default;
CQXSubtitlePainter::~CQXSubtitlePainter() = default;

HRESULT CQXSubtitlePainter::Draw(IUnknown* Frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ComPtr<IQXUncompressedVideoFrame> frame;
  if (!Frame || FAILED(Frame->QueryInterface(frame.put())) || !frame) return E_INVALIDARG;
  double ts = 0;
  frame->get_TimeStamp(&ts);
  const Item* shown = nullptr;
  // An item shows from its time up to, but not including, time plus delay: 1000 with a delay of
  // 500 ends just before 1500. Where items overlap, the last in the list wins.
  for (const Item& item : items_)
    if (ts >= item.time && ts < item.time + item.delay) shown = &item;
  // Frames without text leave here untouched, before any Qt application is needed.
  if (!shown || shown->text.empty()) return S_OK;
  LONG w = 0, h = 0;
  frame->get_Width(&w);
  frame->get_Height(&h);
  // The layer takes four bytes per pixel, so this limit caps it at 1 GiB.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return E_INVALIDARG;
  if (!EnsureGuiApplication()) return E_FAIL;
  const QImage layer = RenderText(style_, shown->text, static_cast<int>(w), static_cast<int>(h));
  return BlendInto(frame.get(), layer, std::clamp<LONG>(style_.alpha, 0, 255)) ? S_OK : E_INVALIDARG;
}

// Parses into local copies and stores style and items together only after the whole text has been
// read without error, so malformed XML changes nothing. The style starts from the current one, so
// elements that are absent keep their values. The lock is not held while parsing.
HRESULT CQXSubtitlePainter::put_Settings(BSTR value) {
  QXmlStreamReader xml(ToQString(std::u16string(qxcom::View(value))));
  Style style;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    style = style_;
  }
  std::vector<Item> items;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("SPTrack")) return E_INVALIDARG;
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("TextSettings")) {
      // Steps over the element with its children; otherwise the loop would descend into them.
      xml.skipCurrentElement();
      continue;
    }
    Item item;
    bool timed = false;
    while (xml.readNextStartElement()) {
      const QString name = xml.name().toString();
      // Leaves the reader at the closing tag, ready for the next sibling. A nested element here
      // counts as an error, which the check after the loop catches.
      const QString text = xml.readElementText();
      const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
      // Only "1" turns a flag on; a word such as "true" reads as off.
      const bool flag = text.trimmed() == QLatin1String("1");
      if (name == QLatin1String("Time")) item.time = text.toDouble(), timed = true;
      else if (name == QLatin1String("Delay")) item.delay = text.toDouble();
      else if (name == QLatin1String("Text")) item.text = wide;
      else if (name == QLatin1String("FontSize")) style.fontSize = text.toDouble();
      else if (name == QLatin1String("FontName")) style.fontName = wide;
      else if (name == QLatin1String("FontBold")) style.bold = flag;
      else if (name == QLatin1String("FontItalic")) style.italic = flag;
      else if (name == QLatin1String("FontUnderline")) style.underline = flag;
      else if (name == QLatin1String("FontStrikeout")) style.strikeout = flag;
    }
    // A block without a Time adds no subtitle but still changes the style. There is one style for
    // the whole track, so the last block that sets a value decides it.
    if (timed) items.push_back(std::move(item));
  }
  if (xml.hasError()) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  style_ = style;
  items_ = std::move(items);
  return S_OK;
}

// Generates a locked getter and setter for one boolean of the style. The setter takes any value
// other than VARIANT_FALSE as true, while the getter gives back only VARIANT_TRUE or
// VARIANT_FALSE.
#define QX_PAINTER_BOOL(NAME, FIELD)                                  \
  HRESULT CQXSubtitlePainter::get_##NAME(VARIANT_BOOL* value) {       \
    std::lock_guard<std::recursive_mutex> guard(lock_);                         \
    if (!value) return E_POINTER;                                     \
    *value = Vb(style_.FIELD);                                        \
    return S_OK;                                                      \
  }                                                                   \
  HRESULT CQXSubtitlePainter::put_##NAME(VARIANT_BOOL value) {        \
    std::lock_guard<std::recursive_mutex> guard(lock_);                         \
    style_.FIELD = value != VARIANT_FALSE;                            \
    return S_OK;                                                      \
  }
QX_PAINTER_BOOL(Top, top)
QX_PAINTER_BOOL(FontBold, bold)
QX_PAINTER_BOOL(FontItalic, italic)
QX_PAINTER_BOOL(FontUnderline, underline)
QX_PAINTER_BOOL(FontStrikeout, strikeout)
#undef QX_PAINTER_BOOL

HRESULT CQXSubtitlePainter::get_TextColor(ULONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!value) return E_POINTER;
  *value = style_.color;
  return S_OK;
}
HRESULT CQXSubtitlePainter::put_TextColor(ULONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Kept whole for the getter, though RenderText uses only the low three bytes: 0x000000FF is pure
  // red.
  style_.color = value;
  return S_OK;
}
HRESULT CQXSubtitlePainter::get_TextAlpha(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!value) return E_POINTER;
  *value = style_.alpha;
  return S_OK;
}
HRESULT CQXSubtitlePainter::put_TextAlpha(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Stored as given and clamped only in Draw: 300 reads back as 300 but paints like 255.
  style_.alpha = value;
  return S_OK;
}
HRESULT CQXSubtitlePainter::get_FontName(BSTR* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!value) return E_POINTER;
  *value = qxcom::AllocBstr(style_.fontName);
  // Tells a failed allocation apart from success by the null string.
  return *value ? S_OK : E_OUTOFMEMORY;
}
HRESULT CQXSubtitlePainter::put_FontName(BSTR value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Copies the characters, so the painter does not depend on the caller's string afterwards.
  style_.fontName.assign(qxcom::View(value));
  return S_OK;
}
HRESULT CQXSubtitlePainter::get_FontSize(double* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!value) return E_POINTER;
  *value = style_.fontSize;
  return S_OK;
}
HRESULT CQXSubtitlePainter::put_FontSize(double value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Any number is accepted, even NaN; RenderText replaces what is not finite with 12 and limits
  // the rest to 1 to 1000.
  style_.fontSize = value;
  return S_OK;
}

}  // namespace family
