// Opens the profile editor on the shipped profiles, for looking at it under a display.
//
//   clipwave_profile_editor_demo [SKIN-FOLDER]
//
// Formatdesk and the family's reader are registered into a registry folder of the run's own.
// A main window with one button opens the editor; each run of the editor prints its results.
#include <cstdio>

#include <QApplication>

#include "orb/orb_skin_data.h"
#include "orb/profile_editor.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"
#include "skin/skin_controls.h"

int main(int argc, char** argv) {
  qxtest::TempRegistry registry;
  QApplication app(argc, argv);
  if (qxcom::RegisterLibrary(FORMATDESK_PATH) != S_OK || qxcom::RegisterLibrary(FAMILY_PATH) != S_OK) {
    std::fprintf(stderr, "cannot register the component libraries\n");
    return 1;
  }
  orb::RegisterOrbSkinControls();
  skin::TspSkinData skinData;
  if (argc > 1 && !skinData.LoadFromFile(QString::fromLocal8Bit(argv[1]))) std::fprintf(stderr, "no skin\n");
  orb::ProfileEditorSettings().Skin = argc > 1 ? &skinData : nullptr;

  XMLProfileList list(std::make_unique<SWFProfile>());
  const std::string file = (QCoreApplication::applicationDirPath() + "/profiles/swfprofiles.xml").toStdString();
  if (!list.LoadFromFile(file)) std::fprintf(stderr, "cannot read %s\n", file.c_str());

  vcl::TForm main;
  main.SetCaption("Clipwave Studio");
  main.resize(640, 420);
  vcl::Application().MainForm = &main;
  auto* open = new skin::TspSkinButton(&main);
  open->SetCaption("Profiles...");
  open->SetBounds(20, 20, 100, 25);
  int index = 1;
  open->OnClick = [&](vcl::TObject*) {
    bool custom = false, modified = false;
    orb::ShowProfileEditor(&list, index, custom, modified);
    std::printf("index %d custom %d modified %d profiles %d:", index, custom, modified, list.Count());
    for (int i = 0; i < list.Count(); ++i) std::printf(" [%s]", list.Get(i)->Name.c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (index < 0) index = 1;
  };
  main.show();
  const int result = app.exec();
  vcl::Application().MainForm = nullptr;
  AVProfile::Informer().Reset();
  return result;
}
