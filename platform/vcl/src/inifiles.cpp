/*
 * Parses INI text into sections of key and value pairs held in memory, and writes them back as
 * UTF-8. The typed reads and writes of the base class all go through strings, with numbers checked
 * by one strict parser. The memory class keeps sections and entries in vectors, which preserve
 * file order, and finds them through hash maps from case-folded name to vector position. Vector
 * and map must change together. The file-backed class makes the same change in memory first, then
 * saves the whole text after it.
 */
#include "vcl/inifiles.h"

#include <QFile>
#include <QSaveFile>

namespace vcl {

// Returns false and leaves *value untouched unless the whole trimmed text is a number that fits:
// an optional sign, then decimal digits, or hex digits after $ or 0x.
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
    // Hex is read as a 32-bit pattern, so eight digits are the limit and the top bit becomes the
    // sign: $FFFFFFFF gives -1, and so does -$1, since 0u - 1 wraps to the same pattern.
    if (digits.size() > 8) return false;
    const uint32_t u = digits.toUInt(&ok, 16);
    if (!ok) return false;
    const uint32_t v = negative ? 0u - u : u;
    *value = static_cast<int32_t>(v);
    return true;
  }
  // Only ASCII digits pass, which also stops a second sign such as --5 that toLongLong would take.
  // So n is never negative and negating it cannot overflow.
  for (QChar c : digits)
    if (!c.isDigit() || c.unicode() > '9') return false;
  const qlonglong n = digits.toLongLong(&ok, 10);
  if (!ok) return false;
  const qlonglong v = negative ? -n : n;
  // The range is tested after the sign is applied: -2147483648 is accepted, 2147483648 is not.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

int TCustomIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  // v is read only when the parser returned true and so has set it; a missing key reads as an
  // empty string, fails to parse and gives def.
  int v;
  return ParseIniInteger(ReadString(section, key, QString()), &v) ? v : def;
}

void TCustomIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

bool TCustomIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  // Any nonzero integer is true; text that is no integer, such as "yes", gives def.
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

// Makes the map key under which names differing only in case are equal. A surrogate pair gives two
// elements, the high half and then the folded full code point, because half a pair has no case of
// its own to fold.
TMemIniFile::FoldedName TMemIniFile::Fold(const QString& name) {
  FoldedName out;
  out.reserve(static_cast<size_t>(name.size()));
  char16_t last = 0;
  for (const QChar c : name) {
    char32_t unit = c.unicode();
    if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)) unit = QChar::surrogateToUcs4(last, c.unicode());
    last = c.unicode();
    out.push_back(QChar::toCaseFolded(unit));
  }
  return out;
}

// The pointer leads into the entries vector, so adding or erasing an entry can invalidate it.
TMemIniFile::Entry* TMemIniFile::Section::FindEntry(const QString& key) {
  const auto it = index.find(Fold(key));
  return it == index.end() ? nullptr : &entries[it->second];
}

const TMemIniFile::Entry* TMemIniFile::Section::FindEntry(const QString& key) const {
  return const_cast<Section*>(this)->FindEntry(key);
}

bool TMemIniFile::Section::AddEntry(const QString& key, const QString& value) {
  // The position is taken before the push, so it is the slot the new entry will get. A key already
  // present keeps its first value and the result is false.
  if (!index.try_emplace(Fold(key), entries.size()).second) return false;
  entries.push_back({key, value});
  return true;
}

namespace {

// Removes the item of the name from the list and from its index; the later items move up.
template <class Item>
void EraseIndexed(std::unordered_map<std::u32string, size_t>& index, std::vector<Item>& items,
                  const std::u32string& name) {
  const auto it = index.find(name);
  if (it == index.end()) return;
  const size_t at = it->second;
  index.erase(it);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
  // Positions behind the gap drop by one: with items at 0, 1 and 2, erasing 1 moves the last to 1,
  // and its index entry must follow.
  for (auto& [other, position] : index)
    if (position > at) --position;
}

}  // namespace

void TMemIniFile::Section::EraseEntry(const QString& key) { EraseIndexed(index, entries, Fold(key)); }

const TMemIniFile::Section* TMemIniFile::Find(const QString& section) const {
  return const_cast<TMemIniFile*>(this)->Find(section);
}

TMemIniFile::Section* TMemIniFile::Find(const QString& section) {
  const auto it = sectionIndex_.find(Fold(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// A new section keeps the spelling it was first given. The reference holds only until sections are
// next added or erased.
TMemIniFile::Section& TMemIniFile::FindOrAdd(const QString& section) {
  const auto [it, added] = sectionIndex_.try_emplace(Fold(section), sections_.size());
  if (added) sections_.push_back({section, {}, {}});
  return sections_[it->second];
}

void TMemIniFile::Clear() {
  sections_.clear();
  sectionIndex_.clear();
}

QString TMemIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const Section* s = Find(section);
  const Entry* e = s ? s->FindEntry(key) : nullptr;
  return e ? e->value : def;
}

void TMemIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // A line break would start a new line of the text: it is kept out of the value.
  QString clean = value;
  // Each break character becomes one space, so a CR LF pair leaves two.
  clean.replace('\r', ' ').replace('\n', ' ');
  Section& s = FindOrAdd(section);
  if (Entry* e = s.FindEntry(key))
    e->value = clean;
  else
    s.AddEntry(key, clean);
}

// A section with no entries counts as absent here, though ReadSections still lists it, for
// instance after its last key was deleted.
bool TMemIniFile::SectionExists(const QString& section) const {
  const Section* s = Find(section);
  return s && !s->entries.empty();
}

bool TMemIniFile::ValueExists(const QString& section, const QString& key) const {
  const Section* s = Find(section);
  return s && s->FindEntry(key);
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

void TMemIniFile::EraseSection(const QString& section) { EraseIndexed(sectionIndex_, sections_, Fold(section)); }

void TMemIniFile::DeleteKey(const QString& section, const QString& key) {
  if (Section* s = Find(section)) s->EraseEntry(key);
}

QString TMemIniFile::Text() const {
  QString out;
  for (const Section& s : sections_) {
    out += '[' + s.name + "]\n";
    // An entry read from a line without an equals sign has an empty value and is written back as
    // "key=".
    for (const Entry& e : s.entries) out += e.key + '=' + e.value + '\n';
    out += '\n';
  }
  return out;
}

void TMemIniFile::SetText(const QString& text) {
  Clear();
  Section* current = nullptr;
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
  for (const QString& raw : t.split('\n')) {
    const QString line = raw.trimmed();
    // Comment lines are not stored, so Text cannot write them back.
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      // A section read again goes on where it was; the first of two same keys wins.
      current = &FindOrAdd(line.mid(1, line.size() - 2).trimmed());
      continue;
    }
    // Lines ahead of the first section header belong to no section and are dropped. The pointer
    // stays good between headers, as AddEntry changes only the section's own entries and not the
    // vector of sections.
    if (!current) continue;
    // The first equals sign divides the line: "a=b=c" gives key "a" and value "b=c".
    const int eq = line.indexOf('=');
    const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
    const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
    current->AddEntry(key, value);
  }
}

bool TMemIniFile::UpdateFile() {
  if (FileName().isEmpty()) return false;
  // QSaveFile writes to a temporary file and replaces the target only in commit, which also
  // returns false after a failed write; the old file then stays as it was.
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
