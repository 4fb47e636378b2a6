#pragma once
// The two data modules every form shares: the language data (the dispatcher through which
// every form's language component switches language) and the skin data (the global skin
// container, the default stored skin and the list of the program's eleven skins). Both are
// created first at start-up and live until the program ends; one instance of each, reached
// through the accessors below (none before it is created).
#include <memory>

#include <QString>

#include "lang/silang.h"
#include "skin/skin_data.h"

namespace orb {

class TLanguageData {
 public:
  // Reads CurLang; with a language file beside the executable (its path with ".sil", else
  // ".lczd") all languages come from it and the stored choice becomes active (language 1 when
  // it names none). Without a file the built-in English texts stay.
  explicit TLanguageData(const QString& executablePath);
  ~TLanguageData();
  TLanguageData(const TLanguageData&) = delete;
  TLanguageData& operator=(const TLanguageData&) = delete;

  lang::TsiLangDispatcher LangDispatcher;
  // The captions of the standard dialog buttons and titles.
  std::unique_ptr<lang::TsiLang> Lang;
};

class TSkinData {
 public:
  // Reads CurLang and CurSkin; the skins are the folders of kProgramSkins under skinsFolder.
  explicit TSkinData(const QString& skinsFolder);
  ~TSkinData();
  TSkinData(const TSkinData&) = delete;
  TSkinData& operator=(const TSkinData&) = delete;

  // The skin pack's resource texts (window menu, button hints, edit menu, dialogs), the
  // container's texts; their character set is 204 (Cyrillic), 238 (Central European), 0
  // (Western) or 162 (Turkish) for the languages 1, 6, 7 and 8, 1 (the default set) otherwise.
  skin::TspResourceStrData GlobalResourceData;
  skin::TspSkinData GlobalSkinData;
  // The default skin (the skin at the default index), which the preview frame falls back to.
  skin::TspCompressedStoredSkin GlobalStoredSkin;
  skin::TspCompressedSkinList GlobalSkinList;
  // The skins read, by index: the list stops at the first skin that cannot be read, so an
  // index never names another skin than its own.
  int SkinCount() const { return GlobalSkinList.Count(); }
};

inline constexpr int kDefaultSkinIndex = 4;

TLanguageData* LanguageDataModule();
TSkinData* SkinDataModule();
// The dispatcher and the global skin container, none before the modules exist.
lang::TsiLangDispatcher* LanguageDispatcher();
skin::TspSkinData* GlobalSkinData();

}  // namespace orb
