/*
 * Loads the language and skin data the windows share and publishes each object through a pointer
 * in this file. Each constructor loads its data first, then sets its pointer and enters its object
 * in the profile editor's settings; the destructor withdraws both. Before and after that the
 * accessors return null.
 */
#include "data_modules.h"

#include "orb/orb_skin_data.h"
#include "orb/profile_editor.h"
#include "orb/program_skins.h"
#include "settings.h"

namespace orb {

namespace {
// Neither pointer owns its object; the constructors set them and the destructors clear them.
TLanguageData* g_language = nullptr;
TSkinData* g_skin = nullptr;
}  // namespace

TLanguageData* LanguageDataModule() { return g_language; }
TSkinData* SkinDataModule() { return g_skin; }
lang::TsiLangDispatcher* LanguageDispatcher() { return g_language ? &g_language->LangDispatcher : nullptr; }
skin::TspSkinData* GlobalSkinData() { return g_skin ? &g_skin->GlobalSkinData : nullptr; }

// ---- Language data --------------------------------------------------------------------------------
TLanguageData::TLanguageData(const QString& executablePath) {
  Lang = std::make_unique<lang::TsiLang>(
      &LangDispatcher, QStringLiteral("LanguageData"),
      std::map<QString, QString>{{"OK", "OK"}, {"Cancel", "Cancel"}, {"Yes", "Yes"}, {"No", "No"},
                                 {"Open", "Open"}, {"Save", "Save"}, {"Information", "Information"},
                                 {"Warning", "Warning"}, {"Error", "Error"}, {"Confirmation", "Confirmation"}});
  // Runs after Lang is created on the dispatcher, so the button captions exist when the stored
  // language is applied.
  lang::LoadLanguageChoice(LangDispatcher, executablePath, ReadUserChoice("CurLang", 0));
  g_language = this;
  // The profile editor's windows speak the program's language.
  ProfileEditorSettings().Language = &LangDispatcher;
}

TLanguageData::~TLanguageData() {
  // Only the published instance withdraws itself; if a later one has taken the place, its pointer
  // stays.
  if (g_language == this) g_language = nullptr;
  // LangDispatcher is a member and is destroyed after this body, so a pointer left in the settings
  // would dangle.
  if (ProfileEditorSettings().Language == &LangDispatcher) ProfileEditorSettings().Language = nullptr;
}

// ---- Skin data --------------------------------------------------------------------------------
TSkinData::TSkinData(const QString& skinsFolder) {
  // The own controls' skin data must be known before a skin is read.
  RegisterOrbSkinControls();
  GlobalSkinData.SetResourceStrData(&GlobalResourceData);
  // Languages not listed keep the CharSet the object starts with.
  switch (ReadUserChoice("CurLang", 0)) {
    case 1: GlobalResourceData.CharSet = 204; break;
    case 6: GlobalResourceData.CharSet = 238; break;
    case 7: GlobalResourceData.CharSet = 0; break;
    case 8: GlobalResourceData.CharSet = 162; break;
    default: break;
  }
  const QString folder = skinsFolder.endsWith('/') ? skinsFolder : skinsFolder + '/';
  for (const char* name : kProgramSkins) {
    // Skipping a skin instead of stopping would shift the rest: with skin 3 left out, skin 4 would
    // sit at index 3 and a stored CurSkin of 4 would pick skin 5.
    if (!GlobalSkinList.Add(folder + QLatin1String(name))) break;
  }
  GlobalStoredSkin.Name = QStringLiteral("skin.ini");
  // Read from its own folder and not through the list, so it does not depend on how far the list
  // got.
  GlobalStoredSkin.LoadFromCompressedFile(folder + QLatin1String(kProgramSkins[kDefaultSkinIndex]));
  // The list is attached before the index is set, since the index refers to a place in it.
  GlobalSkinData.SkinList = &GlobalSkinList;
  GlobalSkinData.SetSkinIndex(ReadUserChoice("CurSkin", kDefaultSkinIndex));
  g_skin = this;
  // The profile editor and its name dialog are skinned dialogs of the program's skin.
  ProfileEditorSettings().Skin = &GlobalSkinData;
}

TSkinData::~TSkinData() {
  if (g_skin == this) g_skin = nullptr;
  if (ProfileEditorSettings().Skin == &GlobalSkinData) ProfileEditorSettings().Skin = nullptr;
}

}  // namespace orb
