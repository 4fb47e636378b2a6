// The INI layer: any text for TMemIniFile. Section and key names are distinct without case, a
// text read is the text written again, every key listed is found, and the writers keep the
// order and the first-read-wins rule.
#include "fuzz_support.h"
#include "vcl/inifiles.h"

namespace {

// No two of the names compare equal without case (a quadratic check, for short lists).
bool Distinct(const vcl::TStringList& names) {
  const int n = std::min(names.Count(), 64);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (names.Strings(i).compare(names.Strings(j), Qt::CaseInsensitive) == 0) return false;
  return true;
}

// The name with the case of its ASCII letters swapped: the same name without case.
QString SwapCase(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    if (c.unicode() < 128 && c.isLetter()) c = c.isUpper() ? c.toLower() : c.toUpper();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  vcl::TMemIniFile ini;
  ini.SetText(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  const QString text = ini.Text();
  vcl::TMemIniFile again;
  again.SetText(text);
  QXFUZZ_CHECK(again.Text() == text, "the text written reads back as itself");

  vcl::TStringList sections;
  ini.ReadSections(sections);
  QXFUZZ_CHECK(Distinct(sections), "section names are distinct without case");
  for (int s = 0; s < std::min(sections.Count(), 16); ++s) {
    const QString section = sections.Strings(s);
    vcl::TStringList keys;
    ini.ReadSection(section, keys);
    QXFUZZ_CHECK(Distinct(keys), "key names are distinct without case");
    for (int k = 0; k < std::min(keys.Count(), 16); ++k) {
      QXFUZZ_CHECK(ini.ValueExists(SwapCase(section), keys.Strings(k)), "a listed key is found (any case of the section)");
      QXFUZZ_CHECK(ini.ReadString(section, SwapCase(keys.Strings(k)), "\x01") == again.ReadString(section, SwapCase(keys.Strings(k)), "\x01"),
                   "both copies answer alike");
    }
    if (keys.Count() == 0) continue;
    // Writing an existing key keeps its place; a new one goes last; deleting one removes only it.
    ini.WriteString(section, keys.Strings(0), "v");
    vcl::TStringList after;
    ini.ReadSection(section, after);
    QXFUZZ_CHECK(after.Count() == keys.Count() && after.Strings(0) == keys.Strings(0), "a rewritten key keeps its place");
    QXFUZZ_CHECK(ini.ReadString(section, keys.Strings(0), "") == "v", "and its new value");
    ini.DeleteKey(section, keys.Strings(0));
    ini.ReadSection(section, after);
    QXFUZZ_CHECK(after.Count() == keys.Count() - 1, "a deleted key is gone");
    QXFUZZ_CHECK(!ini.ValueExists(section, keys.Strings(0)), "and not found");
    ini.WriteString(section, keys.Strings(0), "w");
    ini.ReadSection(section, after);
    QXFUZZ_CHECK(after.Count() == keys.Count() && after.Strings(after.Count() - 1) == keys.Strings(0), "a new key goes last");
  }
  for (int s = 0; s < std::min(sections.Count(), 8); ++s) {
    ini.EraseSection(SwapCase(sections.Strings(s)));
    QXFUZZ_CHECK(!ini.SectionExists(sections.Strings(s)), "an erased section is gone");
  }
  return 0;
}
