// A language file for the language dispatcher: a file it takes names at least one language,
// keeps the active and default languages among them, and answers every form and key.
#include "fuzz_support.h"
#include "lang/silang.h"

// The input becomes a memory file, and one form's caption is bound to a callback that counts its
// calls before the dispatcher loads that file. The counter separates the two outcomes: Bind itself
// must call back once, so a refused file leaves it at 1 and an accepted one brings it to 2. Only
// an accepted file goes on to the language range checks, the text lookups and the switch to the
// last language.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const qxfuzz::MemoryFile file(data, size);
  lang::TsiLangDispatcher dispatcher;
  lang::TsiLang form(&dispatcher, QStringLiteral("TFormMain"), {{QStringLiteral("Caption"), QStringLiteral("Main")}});
  int changes = 0;
  form.Bind(QStringLiteral("Caption"), [&](const QString&) { ++changes; });
  if (!dispatcher.LoadAllFromFile(QString::fromStdString(file.path()))) {
    QXFUZZ_CHECK(changes == 1 && dispatcher.LanguageCount() == 7, "a refused file changes nothing");
    return 0;
  }
  QXFUZZ_CHECK(dispatcher.LanguageCount() >= 1, "a file names a language");
  QXFUZZ_CHECK(dispatcher.ActiveLanguage() >= 1 && dispatcher.ActiveLanguage() <= dispatcher.LanguageCount(),
               "the active language is one of them");
  QXFUZZ_CHECK(dispatcher.DefaultLanguage() >= 1 && dispatcher.DefaultLanguage() <= dispatcher.LanguageCount(),
               "and so is the default one");
  QXFUZZ_CHECK(changes == 2, "the form hears of the new texts once");
  // Runs one step past both ends: with 3 languages it asks for 0 to 4, and 0 and 4 must give empty
  // text.
  for (int language = 0; language <= dispatcher.LanguageCount() + 1; ++language) {
    const QString text = form.GetText(QStringLiteral("Caption"), language);
    if (language < 1 || language > dispatcher.LanguageCount())
      QXFUZZ_CHECK(text.isEmpty() || language == 1, "no text outside the languages");
  }
  dispatcher.SetActiveLanguage(dispatcher.LanguageCount());
  QXFUZZ_CHECK(dispatcher.ActiveLanguage() == dispatcher.LanguageCount(), "the last language can be chosen");
  (void)form.GetTextOrDefault(QStringLiteral("Caption"));
  return 0;
}
