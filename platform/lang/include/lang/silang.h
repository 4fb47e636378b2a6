#pragma once
// Stand-in for the language pack: one dispatcher with the program's languages and the texts
// of a language file, and one TsiLang per form that answers the form's texts by key.
//
// Language file (UTF-8 text, our own format): lines starting with '#' are comments; the first
// other line is the header "languages<TAB>name1<TAB>name2...", then one line per form and key:
//   form<TAB>key<TAB>text in language 1<TAB>text in language 2...
// A text may hold "\t", "\n" and "\\"; an empty column has no text in that language. Lines with
// fewer than three columns are skipped. Languages are numbered from 1 in header order.
#include <functional>
#include <map>
#include <vector>

#include <QString>
#include <QStringList>

#include "vcl/types.h"

namespace lang {

class TsiLang;

class TsiLangDispatcher {
 public:
  // The program's seven languages, active and default language 1.
  TsiLangDispatcher();
  ~TsiLangDispatcher();

  QStringList Languages() const { return languages_; }
  int LanguageCount() const { return static_cast<int>(languages_.size()); }
  int ActiveLanguage() const { return active_; }
  // 1 .. LanguageCount; another value changes nothing. Every language component hears of it.
  void SetActiveLanguage(int language);
  int DefaultLanguage() const { return default_; }
  void SetDefaultLanguage(int language);
  QString FileName;

  // Reads every form's texts from the file, its header replacing the languages. False (nothing
  // changed) when the file cannot be read or has no header.
  bool LoadAllFromFile(const QString& path);
  // The file's text of the form's key in the language; empty when there is none.
  QString FileText(const QString& form, const QString& key, int language) const;

  void AddLang(TsiLang* lang);
  void RemoveLang(TsiLang* lang);

 private:
  void TellLanguageChanged();
  QStringList languages_;
  int active_ = 1;
  int default_ = 1;
  std::map<std::pair<QString, QString>, QStringList> texts_;
  std::vector<TsiLang*> langs_;
};

// The language component of one form.
class TsiLang {
 public:
  // The form's name picks its lines of the language file. Built-in texts are those of
  // language 1 (the program is written in English).
  TsiLang(TsiLangDispatcher* dispatcher, QString formName, std::map<QString, QString> builtIn = {});
  ~TsiLang();
  TsiLang(const TsiLang&) = delete;
  TsiLang& operator=(const TsiLang&) = delete;

  const QString& FormName() const { return form_; }
  TsiLangDispatcher* Dispatcher() const { return dispatcher_; }
  void SetBuiltInText(const QString& key, const QString& text) { builtIn_[key] = text; }
  // Built-in texts of another language, by the language's name ("Russian"): they answer for
  // the dispatcher's language of that name where the language file has no text. Added before
  // the texts are bound.
  void AddTranslation(const QString& language, std::map<QString, QString> texts);
  // The text in the language: the file's, else the built-in one (language 1's, or the
  // translation of the language's name); empty when there is none.
  QString GetText(const QString& key, int language) const;
  // The text in the active language, else in the default language, else empty.
  QString GetTextOrDefault(const QString& key) const;
  // Calls the setter with the key's text now and after every change of language (captions of
  // the form's controls).
  void Bind(const QString& key, std::function<void(const QString&)> setter);
  vcl::TNotifyEvent OnChangeLanguage;

 private:
  friend class TsiLangDispatcher;
  void LanguageChanged();
  void DispatcherDestroyed() { dispatcher_ = nullptr; }
  TsiLangDispatcher* dispatcher_;
  QString form_;
  std::map<QString, QString> builtIn_;
  std::map<QString, std::map<QString, QString>> translations_;
  std::vector<std::pair<QString, std::function<void(const QString&)>>> bound_;
};

// The program's language file: the executable's path with the extension ".sil" when that file
// exists, else ".lczd" when that exists, else empty.
QString LanguageFileFor(const QString& executablePath);
// The start-up choice: with a language file beside the executable, all languages are loaded
// from it and, when there is at least one, the stored choice (0 for the first language) is
// made active when it names a language, else language 1. Without a file nothing changes.
// Returns whether a file was loaded.
bool LoadLanguageChoice(TsiLangDispatcher& dispatcher, const QString& executablePath, int storedChoice);

}  // namespace lang
