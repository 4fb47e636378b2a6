// String lists and INI sources.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "vcl/classes.h"
#include "vcl/inifiles.h"

using namespace vcl;

// Checks string lists and INI sources through their public calls, comparing whole texts and counts
// with fixed expectations. Each test builds its own objects, so no state passes from one to the
// next. The INI tests feed text in with SetText or the Write calls and read it back by key, by
// section list or as text, and one goes through a temporary directory on disk. A small
// read-through source over a TMemIniFile lets the last test put the same questions to two
// implementations.
TEST(StringList, TextCommaTextAndValues) {
  TStringList l;
  // CR LF, a lone LF and a lone CR each end one line. The final CR closes "plain" and does not
  // open an empty fourth line, hence a count of 3.
  l.SetText("a=1\r\nb=two\nplain\r");
  ASSERT_EQ(l.Count(), 3);
  // The lookup ignores case, so "B" finds the line "b=two".
  EXPECT_EQ(l.Values("B"), "two");
  // "plain" has no "=", so it has no name, and the result is an empty string rather than the whole
  // line.
  EXPECT_EQ(l.Names(2), "");
  // Setting an empty value removes the line instead of leaving "a=", so the count falls from 3 to
  // 2.
  l.SetValues("a", "");
  EXPECT_EQ(l.Count(), 2);
  // The space after the first comma is skipped, quotes keep the space inside "y z", and a doubled
  // quote within quotes stands for one quote character.
  l.SetCommaText("x, \"y z\",\"q\"\"uote\"");
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Strings(1), "y z");
  EXPECT_EQ(l.Strings(2), "q\"uote");
  // Writing back is normalised: the skipped space does not return, and x, which needs no quotes,
  // gets none.
  EXPECT_EQ(l.CommaText(), "x,\"y z\",\"q\"\"uote\"");
  // An index past the end gives an empty string, not an exception.
  EXPECT_EQ(l.Strings(7), "");
}

TEST(StringList, SortedFindAndDuplicates) {
  TStringList l;
  l.SetSorted(true);
  l.Duplicates = TDuplicates::dupIgnore;
  // "apple" equals the stored "Apple" without case, so it is dropped and the first spelling stays.
  // The order becomes Apple, fig, pear.
  for (const char* s : {"pear", "Apple", "fig", "apple"}) l.Add(s);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Strings(0), "Apple");
  int i = -1;
  EXPECT_TRUE(l.Find("FIG", i));
  EXPECT_EQ(i, 1);
  // On a miss, Find still sets the index to the place where the text would go: "grape" sorts after
  // fig at 1 and before pear, so 2.
  EXPECT_FALSE(l.Find("grape", i));
  EXPECT_EQ(i, 2);
  int changes = 0;
  // The handler is attached only now, so the earlier additions are not counted.
  l.OnChange = [&](TObject*) { ++changes; };
  // Changes between BeginUpdate and EndUpdate are gathered: an addition and a deletion raise
  // OnChange once, not twice.
  l.BeginUpdate();
  l.Add("kiwi");
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
}

TEST(IniFile, IntegerForms) {
  TMemIniFile ini;
  // "$" and "0x" in either case mark hexadecimal. Eight digits wrap to a signed 32-bit value:
  // FF000013 is 4278190099, less 4294967296 gives -16777197. A sign may stand before "$", and
  // spaces around a number are ignored. A word, or a number too large for an int, yields the
  // default 5, as a missing key does.
  ini.SetText("[s]\ndec=-42\nhex1=$1F\nhex2=0x10\nhex3=0XfF000013\nword=abc\nbig=99999999999\nsp= 7 \nneg=-$10\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"dec", -42}, {"hex1", 31}, {"hex2", 16}, {"hex3", -16777197}, {"word", 5},
               {"big", 5},   {"sp", 7},    {"neg", -16}, {"missing", 5}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("s", c.key, 5), c.expected) << c.key;
  // Any non-zero integer would be expected to read as true; here -42 does, against a default of
  // false.
  EXPECT_TRUE(ini.ReadBool("s", "dec", false));
}

