/*
 * Turns a text track's samples into timed texts and has a subtitle painter draw them into frames.
 * BuildItems reads and decodes the samples as far as a budget allows, and Items runs it on first
 * use. The setters keep each value in settings_ and pass it on to a painter that already exists.
 * Draw makes the painter on demand and gives it the font and texts as one string, then the
 * remaining settings.
 */
#include "reader/text_track.h"

#include <algorithm>
#include <charconv>

#include "qxbytes/bytes.h"

namespace QTReader {

namespace {

VARIANT_BOOL Vb(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

// "%lf" without the process locale: six decimals and a full stop.
std::u16string Decimal(double v) {
  char buffer[64];
  // 1500 gives 1500.000000; a value too long for the 64 characters comes out as 0.000000.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::u16string(buffer, r.ptr) : std::u16string(u"0.000000");
}

// The characters that cannot stand as they are in element text.
void AppendEscaped(std::u16string* out, std::u16string_view text) {
  for (char16_t c : text) {
    switch (c) {
      case u'<': *out += u"&lt;"; break;
      case u'>': *out += u"&gt;"; break;
      case u'&': *out += u"&amp;"; break;
      default: *out += c; break;
    }
  }
}

void Element(std::u16string* out, std::u16string_view name, std::u16string_view value) {
  *out += u'<';
  *out += name;
  // An empty value becomes a self-closing element such as <FontName/>.
  if (value.empty()) {
    *out += u"/>";
    return;
  }
  *out += u'>';
  AppendEscaped(out, value);
  *out += u"</";
  *out += name;
  *out += u'>';
}

}  // namespace

CQTTextTrack::~CQTTextTrack() = default;

std::u16string CQTTextTrack::DecodeSample(const uint8_t* bytes, size_t size) {
  const qxbytes::BeReader r(bytes, size);
  if (size < 2) return {};
  // A length field of 20 in a 10-byte sample is cut to the 8 bytes that follow it.
  const size_t length = std::min<size_t>(r.U16(0), size - 2);
  const uint8_t* text = bytes + 2;
  if (length >= 2 && ((text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0xFF && text[1] == 0xFE))) {
    const bool big = text[0] == 0xFE;
    std::u16string out;
    // Starts behind the byte-order mark and leaves out an odd last byte: with length 7, the units
    // at 2 and 4 are read.
    for (size_t i = 2; i + 2 <= length; i += 2) {
      const char16_t c = big ? static_cast<char16_t>(text[i] << 8 | text[i + 1])
                             : static_cast<char16_t>(text[i + 1] << 8 | text[i]);
      if (c == 0) break;
      out += c;
    }
    return out;
  }
  size_t n = 0;
  while (n < length && text[n] != 0) ++n;
  return qxcom::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text), n));
}

bool CQTTextTrack::BuildItems(TextBudget* budget) {
  // Set even when texts are dropped, so Items does not read the file again.
  built_ = true;
  items_.clear();
  units_ = 0;
  dropped_ = 0;
  auto* file = dynamic_cast<StreamReader::CFileStreamReader*>(context_.file);
  std::vector<uint8_t> bytes;
  for (const CQTSample& s : samples_) {
    // Empty samples make no item, so an item's index can differ from its sample's.
    if (s.size == 0) continue;
    // The length field counts at most 65535 text bytes: more is never read.
    CQTSample head = s;
    head.size = static_cast<uint32_t>(std::min<uint64_t>(BytesInFile(s), 2 + 0xFFFF));
    // After the first text that does not fit, all later ones are dropped too, so the list has no
    // gaps in the middle.
    if (dropped_ > 0 || !budget->TakeRead(head.size)) {
      ++dropped_;
      continue;
    }
    bytes.resize(head.size);
    size_t got = 0;
    // Text samples lie scattered between the media data: each is read by itself.
    if (file) got = file->ReadAt(bytes.data(), head.size, head.offset);
    else ReadSampleBytes(head, bytes.data(), &got);
    // Decodes only the bytes that arrived; the rest of the reused buffer may still hold the
    // previous sample.
    items_.push_back(CQTTimedText{s.start, s.duration, DecodeSample(bytes.data(), got)});
    units_ += items_.back().text.size();
  }
  return dropped_ == 0;
}

