// The image transforms and the effect catalogue, drawn with Qt on copies of the frames.
#include "components/image_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QXmlStreamReader>

#include "controls/picture.h"
#include "qx/framekit.h"
#include "qxcom/runtime.h"

using qxcom::ComPtr;

namespace family {
namespace {

constexpr LONG kBGRA = LONG(0x80000040u);  // rows bottom-up

struct Effect {
  const char16_t* name;
  // Compose switches on this number when a script passes it as effectid, so a new entry here needs
  // a matching case there.
  LONG id;
};
struct Category {
  const char16_t* name;
  std::vector<Effect> effects;
};
// Built once, on first use, and not changed afterwards, which is why EffectAt may hand out
// pointers into it.
const std::vector<Category>& Catalogue() {
  static const std::vector<Category> categories = {
      {u"Basic", {{u"Cross fade", 1}, {u"Wipe right", 2}, {u"Wipe down", 3}}},
      {u"Motion", {{u"Slide left", 4}, {u"Push up", 5}}},
  };
  return categories;
}
// A negative category treats the categories as one continuous list. For effect 3 the three entries
// of the first category are skipped, leaving index 0 of the second, "Slide left". Null means that
// an index is out of range.
const Effect* EffectAt(LONG category, LONG effect) {
  const auto& cats = Catalogue();
  if (effect < 0) return nullptr;
  if (category < 0) {
    for (const Category& c : cats) {
      if (effect < LONG(c.effects.size())) return &c.effects[size_t(effect)];
      effect -= LONG(c.effects.size());
    }
    return nullptr;
  }
  if (category >= LONG(cats.size()) || effect >= LONG(cats[size_t(category)].effects.size())) return nullptr;
  return &cats[size_t(category)].effects[size_t(effect)];
}

BSTR Bstr(const char16_t* s) { return SysAllocString(reinterpret_cast<LPCOLESTR>(s)); }

// The fallback covers a missing attribute as well as text that does not start with a number.
// std::stod stops at the first character it cannot use, so "12px" reads as 12.
double Number(const std::map<std::string, std::string>& a, const char* key, double fallback) {
  auto it = a.find(key);
  if (it == a.end()) return fallback;
  try {
    return std::stod(it->second);
  } catch (...) {
    return fallback;
  }
}
std::string Text(const std::map<std::string, std::string>& a, const char* key) {
  auto it = a.find(key);
  return it == a.end() ? std::string() : it->second;
}
// A 0x00BBGGRR colour with an alpha.
QColor Colour(double bgr, double alpha) {
  // A negative colour becomes 0, black, before the conversion to unsigned. The low byte is red, so
  // 255 is pure red and 16711680 (0xFF0000) pure blue.
  auto c = uint32_t(std::max(0.0, bgr));
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), std::clamp(int(alpha), 0, 255));
}

// How far along its timeline an element is at the time: 0 to 1 over the fade-in, 1 to 0 over
// the fade-out at the end; both lengths are parts of 100.
double Visibility(const std::map<std::string, std::string>& t, double time) {
  double begin = Number(t, "begin", 0), end = Number(t, "end", 100);
  double in = Number(t, "fadein", 0), out = Number(t, "fadeout", 0);
  if (time < begin || time > end) return 0;
  double v = 1;
  if (in > 0 && time < begin + in) v = (time - begin) / in;
  // The lower value wins where the two fades overlap. With begin 0, end 100 and both lengths 80,
  // time 30 gives 30/80 = 0.375 for the fade-in and 70/80 = 0.875 for the fade-out, so the result
  // is 0.375.
  if (out > 0 && time > end - out) v = std::min(v, (end - time) / out);
  return std::clamp(v, 0.0, 1.0);
}