TEST(IniFile, SectionsKeepWriteOrderAndEraseRemovesWhole) {
  TMemIniFile ini;
  ini.WriteString("Zeta", "b", "2");
  ini.WriteString("Alpha", "a", "1");
  // "zeta" finds the existing section, so the key joins it and the header keeps the spelling first
  // written.
  ini.WriteInteger("zeta", "A", -3);
  // An entry takes one line in the file, so the line break inside the value becomes a space.
  // Otherwise "lines" would read back as a line of its own.
  ini.WriteString("Alpha", "line", "two\nlines");
  EXPECT_EQ(ini.Text(), "[Zeta]\nb=2\nA=-3\n\n[Alpha]\na=1\nline=two lines\n\n");
  EXPECT_EQ(ini.ReadString("ZETA", "a", "?"), "-3");
  ini.EraseSection("zeta");
  EXPECT_FALSE(ini.SectionExists("Zeta"));
  EXPECT_TRUE(ini.ValueExists("Alpha", "A"));
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.CommaText(), "Alpha");
}

TEST(IniFile, FilesAreReadAndWrittenWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.ini");
  {
    // The inner scope destroys this object before the file is read back, without an explicit
    // UpdateFile.
    TIniFile ini(path);
    ini.WriteString("s", "k", "v");
  }
  TMemIniFile again(path);
  EXPECT_EQ(again.ReadString("s", "k", ""), "v");
  again.WriteString("s", "k2", "w");
  ASSERT_TRUE(again.UpdateFile());
  // A new object has to load from disk, so this proves that UpdateFile wrote k2 and not just that
  // memory holds it.
  EXPECT_EQ(TMemIniFile(path).ReadString("s", "k2", ""), "w");
  // The parent directory does not exist, so the save must report false. A source without a file
  // name, below, does the same.
  TMemIniFile unwritable(dir.filePath("no/such/dir/x.ini"));
  unwritable.WriteString("a", "b", "c");
  EXPECT_FALSE(unwritable.UpdateFile());
  EXPECT_FALSE(TMemIniFile().UpdateFile());
}

// Many keys and sections: the text reads in one pass (the names are indexed), keeps the order
// of first appearance, merges a section read again into the first and keeps the first of two
// keys that differ only in case.
TEST(IniFile, ManyKeysAndSectionsKeepOrderAndFirstWins) {
  constexpr int kKeys = 40000, kSections = 20000;
  QString text = "[s]\n";
  for (int i = 0; i < kKeys; ++i) text += QStringLiteral("k%1=%2\n").arg(i).arg(i);
  // Adds 40 repeats, K0 to K39000, which differ from the first keys only in case. They must
  // neither add to the count nor replace a value.
  for (int i = 0; i < kKeys; i += 1000) text += QStringLiteral("K%1=again\n").arg(i);
  for (int i = 0; i < kSections; ++i) text += QStringLiteral("[t%1]\na=%2\n").arg(i).arg(i);
  // [S] goes back to the first section and appends "last" after its 40000 keys. In [T7] the second
  // "a" loses to the 7 already there, while "b" is new and is kept.
  text += "[S]\nlast=1\n[T7]\na=no\nb=yes\n";
  TMemIniFile ini;
  ini.SetText(text);
  TStringList keys, sections;
  ini.ReadSection("s", keys);
  ASSERT_EQ(keys.Count(), kKeys + 1);
  EXPECT_EQ(keys.Strings(0), "k0");
  EXPECT_EQ(keys.Strings(kKeys - 1), QStringLiteral("k%1").arg(kKeys - 1));
  EXPECT_EQ(keys.Strings(kKeys), "last");
  EXPECT_EQ(ini.ReadString("S", "K39000", ""), "39000");
  ini.ReadSections(sections);
  // The sections are "s" followed by t0 to t19999, so index 20000 holds t19999.
  ASSERT_EQ(sections.Count(), kSections + 1);
  EXPECT_EQ(sections.Strings(kSections), QStringLiteral("t%1").arg(kSections - 1));
  EXPECT_EQ(ini.ReadString("t7", "a", ""), "7");
  EXPECT_EQ(ini.ReadString("t7", "b", ""), "yes");

  // Erasing and deleting keep the index in step with the order.
  ini.EraseSection("T0");
  ini.DeleteKey("s", "k0");
  EXPECT_FALSE(ini.SectionExists("t0"));
  // With t0 gone, each later section moves down one place. Reading the nearest and the last one
  // would show an index still pointing at old positions.
  EXPECT_EQ(ini.ReadString("t1", "a", ""), "1");
  EXPECT_EQ(ini.ReadString("t19999", "a", ""), "19999");
  EXPECT_EQ(ini.ReadString("s", "k1", ""), "1");
  EXPECT_EQ(ini.ReadString("s", "k0", "gone"), "gone");
  // A deleted key that is written again counts as new and goes to the end, after "last", not back
  // to its old first place. The same holds for the section t0 below.
  ini.WriteString("s", "k0", "new");
  ini.ReadSection("s", keys);
  EXPECT_EQ(keys.Strings(keys.Count() - 1), "k0");
  ini.WriteString("t0", "a", "back");
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Strings(sections.Count() - 1), "t0");
}