const std::vector<CQTTimedText>& CQTTextTrack::Items() {
  if (!built_) {
    TextBudget budget;
    BuildItems(&budget);
  }
  return items_;
}

void CQTTextTrack::SetTop(bool v) {
  settings_.top = v;
  if (painter_) painter_->put_Top(Vb(v));
}
void CQTTextTrack::SetColor(ULONG v) {
  settings_.color = v;
  if (painter_) painter_->put_TextColor(v);
}
void CQTTextTrack::SetAlpha(LONG v) {
  settings_.alpha = v;
  if (painter_) painter_->put_TextAlpha(v);
}
void CQTTextTrack::SetFontName(std::u16string_view v) {
  settings_.fontName.assign(v);
  if (painter_) {
    qxcom::Bstr name(v);
    painter_->put_FontName(name.get());
  }
}
void CQTTextTrack::SetFontSize(double v) {
  settings_.fontSize = v;
  if (painter_) painter_->put_FontSize(v);
}
void CQTTextTrack::SetBold(bool v) {
  settings_.bold = v;
  if (painter_) painter_->put_FontBold(Vb(v));
}
void CQTTextTrack::SetItalic(bool v) {
  settings_.italic = v;
  if (painter_) painter_->put_FontItalic(Vb(v));
}
void CQTTextTrack::SetUnderline(bool v) {
  settings_.underline = v;
  if (painter_) painter_->put_FontUnderline(Vb(v));
}
void CQTTextTrack::SetStrikeout(bool v) {
  settings_.strikeout = v;
  if (painter_) painter_->put_FontStrikeout(Vb(v));
}

// The first TextSettings element holds the font, and one more follows for each text, with its
// times in milliseconds. The call to Items may read the file.
std::u16string CQTTextTrack::SettingsText() {
  const CQTTextSettings& s = settings_;
  std::u16string out = u"<SPTrack><TextSettings>";
  Element(&out, u"FontSize", Decimal(s.fontSize));
  Element(&out, u"FontName", s.fontName);
  Element(&out, u"FontBold", s.bold ? u"1" : u"0");
  Element(&out, u"FontItalic", s.italic ? u"1" : u"0");
  Element(&out, u"FontUnderline", s.underline ? u"1" : u"0");
  Element(&out, u"FontStrikeout", s.strikeout ? u"1" : u"0");
  out += u"</TextSettings>";
  for (const CQTTimedText& item : Items()) {
    out += u"<TextSettings>";
    Element(&out, u"Time", Decimal(item.start));
    Element(&out, u"Delay", Decimal(item.duration));
    Element(&out, u"Text", item.text);
    out += u"</TextSettings>";
  }
  out += u"</SPTrack>";
  return out;
}

void CQTTextTrack::Draw(IUnknown* frame) {
  // The texts are handed over only when the painter is created. If creation fails, the next Draw
  // tries again.
  if (!painter_) {
    painter_ = context_.objects->Create<IQXSubtitlePainter>(CLSID_CQXSubtitlePainter);
    if (!painter_) return;
    qxcom::ComPtr<IQXSubtitlePainterSettings> settings;
    painter_->QueryInterface(settings.put());
    if (settings) {
      qxcom::Bstr text(SettingsText());
      settings->put_Settings(text.get());
    }
    // The settings the text does not carry, as they were set before the painter existed.
    painter_->put_Top(Vb(settings_.top));
    painter_->put_TextColor(settings_.color);
    painter_->put_TextAlpha(settings_.alpha);
  }
  painter_->Draw(frame);
}

}  // namespace QTReader
