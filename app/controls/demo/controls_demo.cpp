// Shows the own controls for looking at them under a display: trim bars in the default and the
// skinned look (with and without the zoom bar) and a document view.
//
//   clipwave_controls_demo [SKIN-FOLDER [RTF-FILE]]
//
// The skin folder defaults to the program's first skin beside the executable; every event of
// the trim bars is printed on standard output, one line each.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>

#include "orb/orb_document_view.h"
#include "orb/orb_multytrim.h"
#include "orb/orb_skin_data.h"
#include "vcl/forms.h"

using namespace orb;

namespace {

void Log(const char* what, const QString& detail = QString()) {
  std::printf("%s %s\n", what, qPrintable(detail));
  // Flushed line by line, since output to a pipe or file is normally held in a buffer and events
  // would not show up there as they happen.
  std::fflush(stdout);
}

// The parent owns the returned bar. Handlers are attached after the values are set, so the set-up
// calls here print nothing, and the handlers may keep the raw bar pointer because the bar itself
// holds them.
TOrbMultyTrim* MakeBar(QWidget* parent, const char* name, int y, int height, bool zoom) {
  auto* bar = new TOrbMultyTrim(parent);
  bar->setObjectName(name);
  bar->SetBounds(20, y, 580, height);
  bar->SetMaxValue(1000);
  bar->SetEndView(1000);
  bar->SetValue(300);
  bar->SetCanFocused(true);
  bar->SetShowBoundaryThumb(true);
  bar->Selections.Insert(0)->SetPos(100, 250);
  if (zoom) {
    bar->SetUseFade(true);
    bar->Selections.Insert(1)->SetRange(400, 800, 480, 700);
    bar->SetShowZoom(true);
    // The end is still 1000 here, so the start stays below the end at both steps. The view
    // 350..650 then leaves the value 300, the selection 100..250 and both markers outside it, and
    // cuts the selection 400..800 at 650.
    bar->SetStartView(350);
    bar->SetEndView(650);
  } else {
    bar->Selections.Insert(1)->SetPos(400, 800);
  }
  bar->Markers.Insert(0)->SetValue(880);
  TOrbMTMarker* fixed = bar->Markers.Insert(1);
  fixed->SetValue(950);
  fixed->SetFixed(true);
  // Each handler captures its own copy of this string, so none depends on the caller's character
  // pointer.
  const QString n = QString::fromLatin1(name);
  bar->OnChange = [n, bar](TObject*) { Log("OnChange", n + " " + QString::number(bar->Value())); };
  bar->OnLastChange = [n](TObject*) { Log("OnLastChange", n); };
  bar->OnStartDragButton = [n](TObject*) { Log("OnStartDragButton", n); };
  bar->OnEndChangingValue = [n](TObject*) { Log("OnEndChangingValue", n); };
  // Only the index is passed in, so the bounds are read back from the bar when the event fires.
  bar->OnChangeSelection = [n, bar](TObject*, int i) {
    const TOrbMTSelection* s = bar->Selections.GetSelection(i);
    Log("OnChangeSelection", QStringLiteral("%1 %2 %3..%4").arg(n).arg(i).arg(s->Start).arg(s->End));
  };
  // The bool reference is left unnamed and untouched: the handler prints the proposed bounds and
  // does not influence the change.
  bar->OnChangingSelection = [n](TObject*, int i, TOrbTLSelChanging t, int32_t s, int32_t e, int32_t, int32_t, bool&) {
    Log("OnChangingSelection", QStringLiteral("%1 %2 %3 %4..%5").arg(n).arg(i).arg(int(t)).arg(s).arg(e));
  };
  bar->OnSelectMarker = [n](TObject*, int i) { Log("OnSelectMarker", n + " " + QString::number(i)); };
  bar->OnChangeMarker = [n](TObject*, int i) { Log("OnChangeMarker", n + " " + QString::number(i)); };
  return bar;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  RegisterOrbSkinControls();
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString skinFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : exeDir + "/skins/Zozir";
  const QString rtf = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

  // Declared before the form, so it is destroyed after the form and the bars that are given its
  // address.
  skin::TspSkinData skinData;
  // A failed load is only logged; the window still opens with all four bars.
  if (!skinData.LoadFromFile(skinFolder)) Log("no skin", skinFolder);

  vcl::TForm form;
  form.SetCaption("Own controls");
  form.resize(620, 470);
  auto caption = [&](const char* text, int y) {
    auto* l = new QLabel(text, &form);
    l->move(20, y);
  };
  caption("Default look", 8);
  MakeBar(&form, "plain", 26, 16, false);
  MakeBar(&form, "plainzoom", 50, 48, true);
  caption("Skinned look", 108);
  TOrbMultyTrim* skinned = MakeBar(&form, "skinned", 126, 26, false);
  skinned->SetSkinData(&skinData);
  TOrbMultyTrim* skinnedZoom = MakeBar(&form, "skinnedzoom", 160, 48, true);
  skinnedZoom->SetSkinData(&skinData);

  caption("Document view", 220);
  auto* view = new TOrbDocumentView(&form);
  view->SetBounds(20, 238, 580, 220);
  view->FileName = rtf;
  // A soft gradient behind the text, so the transparency of its white shows.
  QImage back(64, 64, QImage::Format_ARGB32);
  // Red runs from 200 to 231 and blue from 240 to 225 across, green from 215 to 230 down, so each
  // channel stays within a byte; qRgb makes every pixel opaque.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) back.setPixel(x, y, qRgb(200 + x / 2, 215 + y / 4, 240 - x / 4));
  view->SetPictureBack(back);
  view->SetMaxStep(37);
  // At 37 pixels a second, one 25 ms tick comes to 0.925 of a pixel, which is why the view keeps a
  // fractional position.
  view->ScrollSpeed = 37;
  view->ControlScrollSpeedOnClick = true;
  form.show();
  view->Execute();
  return app.exec();
}