void DrawText(QImage& img, const CImageTransforms::Operation& op, double time) {
  const auto& a = op.attributes;
  double alpha = Visibility(op.timeline, time);
  if (alpha <= 0) return;
  // The edges are fractions of the picture, so a script fits frames of different sizes. The box
  // serves just to centre the text: nothing wraps or clips, and a long line runs past its sides.
  QRectF box(Number(a, "rect-left", 0) * img.width(), Number(a, "rect-top", 0) * img.height(),
             (Number(a, "rect-right", 1) - Number(a, "rect-left", 0)) * img.width(),
             (Number(a, "rect-bottom", 1) - Number(a, "rect-top", 0)) * img.height());
  QFont font(QString::fromStdString(Text(a, "font-name")));
  // The font size is a fraction of the picture height: 0.5 on 480 rows gives 240 pixels. Qt needs
  // a pixel size above zero, hence the minimum of 1.
  font.setPixelSize(std::max(1, int(Number(a, "font-size", 0.35) * img.height())));
  font.setBold(Number(a, "font-bold", 0) != 0);
  font.setItalic(Number(a, "font-italic", 0) != 0);
  font.setUnderline(Number(a, "font-underline", 0) != 0);
  font.setStrikeOut(Number(a, "font-strikeout", 0) != 0);
  QString text = QString::fromStdString(Text(a, "text"));
  QPainterPath path;
  QFontMetricsF metrics(font);
  // addText takes the left end of the baseline, not a corner. With ascent 30, descent 10 and the
  // box centre at 100, the baseline is at 110 and the text spans 80 to 120, centred on 100.
  QPointF origin(box.center().x() - metrics.horizontalAdvance(text) / 2,
                 box.center().y() + (metrics.ascent() - metrics.descent()) / 2);
  path.addText(origin, font, text);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(alpha);
  // Shadow, edge and fill are painted in this order because each covers the one before. Both
  // shadow distances scale with the height, so the shadow keeps its direction when the picture's
  // proportions change.
  if (Number(a, "shadow-visible", 0) != 0) {
    QPointF d(Number(a, "shadow-distancex", 0) * img.height(), Number(a, "shadow-distancey", 0) * img.height());
    p.fillPath(path.translated(d), Colour(Number(a, "shadow-color", 0), Number(a, "shadow-alpha", 120)));
  }
  if (Number(a, "edge-visible", 0) != 0) {
    QPen pen(Colour(Number(a, "edge-color", 0), Number(a, "edge-alpha", 255)));
    // The pen is centred on the glyph outline, so about half its width falls inside, where the
    // fill is then painted over it.
    pen.setWidthF(std::max(1.0, Number(a, "edge-dist", 0) * font.pixelSize()));
    p.strokePath(path, pen);
  }
  p.fillPath(path, Colour(Number(a, "brush-color1", 0xFFFFFF), Number(a, "brush-alpha1", 255)));
}

// Draws the transition at progress p, from 0 (all from) to 1 (all to). The result has the size of
// from, to which the second picture is stretched. An unknown effect number returns from unchanged.
QImage Compose(const QImage& from, const QImage& to, int effect, double p) {
  QImage out = from.copy();
  QImage next = to.scaled(from.size());
  QPainter painter(&out);
  int w = out.width(), h = out.height();
  switch (effect) {
    case 1:
      painter.setOpacity(p);
      painter.drawImage(0, 0, next);
      break;
    // Source and target rectangles are the same, so the new picture is uncovered in place rather
    // than moved. At width 200 and p 0.25 the first 50 columns show it.
    case 2: painter.drawImage(QRect(0, 0, int(w * p), h), next, QRect(0, 0, int(w * p), h)); break;
    case 3: painter.drawImage(QRect(0, 0, w, int(h * p)), next, QRect(0, 0, w, int(h * p))); break;
    // The new picture comes in from the right over the old one, which stays put: at width 200 and
    // p 0.25 its left edge is at 150.
    case 4: painter.drawImage(int(w * (1 - p)), 0, next); break;
    // Both pictures move up together: at height 100 and p 0.25 the old one is drawn at -25 and the
    // new one at 75.
    case 5:
      painter.drawImage(0, -int(h * p), from);
      painter.drawImage(0, int(h * (1 - p)), next);
      break;
    default: break;
  }
  return out;
}

}  // namespace

// A frame as a picture (the controls' conversion); null for one it cannot read.
QImage ToImage(IUnknown* unknown) {
  ComPtr<IQXUncompressedVideoFrame> f;
  if (!unknown || FAILED(unknown->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void())) || !f) return {};
  QImage img = FrameToImage(f.get());
  return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32);
}

