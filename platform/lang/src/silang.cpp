/*
 * Loads a tab-separated text file into one dispatcher and answers each form's lookups from it,
 * falling back to texts held by the form's own component. Components register with the dispatcher
 * when built and leave when destroyed, and the dispatcher keeps only bare pointers to them. A
 * language change or a successful load runs through that list, refreshing bound captions and then
 * calling the handlers. Language numbers start at 1, while the stored start-up choice starts at 0.
 */
#include "lang/silang.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

namespace lang {

namespace {

// A backslash before any character other than t or n is dropped and the character kept, which is
// how a doubled one becomes single. A lone backslash at the end stays.
QString Unescape(const QString& s) {
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const QChar n = s[++i];
      out += n == 't' ? QChar('\t') : n == 'n' ? QChar('\n') : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// ---- Dispatcher ---------------------------------------------------------------------------------
TsiLangDispatcher::TsiLangDispatcher()
    : languages_{"English", "Russian", "German", "French", "Spanish", "Italian", "Hungarian"} {}

TsiLangDispatcher::~TsiLangDispatcher() {
  // Clears the back pointers so that components may outlive the dispatcher; they then answer with
  // their language 1 texts.
  for (TsiLang* l : langs_) l->DispatcherDestroyed();
}

void TsiLangDispatcher::SetActiveLanguage(int language) {
  if (language < 1 || language > LanguageCount()) return;
  active_ = language;
  TellLanguageChanged();
}

void TsiLangDispatcher::SetDefaultLanguage(int language) {
  // Nobody is told, so bound captions keep their text until the next language change or load.
  if (language >= 1 && language <= LanguageCount()) default_ = language;
}

bool TsiLangDispatcher::LoadAllFromFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QString text = QString::fromUtf8(f.readAll());
  // A mark left in place would stick to the first line and spoil the comparison with "languages".
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList header;
  // Filled aside and moved into place only after the whole file is read, so a false return leaves
  // the old texts and languages intact.
  std::map<std::pair<QString, QString>, QStringList> texts;
  for (const QString& line : text.split('\n')) {
    // Trimming serves only the blank test; spaces within a text, even trailing ones, are kept.
    if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
    const QStringList cols = line.split('\t');
    if (header.isEmpty()) {
      if (cols.size() < 2 || cols[0] != QLatin1String("languages")) return false;
      header = cols.mid(1);
      continue;
    }
    if (cols.size() < 3) continue;
    QStringList values;
    // Columns beyond the header's languages are ignored. Unescaping comes after the split, so a
    // written "\t" cannot create a column.
    for (int i = 2; i < cols.size() && i - 2 < header.size(); ++i) values << Unescape(cols[i]);
    // A repeated form and key replaces the earlier line.
    texts[{cols[0], cols[1]}] = values;
  }
  if (header.isEmpty()) return false;
  FileName = path;
  languages_ = header;
  texts_ = std::move(texts);
  // The number is kept, not the language's name: active 7 becomes 2 under a two-language header,
  // and 1 stays 1 whatever language now comes first.
  active_ = std::clamp(active_, 1, std::max(1, LanguageCount()));
  default_ = std::clamp(default_, 1, std::max(1, LanguageCount()));
  TellLanguageChanged();
  return true;
}

QString TsiLangDispatcher::FileText(const QString& form, const QString& key, int language) const {
  const auto it = texts_.find({form, key});
  // A row may be shorter than the header: with two texts, language 3 gives an empty string.
  if (it == texts_.end() || language < 1 || language > it->second.size()) return QString();
  return it->second[language - 1];
}

void TsiLangDispatcher::TellLanguageChanged() {
  // A component's handler may destroy another form and so its component: each one is told only
  // while it is still listed.
  for (TsiLang* l : std::vector<TsiLang*>(langs_)) {
    // The loop walks a copy because handlers may add or remove components; one added meanwhile is
    // not told in this round.
    if (std::find(langs_.begin(), langs_.end(), l) != langs_.end()) l->LanguageChanged();
  }
}

void TsiLangDispatcher::AddLang(TsiLang* lang) { langs_.push_back(lang); }
void TsiLangDispatcher::RemoveLang(TsiLang* lang) { langs_.erase(std::remove(langs_.begin(), langs_.end(), lang), langs_.end()); }

// ---- Language component ---------------------------------------------------------------------------
TsiLang::TsiLang(TsiLangDispatcher* dispatcher, QString formName, std::map<QString, QString> builtIn)
    : dispatcher_(dispatcher), form_(std::move(formName)), builtIn_(std::move(builtIn)) {
  if (dispatcher_) dispatcher_->AddLang(this);
}

TsiLang::~TsiLang() {
  if (dispatcher_) dispatcher_->RemoveLang(this);
}

void TsiLang::AddTranslation(const QString& language, std::map<QString, QString> texts) {
  // Replaces the language's earlier texts as a whole instead of merging them.
  translations_[language] = std::move(texts);
}

QString TsiLang::GetText(const QString& key, int language) const {
  if (dispatcher_) {
    const QString t = dispatcher_->FileText(form_, key, language);
    // An empty column counts as missing, so the search goes on.
    if (!t.isEmpty()) return t;
    if (language >= 1 && language <= dispatcher_->LanguageCount()) {
      // Goes by the name in the current header, so a translation follows its language when a file
      // reorders them. It is tried before the built-in text, even for language 1.
      const auto texts = translations_.find(dispatcher_->Languages()[language - 1]);
      if (texts != translations_.end()) {
        const auto it = texts->second.find(key);
        if (it != texts->second.end()) return it->second;
      }
    }
  }
  if (language == 1) {
    const auto it = builtIn_.find(key);
    if (it != builtIn_.end()) return it->second;
  }
  return QString();
}

QString TsiLang::GetTextOrDefault(const QString& key) const {
  const int active = dispatcher_ ? dispatcher_->ActiveLanguage() : 1;
  const int fallback = dispatcher_ ? dispatcher_->DefaultLanguage() : 1;
  const QString t = GetText(key, active);
  return t.isEmpty() ? GetText(key, fallback) : t;
}

void TsiLang::Bind(const QString& key, std::function<void(const QString&)> setter) {
  // Must run before the move below, which leaves setter unusable. Whatever the setter captures has
  // to live as long as this component, since bindings are never removed singly.
  setter(GetTextOrDefault(key));
  bound_.emplace_back(key, std::move(setter));
}

void TsiLang::LanguageChanged() {
  // Captions come first, so the handler already sees them in the new language. A setter must not
  // call Bind here, as growing bound_ would invalidate the loop.
  for (const auto& [key, setter] : bound_) setter(GetTextOrDefault(key));
  if (OnChangeLanguage) OnChangeLanguage(nullptr);
}

// ---- The program's file ---------------------------------------------------------------------------
QString LanguageFileFor(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  // Only the last suffix is dropped: "dir/app.1.exe" becomes "dir/app.1".
  const QString base = exe.suffix().isEmpty() ? exe.filePath() : exe.path() + '/' + exe.completeBaseName();
  for (const char* ext : {".sil", ".lczd"}) {
    const QString candidate = base + QLatin1String(ext);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return QString();
}

bool LoadLanguageChoice(TsiLangDispatcher& dispatcher, const QString& executablePath, int storedChoice) {
  const QString file = LanguageFileFor(executablePath);
  if (file.isEmpty() || !dispatcher.LoadAllFromFile(file)) return false;
  // The stored choice counts from 0: with seven languages, 2 activates language 3 and 7 falls back
  // to 1. Components are told twice, by the load and again here.
  if (dispatcher.LanguageCount() >= 1) {
    // A negative stored choice names no language: the first one is taken.
    dispatcher.SetActiveLanguage(storedChoice >= 0 && storedChoice < dispatcher.LanguageCount() ? storedChoice + 1 : 1);
  }
  return true;
}

}  // namespace lang
