/*
 * Builds the line, name=value, comma-text and file forms of a string list on a handful of item
 * operations, then supplies those operations from a vector of text and object pairs. In the base
 * class the readers and writers go through Count, Strings, Insert, Delete and Clear. Edits end in
 * Changed, which stays silent while updating_ is above zero, so bulk operations bracket their work
 * and report once. The sorted mode of the vector list rests on Find, which gives both the lookup
 * answer and the insertion position.
 */
#include "vcl/classes.h"

#include <algorithm>

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>

namespace vcl {

int TStrings::Add(const QString& s, void* object) {
  Insert(Count(), s, object);
  return Count() - 1;
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  for (int i = 0; i < other.Count(); ++i) Add(other.Strings(i), other.Objects(i));
  EndUpdate();
}

// The bracket inside AddStrings nests in this one, so OnChange waits for the outer EndUpdate and
// never sees the half-filled list.
void TStrings::Assign(const TStrings& other) {
  BeginUpdate();
  Clear();
  AddStrings(other);
  EndUpdate();
}

int TStrings::IndexOf(const QString& s) const {
  for (int i = 0; i < Count(); ++i)
    if (Strings(i).compare(s, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// The first '=' splits the line: "a=b=c" has the name "a" and the value "b=c". A line without one
// has neither.
QString TStrings::Names(int index) const {
  const QString s = Strings(index);
  const int eq = s.indexOf('=');
  return eq < 0 ? QString() : s.left(eq);
}

QString TStrings::ValueFromIndex(int index) const {
  const QString s = Strings(index);
  const int eq = s.indexOf('=');
  return eq < 0 ? QString() : s.mid(eq + 1);
}

int TStrings::IndexOfName(const QString& name) const {
  for (int i = 0; i < Count(); ++i) {
    const QString s = Strings(i);
    const int eq = s.indexOf('=');
    if (eq >= 0 && s.left(eq).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

QString TStrings::Values(const QString& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? QString() : ValueFromIndex(i);
}

// An empty value removes the line, or does nothing when the name is absent.
void TStrings::SetValues(const QString& name, const QString& value) {
  const int i = IndexOfName(name);
  if (value.isEmpty()) {
    if (i >= 0) Delete(i);
  } else if (i >= 0) {
    SetStrings(i, name + '=' + value);
  } else {
    Add(name + '=' + value);
  }
}

QString TStrings::Text() const {
  QString out;
  for (int i = 0; i < Count(); ++i) out += Strings(i) + '\n';
  return out;
}

void TStrings::SetText(const QString& text) {
  BeginUpdate();
  Clear();
  QString t = text;
  // CRLF has to go first; replacing '\r' alone beforehand would turn each Windows line end into
  // two.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
  QStringList lines = t.split('\n');
  // Drops only the piece after the final line end: "a\n\n" keeps one blank line, and empty text
  // gives no lines.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  for (const QString& line : lines) Add(line);
  EndUpdate();
}

QString TStrings::CommaText() const {
  QStringList parts;
  for (int i = 0; i < Count(); ++i) {
    QString s = Strings(i);
    // An empty item is written as "" so that it survives reading back; a "b" becomes "a ""b""".
    if (s.isEmpty() || s.contains(' ') || s.contains(',') || s.contains('"')) {
      s.replace('"', QLatin1String("\"\""));
      s = '"' + s + '"';
    }
    parts << s;
  }
  return parts.join(',');
}

void TStrings::SetCommaText(const QString& text) {
  BeginUpdate();
  Clear();
  int i = 0;
  const int n = text.size();
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) break;
    QString item;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          // A doubled quote stands for one literal quote; a single one closes the quoted part.
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < n && text[i] != ',' && text[i] != ' ') item += text[i++];
    } else {
      while (i < n && text[i] != ',' && text[i] != ' ') item += text[i++];
    }
    Add(item);
    while (i < n && text[i] == ' ') ++i;
    // Takes one comma per item, so "a,,b" has an empty middle item while "a," has just one item.
    if (i < n && text[i] == ',') ++i;
  }
  EndUpdate();
}

bool TStrings::LoadFromFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  SetText(QString::fromUtf8(f.readAll()));
  return true;
}

bool TStrings::SaveToFile(const QString& path) const {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(Text().toUtf8());
  // commit fails if the write failed, so its result covers both.
  return f.commit();
}

void TStrings::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) Changed();
}

void TStrings::Changed() {
  if (updating_ == 0 && OnChange) OnChange(nullptr);
}

// ---- TStringList ---------------------------------------------------------------------------------
QString TStringList::Strings(int index) const {
  return index >= 0 && index < Count() ? items_[index].text : QString();
}

void TStringList::SetStrings(int index, const QString& s) {
  if (index < 0 || index >= Count()) return;
  items_[index].text = s;
  Changed();
}

void* TStringList::Objects(int index) const { return index >= 0 && index < Count() ? items_[index].object : nullptr; }

// Unlike SetStrings, this doesn't report a change.
void TStringList::SetObjects(int index, void* object) {
  if (index >= 0 && index < Count()) items_[index].object = object;
}

void TStringList::Insert(int index, const QString& s, void* object) {
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, {s, object});
  Changed();
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

int TStringList::Compare(const QString& a, const QString& b) const {
  return a.compare(b, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Duplicates counts only in a sorted list: dupIgnore returns the existing item's index, another
// refusal -1.
int TStringList::Add(const QString& s, void* object) {
  if (!sorted_) return TStrings::Add(s, object);
  int index;
  if (Find(s, index) && Duplicates != TDuplicates::dupAccept) return Duplicates == TDuplicates::dupIgnore ? index : -1;
  Insert(index, s, object);
  return index;
}

int TStringList::IndexOf(const QString& s) const {
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i)
      if (Compare(items_[i].text, s) == 0) return i;
    return -1;
  }
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::SetSorted(bool on) {
  // Sorting comes before the flag is set, because Find's binary search needs ordered items.
  if (on && !sorted_) Sort();
  sorted_ = on;
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.text, b.text) < 0; });
  Changed();
}

// A match doesn't stop the search but moves it left, so index ends at the first equal item: for
// "b" in a, b, b, c it goes from 1 to 0 and settles on 1. Without a match, index is where s
// belongs, up to Count().
bool TStringList::Find(const QString& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = Compare(items_[mid].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

}  // namespace vcl