ComPtr<IUnknown> ToFrame(const QImage& source) {
  // On a little-endian machine ARGB32 pixels lie in memory as blue, green, red, alpha, so whole
  // rows can be copied into the frame without reordering.
  QImage img = source.convertToFormat(QImage::Format_ARGB32);
  ComPtr<IQXUncompressedVideoFrame> f;
  if (FAILED(CoCreateInstance(CLSID_CQXUncompressedVideoFrame, nullptr, 0x17, IID_IQXUncompressedVideoFrame,
                              f.put_void())) || !f)
    return {};
  // Size and colour space are set before the strides and the buffer, which are worked out from
  // them.
  f->put_Width(img.width());
  f->put_Height(img.height());
  f->put_AspectRatioX(img.width());
  f->put_AspectRatioY(img.height());
  f->put_ColorSpace(kBGRA);
  f->SetDefaultStrides();
  if (FAILED(f->AllocateBuffer(-1))) return {};
  BYTE* plane = nullptr;
  LONG stride = 0;
  f->get_Plane(0, &plane);
  f->get_Stride(0, &stride);
  if (!plane) return {};
  // Turns the rows over: in a picture of 480 rows, row 0 goes to row 479 of the plane. The stride
  // is applied to the plane alone and must be positive; the copy takes just the pixels, not the
  // padding after them.
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(plane + size_t(img.height() - 1 - y) * size_t(stride), img.constScanLine(y), size_t(img.width()) * 4);
  ComPtr<IUnknown> u;
  f->QueryInterface(IID_IUnknown, u.put_void());
  return u;
}


// ---- the transforms ------------------------------------------------------------------------------
HRESULT CImageTransforms::SetTime(double time) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  time_ = time;
  return S_OK;
}

// A script that is malformed or holds an unknown operation is reported through ok as
// VARIANT_FALSE, while the call itself returns S_OK. The old script is dropped first, so after a
// refusal Transform has no operations and hands back source 0 as it is.
HRESULT CImageTransforms::SetXml(BSTR script, VARIANT_BOOL* ok) {
  if (!ok) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *ok = VARIANT_FALSE;
  script_.clear();
  QXmlStreamReader xml(QString::fromUtf16(reinterpret_cast<const char16_t*>(script ? script : u""),
                                          script ? qsizetype(SysStringLen(script)) : 0));
  std::vector<Operation> ops;
  int depth = 0;
  auto attributes = [&] {
    std::map<std::string, std::string> out;
    for (const auto& at : xml.attributes()) out[at.name().toString().toStdString()] = at.value().toString().toStdString();
    return out;
  };
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      if (depth == 1 && xml.name() != QLatin1String("transforms")) return S_OK;
      // Children of the root are the operations, in running order. A timeline one level deeper
      // belongs to the operation opened last, so ops cannot be empty when ops.back() is used.
      if (depth == 2) ops.push_back({xml.name().toString().toStdString(), attributes(), {}});
      if (depth == 3 && xml.name() == QLatin1String("timeline")) ops.back().timeline = attributes();
    } else if (xml.isEndElement()) {
      // An element written as <a/> also produces an end event, so the depth stays balanced.
      --depth;
    }
  }
  if (xml.hasError()) return S_OK;
  // One unknown name refuses the whole script. Transform relies on this: its last branch takes
  // whatever is neither a resize nor a text as a render.
  for (const Operation& op : ops)
    if (op.name != "ImageTransform-TransformResize" && op.name != "ImagePaint-DrawAnimatedText" &&
        op.name != "ImageCompose-Render")
      return S_OK;
  script_ = std::move(ops);
  *ok = VARIANT_TRUE;
  return S_OK;
}

HRESULT CImageTransforms::SetSource(LONG index, VARIANT source) {
  if (index < 0 || index > 15) return E_INVALIDARG;
  if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // An IDispatch is an IUnknown and shares its place in the VARIANT, so punkVal serves both types.
  // A null pointer is accepted here and later counts as a missing source.
  sources_[index] = source.punkVal;
  return S_OK;
}

