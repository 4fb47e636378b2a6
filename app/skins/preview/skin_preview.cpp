// Shows the preview form under one of the program's skins (by name or index), or without a skin.
//   clipwave_skin_preview [SKIN-NAME | INDEX | none] [SKINS-FOLDER]
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include "orb/orb_skin_data.h"
#include "orb/program_skins.h"
#include "skin_preview_form.h"

// Lists the known skins from the folder, turns the first argument into an index, and hands the
// skin data to MakeSkinPreviewForm before the event loop starts. The data points at the list and
// the form is given the data, so they are declared in that order and destroyed in reverse, the
// form first.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orb::RegisterOrbSkinControls();
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Metal");
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath() + "/skins";
  skin::TspCompressedSkinList list;
  for (const char* name : orb::kProgramSkins) list.Add(QDir(folder).filePath(name));
  skin::TspSkinData data;
  data.SkinList = &list;
  bool isIndex = false;
  int index = which.toInt(&isIndex);
  // Text that is no number is matched by exact, case-sensitive name: "Metal" gives 6, while "none"
  // or an unknown name stays at -1, so no skin is selected.
  if (!isIndex) {
    index = -1;
    for (int i = 0; i < orb::kProgramSkinCount; ++i)
      if (which == orb::kProgramSkins[i]) index = i;
  }
  if (index >= 0) data.SetSkinIndex(index);
  orb::SkinPreviewForm f = orb::MakeSkinPreviewForm(&data);
  f.form->setWindowTitle(QStringLiteral("Skin preview - %1").arg(index >= 0 ? orb::kProgramSkins[index] : "none"));
  f.form->Position = vcl::TPosition::poScreenCenter;
  f.form->Show();
  return app.exec();
}
