// The language dispatcher, the per-form lookups and their fallbacks, and the start-up choice.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "lang/silang.h"

using namespace lang;

namespace {

const char* kFile =
    "# Clipwave texts\r\n"
    "languages\tEnglish\tRussian\tGerman\tFrench\tSpanish\tItalian\tHungarian\r\n"
    "TfrmMain\tIDS_12\tStart Convertion\t\xD0\xA1\xD1\x82\xD0\xB0\xD1\x80\xD1\x82\tStart der Konvertierung\r\n"
    "TfrmMain\tStartInput\tChoose a source\t\t\r\n"
    "TfrmMain\tTwoLines\tfirst\\nsecond\\ttab\\\\\r\n"
    "TFormAbout\tIDS_12\tAbout \r\n"
    "broken line\r\n";

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(LangDispatcher, TheProgramsSevenLanguages) {
  TsiLangDispatcher d;
  EXPECT_EQ(d.Languages(), (QStringList{"English", "Russian", "German", "French", "Spanish", "Italian", "Hungarian"}));
  EXPECT_EQ(d.ActiveLanguage(), 1);
  d.SetActiveLanguage(8);
  EXPECT_EQ(d.ActiveLanguage(), 1);
  d.SetActiveLanguage(0);
  EXPECT_EQ(d.ActiveLanguage(), 1);
}

// Built-in translations answer by the language's name, below the file's texts and above the
// default language.
TEST(LangDispatcher, BuiltInTranslationsByLanguageName) {
  TsiLangDispatcher d;
  TsiLang main(&d, "TfrmMain", {{"IDS_12", "Start Convertion"}, {"Only", "English only"}});
  main.AddTranslation("German", {{"IDS_12", "Konvertieren"}});
  main.AddTranslation("Klingon", {{"IDS_12", "never asked"}});
  EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "Start Convertion");
  d.SetActiveLanguage(3);  // German
  EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "Konvertieren");
  EXPECT_EQ(main.GetTextOrDefault("Only"), "English only");  // no translation: the default language
  EXPECT_EQ(main.GetText("IDS_12", 2), "");                  // Russian has none
  EXPECT_EQ(main.GetText("IDS_12", 0), "");
  EXPECT_EQ(main.GetText("IDS_12", 99), "");

  // A file's text wins; a file whose header orders the languages otherwise keeps the names.
  QTemporaryDir dir;
  const QString path = dir.filePath("clipwave.sil");
  Write(path, "languages\tGerman\tEnglish\nTfrmMain\tIDS_12\t\tFrom the file\n");
  ASSERT_TRUE(d.LoadAllFromFile(path));
  d.SetActiveLanguage(1);
  EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "Konvertieren");
  d.SetActiveLanguage(2);
  EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "From the file");
  // Language 1 of a file is taken for the program's built-in language, whatever its name.
  EXPECT_EQ(main.GetText("Only", 1), "English only");
}

TEST(LangDispatcher, LookupsFallBackToTheDefaultLanguage) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clipwave.sil");
  Write(path, kFile);
  TsiLangDispatcher d;
  ASSERT_TRUE(d.LoadAllFromFile(path));
  TsiLang main(&d, "TfrmMain", {{"IDS_12", "built in"}, {"OnlyBuiltIn", "from the program"}});
  TsiLang about(&d, "TFormAbout");
  EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "Start Convertion");  // the file wins over built-ins
  EXPECT_EQ(about.GetTextOrDefault("IDS_12"), "About ");           // each form its own lines
  EXPECT_EQ(main.GetTextOrDefault("TwoLines"), "first\nsecond\ttab\\");
  int changes = 0;
  main.OnChangeLanguage = [&](vcl::TObject*) { ++changes; };
  QString caption;
  main.Bind("IDS_12", [&](const QString& t) { caption = t; });
  d.SetActiveLanguage(2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(caption, QString::fromUtf8("\xD0\xA1\xD1\x82\xD0\xB0\xD1\x80\xD1\x82"));
  EXPECT_EQ(main.GetTextOrDefault("StartInput"), "Choose a source");        // empty column: default language
  EXPECT_EQ(main.GetTextOrDefault("OnlyBuiltIn"), "from the program");      // built-in English as default
  EXPECT_EQ(main.GetTextOrDefault("Missing"), "");
  d.SetActiveLanguage(7);
  EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "Start Convertion");          // no Hungarian column
}

TEST(LangDispatcher, FilesWithoutHeaderOrUnreadableChangeNothing) {
  QTemporaryDir dir;
  Write(dir.filePath("bad.sil"), "TfrmMain\tIDS_1\tx\n");
  TsiLangDispatcher d;
  EXPECT_FALSE(d.LoadAllFromFile(dir.filePath("bad.sil")));
  EXPECT_FALSE(d.LoadAllFromFile(dir.filePath("none.sil")));
  EXPECT_EQ(d.LanguageCount(), 7);
  EXPECT_TRUE(d.FileName.isEmpty());
}

// The start-up rules of the language data module.
TEST(LangChoice, StartUpEdgeCases) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("clipwave");
  {
    // No language file: the built-in English texts stay whatever the stored choice says.
    TsiLangDispatcher d;
    TsiLang main(&d, "TfrmMain", {{"IDS_12", "Start Convertion"}});
    EXPECT_FALSE(LoadLanguageChoice(d, exe, 2));
    d.SetActiveLanguage(3);
    EXPECT_EQ(main.GetTextOrDefault("IDS_12"), "Start Convertion");
  }
  Write(dir.filePath("clipwave.lczd"), kFile);
  EXPECT_EQ(LanguageFileFor(exe), dir.filePath("clipwave.lczd"));
  Write(dir.filePath("clipwave.sil"), kFile);
  EXPECT_EQ(LanguageFileFor(exe), dir.filePath("clipwave.sil"));  // ".sil" first
  EXPECT_EQ(LanguageFileFor(dir.filePath("clipwave.exe")), dir.filePath("clipwave.sil"));
  struct Case {
    int stored;
    int active;
  } cases[] = {{0, 1}, {1, 2}, {6, 7}, {7, 1}, {9, 1}, {-3, 1}};
  for (const Case& c : cases) {
    TsiLangDispatcher d;
    ASSERT_TRUE(LoadLanguageChoice(d, exe, c.stored));
    EXPECT_EQ(d.ActiveLanguage(), c.active) << "stored " << c.stored;
    EXPECT_EQ(d.FileName, dir.filePath("clipwave.sil"));
  }
}

TEST(LangChoice, ComponentsOutliveTheirDispatcher) {
  auto d = std::make_unique<TsiLangDispatcher>();
  TsiLang main(d.get(), "TfrmMain", {{"k", "v"}});
  d.reset();
  EXPECT_EQ(main.Dispatcher(), nullptr);
  EXPECT_EQ(main.GetTextOrDefault("k"), "v");
}

TEST(LangChoice, AComponentDestroyedWhileAnotherIsToldIsNotToldAfterwards) {
  // The first form's handler closes the second form: the second's component must not be told.
  for (const bool byFile : {false, true}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("texts.lng");
    Write(path, kFile);
    TsiLangDispatcher d;
    TsiLang first(&d, "TfrmMain");
    auto second = std::make_unique<TsiLang>(&d, "TFormAbout");
    int secondTold = 0;
    second->OnChangeLanguage = [&](vcl::TObject*) { ++secondTold; };
    first.OnChangeLanguage = [&](vcl::TObject*) { second.reset(); };
    if (byFile) {
      ASSERT_TRUE(d.LoadAllFromFile(path));
    } else {
      d.SetActiveLanguage(3);
    }
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondTold, 0);
  }
}