// Failure shows in ok, not in the HRESULT. The previous result is dropped at the start, so after a
// failed run GetResult returns E_FAIL instead of an outdated frame.
HRESULT CImageTransforms::Transform(VARIANT_BOOL* ok) {
  if (!ok) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *ok = VARIANT_FALSE;
  result_ = nullptr;
  auto source = [&](LONG i) {
    auto it = sources_.find(i);
    return it == sources_.end() ? QImage() : ToImage(it->second.get());
  };
  // Source 0 must be readable even when the script just composes sources 1 and 2.
  QImage current = source(0);
  if (current.isNull()) return S_OK;
  for (const Operation& op : script_) {
    if (op.name == "ImageTransform-TransformResize") {
      int w = int(Number(op.attributes, "width", current.width())), h = int(Number(op.attributes, "height", current.height()));
      if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return S_OK;
      current = current.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (op.name == "ImagePaint-DrawAnimatedText") {
      DrawText(current, op, time_);
    } else {
      // The composed picture replaces the current one, so what earlier operations drew is lost;
      // text meant to lie on a transition has to come after it.
      QImage a = source(1), b = source(2);
      if (a.isNull() || b.isNull()) return S_OK;
      // Progress is the time since begin divided by the fade-in. With begin 20 and fadein 40, time
      // 30 gives 0.25. A fade-in of zero or less counts as 100, which also avoids dividing by
      // zero.
      double in = Number(op.timeline, "fadein", 100);
      double p = std::clamp((time_ - Number(op.timeline, "begin", 0)) / (in > 0 ? in : 100), 0.0, 1.0);
      current = Compose(a, b, int(Number(op.attributes, "effectid", 0)), p);
    }
  }
  result_ = ToFrame(current);
  if (result_) *ok = VARIANT_TRUE;
  return S_OK;
}

HRESULT CImageTransforms::GetResult(LONG index, VARIANT* result) {
  if (!result) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // VariantInit does not release earlier contents, so the caller must pass a variant that holds
  // nothing.
  VariantInit(result);
  if (index != 0 || !result_) return E_FAIL;
  result->vt = VT_UNKNOWN;
  result->punkVal = result_.get();
  // The variant carries a reference of its own, which the caller releases; result_ keeps the frame
  // for further calls.
  result->punkVal->AddRef();
  return S_OK;
}

// ---- the catalogue -------------------------------------------------------------------------------
HRESULT CImageCompose3::SetParam(BSTR, VARIANT) { return S_OK; }
HRESULT CImageCompose3::get_TilesWidth(LONG* value) {
  if (!value) return E_POINTER;
  *value = 8;
  return S_OK;
}
HRESULT CImageCompose3::get_TilesHeight(LONG* value) {
  if (!value) return E_POINTER;
  *value = 6;
  return S_OK;
}
HRESULT CImageCompose3::GetCategoriesCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = LONG(Catalogue().size());
  return S_OK;
}
HRESULT CImageCompose3::GetCategoryName(LONG category, BSTR* name) {
  if (!name) return E_POINTER;
  if (category < 0) {
    *name = Bstr(u"All");
    return S_OK;
  }
  if (category >= LONG(Catalogue().size())) return E_INVALIDARG;
  *name = Bstr(Catalogue()[size_t(category)].name);
  return S_OK;
}
HRESULT CImageCompose3::GetEffectsCount(LONG category, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (category >= LONG(Catalogue().size())) return E_INVALIDARG;
  // A negative category adds up the whole catalogue, 3 + 2 = 5, matching the continuous numbering
  // in EffectAt.
  for (size_t i = 0; i < Catalogue().size(); ++i)
    if (category < 0 || LONG(i) == category) *count += LONG(Catalogue()[i].effects.size());
  return S_OK;
}
HRESULT CImageCompose3::GetEffectName(LONG category, LONG effect, BSTR* name) {
  if (!name) return E_POINTER;
  const Effect* e = EffectAt(category, effect);
  if (!e) return E_INVALIDARG;
  *name = Bstr(e->name);
  return S_OK;
}
// Turns a position into the id that scripts use. The two differ: category 1, effect 0 has id 4.
HRESULT CImageCompose3::GetEffectAt(LONG category, LONG effect, LONG* id) {
  if (!id) return E_POINTER;
  const Effect* e = EffectAt(category, effect);
  if (!e) return E_INVALIDARG;
  *id = e->id;
  return S_OK;
}

}  // namespace family