// Names compare without case as QString does, beyond ASCII too; a pair of surrogates is one
// character.
TEST(IniFile, NamesCompareWithoutCaseBeyondAscii) {
  TMemIniFile ini;
  // The two spellings of the first key fold together, so the first value, 1, wins. [STRASSE]
  // remains a section of its own.
  ini.SetText(QString::fromUtf8("[Straße]\nÄrger=1\näRGER=2\n\xF0\x90\x90\x80=deseret\n[STRASSE]\nx=3\n"));
  EXPECT_EQ(ini.ReadString(QString::fromUtf8("STRAßE"), QString::fromUtf8("ärger"), ""), "1");
  // U+10400 and its small form U+10428.
  EXPECT_EQ(ini.ReadString(QString::fromUtf8("straße"), QString::fromUtf8("\xF0\x90\x90\xA8"), ""), "deseret");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 2);  // "ß" folds to itself, not to "ss"
  // Ties the section count to QString's own comparison: the two names may share a section exactly
  // when QString calls them equal.
  EXPECT_EQ(QString::fromUtf8("Straße").compare(QString::fromUtf8("STRASSE"), Qt::CaseInsensitive) == 0,
            sections.Count() == 1);
}

// An INI source that answers SectionExists and ValueExists as every INI source may: from the
// section's key list.
class ListedIni : public TCustomIniFile {
 public:
  // The base gets an empty file name because reads go to the wrapped source.
  explicit ListedIni(const TMemIniFile& ini) : TCustomIniFile(QString()), ini_(ini) {}
  QString ReadString(const QString& s, const QString& k, const QString& d) const override { return ini_.ReadString(s, k, d); }
  void WriteString(const QString&, const QString&, const QString&) override {}
  void ReadSection(const QString& s, TStrings& keys) const override { ini_.ReadSection(s, keys); }
  void ReadSections(TStrings& sections) const override { ini_.ReadSections(sections); }
  void EraseSection(const QString&) override {}
  void DeleteKey(const QString&, const QString&) override {}
  bool UpdateFile() override { return false; }

 private:
  // A reference, not a copy: the wrapped source must outlive this object, and later changes to it
  // show through.
  const TMemIniFile& ini_;
};

// The index answers SectionExists and ValueExists as the key list does: names without case,
// a key of an empty value exists, a section without keys does not, nor erased ones.
TEST(IniFile, ExistenceFromTheIndexAgreesWithTheKeyList) {
  TMemIniFile ini;
  ini.SetText(QString::fromUtf8("[Main]\nFlag=1\nempty=\n\xC3\x84rger=2\n[bare]\n[Other]\nx=3\n[gone]\ny=4\n"));
  // This takes the section's last key, so "Other" then counts as absent although it was never
  // erased.
  ini.DeleteKey("other", "X");
  ini.EraseSection("GONE");
  ini.WriteString("new", "k", "");
  const ListedIni listed(ini);
  struct Case {
    const char *section, *key;
    bool section_exists, value_exists;
  } cases[] = {
      {"Main", "Flag", true, true},   {"MAIN", "flag", true, true},   {"main", "EMPTY", true, true},
      {"Main", "\xC3\xA4RGER", true, true}, {"Main", "x", true, false},   {"Main", "", true, false},
      {"bare", "Flag", false, false}, {"Other", "x", false, false},  {"gone", "y", false, false},
      {"New", "K", true, true},       {"none", "Flag", false, false}, {"", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
    EXPECT_EQ(ini.SectionExists(section), c.section_exists);
    // The index and the key list are each checked against the table, not just against each other,
    // so a mistake they share would still show.
    EXPECT_EQ(ini.ValueExists(section, key), c.value_exists);
    EXPECT_EQ(listed.SectionExists(section), c.section_exists);
    EXPECT_EQ(listed.ValueExists(section, key), c.value_exists);
  }
}
