/*
 * Turns the text of INI entries into the values a skin uses, and back. Rects and points both go
 * through ParseSkinNumbers, which takes a complete list or refuses it, so a malformed entry yields
 * the caller's default and not a half-read value. What the rect and point writers put out reads
 * back as the same numbers. WriteOrder touches no INI; it only works out the sequence in which
 * keys are to be written.
 */
#include "skin/skin_values.h"

#include <QStringList>

namespace skin {

int32_t ReadSkinInteger(const TCustomIniFile& ini, const QString& section, const QString& key, int32_t def) {
  return ini.ReadInteger(section, key, def);
}

// Only a missing key gives def: a present "2" or "true" is false even when def is true.
bool ReadSkinBool(const TCustomIniFile& ini, const QString& section, const QString& key, bool def) {
  int v;
  const QString text = ini.ReadString(section, key, QString());
  if (!ini.ValueExists(section, key)) return def;
  return vcl::ParseIniInteger(text, &v) && v == 1;
}

// Needs exactly count numbers. On failure out may already hold the earlier ones, so callers must
// discard it.
bool ParseSkinNumbers(const QString& text, int count, int32_t* out) {
  int field = 0;
  int64_t value = 0;
  bool negative = false, digits = false;
  // A magnitude one past INT32_MAX is INT32_MIN's, which a rect may hold and is written as such.
  auto finish = [&]() {
    // A field without digits fails, as in ",1,2,3". Testing field before the store keeps a surplus
    // number from landing past the end of out.
    if (!digits || field >= count || (!negative && value > INT32_MAX)) return false;
    out[field++] = static_cast<int32_t>(negative ? -value : value);
    value = 0;
    negative = digits = false;
    return true;
  };
  for (QChar c : text) {
    if (c == ',') {
      if (!finish()) return false;
    } else if (c.unicode() >= '0' && c.unicode() <= '9') {
      value = value * 10 + (c.unicode() - '0');
      // Checked after each digit, so the next multiplication by ten fits 64 bits however long the
      // number is.
      if (value > int64_t{INT32_MAX} + 1) return false;
      digits = true;
    } else if ((c == '-' || c == '+') && !digits) {
      // A sign after a digit is dropped like a stray letter: "3-0" reads as 30.
      negative = c == '-';
    }
    // Any other character (a blank, a unit, a stray letter of a skin written by hand) is dropped.
  }
  // The last number has no comma behind it and is stored here; a trailing comma therefore fails.
  return finish() && field == count;
}

TRect ReadSkinRect(const TCustomIniFile& ini, const QString& section, const QString& key, TRect def) {
  int32_t n[4];
  if (!ParseSkinNumbers(ini.ReadString(section, key, QString()), 4, n)) return def;
  return {n[0], n[1], n[2], n[3]};
}

TPoint ReadSkinPoint(const TCustomIniFile& ini, const QString& section, const QString& key, TPoint def) {
  int32_t n[2];
  if (!ParseSkinNumbers(ini.ReadString(section, key, QString()), 2, n)) return def;
  return {n[0], n[1]};
}

// Matches by case, so "FSBOLD" sets nothing.
TFontStyles FontStylesOf(const QString& text) {
  TFontStyles s = 0;
  if (text.contains(QLatin1String("fsbold"))) s |= vcl::fsBold;
  if (text.contains(QLatin1String("fsitalic"))) s |= vcl::fsItalic;
  if (text.contains(QLatin1String("fsunderline"))) s |= vcl::fsUnderline;
  if (text.contains(QLatin1String("fsstrikeout"))) s |= vcl::fsStrikeOut;
  return s;
}

QString FontStylesText(TFontStyles s) {
  QStringList words;
  if (s & vcl::fsBold) words << "fsbold";
  if (s & vcl::fsItalic) words << "fsitalic";
  if (s & vcl::fsUnderline) words << "fsunderline";
  if (s & vcl::fsStrikeOut) words << "fsstrikeout";
  return words.join(',');
}

// A present entry without a known word gives no styles, not def.
TFontStyles ReadSkinFontStyles(const TCustomIniFile& ini, const QString& section, const QString& key, TFontStyles def) {
  if (!ini.ValueExists(section, key)) return def;
  return FontStylesOf(ini.ReadString(section, key, QString()));
}

void WriteSkinRect(TCustomIniFile& ini, const QString& section, const QString& key, const TRect& r) {
  ini.WriteString(section, key, QStringLiteral("%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
}

void WriteSkinPoint(TCustomIniFile& ini, const QString& section, const QString& key, const TPoint& p) {
  ini.WriteString(section, key, QStringLiteral("%1,%2").arg(p.X).arg(p.Y));
}

void WriteSkinFontStyles(TCustomIniFile& ini, const QString& section, const QString& key, TFontStyles s) {
  ini.WriteString(section, key, FontStylesText(s));
}

// Returns indices into keys. With HeightBeforeStyle, "fontstyle" directly followed by "fontheight"
// gives {1, 0}; a pair with another key between them stays put.
std::vector<int> WriteOrder(const std::vector<const char*>& keys, SaveOrder order) {
  std::vector<int> out(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out[i] = static_cast<int>(i);
  if (order != SaveOrder::HeightBeforeStyle) return out;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    QString style = QString::fromLatin1(keys[out[i]]);
    const int at = style.lastIndexOf(QLatin1String("style"), -1, Qt::CaseInsensitive);
    if (at < 0) continue;
    QString height = style;
    height.replace(at, 5, style.at(at).isUpper() ? QLatin1String("Height") : QLatin1String("height"));
    if (QString::fromLatin1(keys[out[i + 1]]) == height) {
      std::swap(out[i], out[i + 1]);
      // Steps over the style just moved back, so it is not compared again with the key after it.
      ++i;
    }
  }
  return out;
}

}  // namespace skin
