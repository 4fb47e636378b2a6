#include "vcl/inifiles.h"

#include <QFile>
#include <QSaveFile>

namespace vcl {

bool ParseIniInteger(const QString& raw, int* value) {
  const QString text = raw.trimmed();
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const QString digits = text.mid(i);
  if (digits.isEmpty()) return false;
  bool ok = false;
  if (base == 16) {
    if (digits.size() > 8) return false;
    const uint32_t u = digits.toUInt(&ok, 16);
    if (!ok) return false;
    const uint32_t v = negative ? 0u - u : u;
    *value = static_cast<int32_t>(v);
    return true;
  }
  for (QChar c : digits)
    if (!c.isDigit() || c.unicode() > '9') return false;
  const qlonglong n = digits.toLongLong(&ok, 10);
  if (!ok) return false;
  const qlonglong v = negative ? -n : n;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

int TCustomIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  int v;
  return ParseIniInteger(ReadString(section, key, QString()), &v) ? v : def;
}

void TCustomIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

bool TCustomIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteInteger(section, key, value ? 1 : 0);
}

bool TCustomIniFile::SectionExists(const QString& section) const {
  TStringList keys;
  ReadSection(section, keys);
  return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const QString& section, const QString& key) const {
  TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(key) >= 0;
}

// ---- TMemIniFile ---------------------------------------------------------------------------------
TMemIniFile::TMemIniFile(const QString& fileName) : TCustomIniFile(fileName) {
  if (fileName.isEmpty()) return;
  QFile f(fileName);
  if (f.open(QIODevice::ReadOnly)) SetText(QString::fromUtf8(f.readAll()));
}

const TMemIniFile::Section* TMemIniFile::Find(const QString& section) const {
  for (const Section& s : sections_)
    if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

QString TMemIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const Section* s = Find(section);
  if (!s) return def;
  for (const Entry& e : s->entries)
    if (e.key.compare(key, Qt::CaseInsensitive) == 0) return e.value;
  return def;
}

void TMemIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // A line break would start a new line of the text: it is kept out of the value.
  QString clean = value;
  clean.replace('\r', ' ').replace('\n', ' ');
  Section* s = const_cast<Section*>(Find(section));
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  for (Entry& e : s->entries) {
    if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
      e.value = clean;
      return;
    }
  }
  s->entries.push_back({key, clean});
}

void TMemIniFile::ReadSection(const QString& section, TStrings& keys) const {
  keys.BeginUpdate();
  keys.Clear();
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries) keys.Add(e.key);
  keys.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& sections) const {
  sections.BeginUpdate();
  sections.Clear();
  for (const Section& s : sections_) sections.Add(s.name);
  sections.EndUpdate();
}

void TMemIniFile::EraseSection(const QString& section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
      sections_.erase(it);
      return;
    }
  }
}

void TMemIniFile::DeleteKey(const QString& section, const QString& key) {
  Section* s = const_cast<Section*>(Find(section));
  if (!s) return;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (it->key.compare(key, Qt::CaseInsensitive) == 0) {
      s->entries.erase(it);
      return;
    }
  }
}

QString TMemIniFile::Text() const {
  QString out;
  for (const Section& s : sections_) {
    out += '[' + s.name + "]\n";
    for (const Entry& e : s.entries) out += e.key + '=' + e.value + '\n';
    out += '\n';
  }
  return out;
}

void TMemIniFile::SetText(const QString& text) {
  sections_.clear();
  Section* current = nullptr;
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
  for (const QString& raw : t.split('\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      current = const_cast<Section*>(Find(name));
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;
    const int eq = line.indexOf('=');
    const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
    const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
    bool seen = false;
    for (const Entry& e : current->entries) seen = seen || e.key.compare(key, Qt::CaseInsensitive) == 0;
    if (!seen) current->entries.push_back({key, value});
  }
}

bool TMemIniFile::UpdateFile() {
  if (FileName().isEmpty()) return false;
  QSaveFile f(FileName());
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(Text().toUtf8());
  return f.commit();
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  TMemIniFile::WriteString(section, key, value);
  UpdateFile();
}

void TIniFile::EraseSection(const QString& section) {
  TMemIniFile::EraseSection(section);
  UpdateFile();
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  TMemIniFile::DeleteKey(section, key);
  UpdateFile();
}

}  // namespace vcl
