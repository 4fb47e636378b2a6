// Shows the timeline editor for looking at it and driving it by hand: a ruler with markers and a
// timeline with two groups, loose tracks, clips with fades and envelopes of every curve type.
// A track "FX" is inserted into the audio group and moved into the video group through the
// timeline's own operations; the buttons below insert more tracks and move the last one.
//
//   clipwave_timeline_demo [--skinned | --light] [--fixed]
//
// --skinned shows the dark demo skin, --light the same skin in light shades.
//
// Every event is printed on standard output, one line each.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "demo_skin.h"
#include "orb/orb_skin_data.h"
#include "timeline/orb_timeline3.h"
#include "vcl/forms.h"

using namespace orb::tl;

namespace {

void Log(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

TOrbSelection3* Clip(TOrbLine3* track, const QString& caption, double start, double end) {
  TOrbSelection3* c = track->AddSelection();
  c->SetCaption(caption);
  c->SetPos(start, end);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orb::RegisterOrbSkinControls();
  const QStringList args = app.arguments();
  const bool light = args.contains("--light");
  const bool skinned = light || args.contains("--skinned");
  // --fixed keeps the first row (the video group) in place while the others scroll under it.
  const bool fixed = args.contains("--fixed");
  skin::TspSkinData skinData;
  if (skinned) LoadTimelineDemoSkin(skinData, light);

  vcl::TForm form;
  form.SetCaption(skinned ? "Timeline (skinned)" : "Timeline");
  form.resize(900, 460);

  auto* ruler = new TOrbScaleSlider3(&form);
  ruler->SetMaxPos(60000);
  ruler->SetEndView(60000);
  ruler->SetSelectPos(12000);
  ruler->resize(800, 28);
  TOrbMarker3* m = ruler->Markers.AddMarker(30000);
  m->SetCaption("Chorus");
  m->SetFullDraw(true);
  ruler->Markers.AddMarker(45000)->Fixed = true;

  auto* tl = new TOrbTimeLine3(&form);
  tl->setGeometry(10, 10, 880, fixed ? 300 : 400);
  tl->AlignInterval = 6;
  if (skinned) {
    tl->SetSkinData(&skinData);
    ruler->SetSkinData(&skinData);
  }
  tl->SetScale(ruler);
  for (int i = 0; i < 3; ++i)
    if (auto* b = tl->HeadButton(i)) b->SetCaption(QStringList{"+", "-", "[ ]"}[i]);
  // Pictures of the head buttons, on the heap so that the demo can free them while shown.
  auto* buttonImages = new vcl::TImageList(12, 12);
  for (const QColor& colour : {QColor(60, 160, 90), QColor(200, 80, 60), QColor(60, 110, 200)}) {
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(colour);
    buttonImages->Add(img);
  }
  tl->SetImageList(buttonImages);

  TOrbLineGroup3* video = tl->AddGroup();
  video->SetCaption("Video");
  TOrbLine3* v1 = tl->AddLine(video);
  v1->SetCaption("V1");
  TOrbSelection3* intro = Clip(v1, "Intro", 2000, 14000);
  intro->SetFadeIn(2000);
  intro->SetFadeOut(1500);
  Clip(v1, "Scene", 18000, 36000);
  TOrbLine3* v2 = tl->AddLine(video);
  v2->SetCaption("V2");
  TOrbSelection3* logo = Clip(v2, "Logo", 8000, 26000);
  logo->AddEnvelope(etLine, 0.2, 0.9);

  TOrbLineGroup3* audio = tl->AddGroup();
  audio->SetCaption("Audio");
  TOrbLine3* a1 = tl->AddLine(audio);
  a1->SetCaption("A1");
  TOrbSelection3* music = Clip(a1, "Music", 1000, 40000);
  TOrbEnvelope3* e = music->AddEnvelope(etBezier, 0.3, 0.3);
  e->AddPoint(10000, 0.9);
  e->AddPoint(25000, 0.2);
  TOrbLine3* a2 = tl->AddLine(audio);
  a2->SetCaption("A2");
  TOrbSelection3* voice = Clip(a2, "Voice", 20000, 50000);
  TOrbEnvelope3* p = voice->AddEnvelope(etPolyLine, 0.5, 0.5);
  p->AddPoint(8000, 0.8);
  p->AddPoint(16000, 0.4);
  TOrbLine3* t = tl->AddLine(nullptr);
  t->SetCaption("Titles");
  Clip(t, "Title", 30000, 42000)->AddEnvelope(etConst, 0.7, 0.7);

  // Inserted at the top of the audio group, then moved behind V2 in the video group (group
  // index 0, index 2 in it).
  TOrbLine3* fx = tl->InsertLine(audio, 0);
  fx->SetCaption("FX");
  Clip(fx, "Flash", 24000, 30000);
  tl->MoveLine(fx, 0, 2);

  if (fixed) tl->SetFixedLines(1);
  // Tracks inserted and moved by hand: each insert goes to the top of the audio group, the
  // arrows move the last inserted track within its group.
  auto* insert = new QPushButton("Insert track", &form);
  insert->setGeometry(10, 420, 120, 28);
  auto* up = new QPushButton("Move up", &form);
  up->setGeometry(140, 420, 100, 28);
  auto* down = new QPushButton("Move down", &form);
  down->setGeometry(250, 420, 100, 28);
  auto last = std::make_shared<TOrbLine3*>(fx);
  QObject::connect(insert, &QPushButton::clicked, [tl, audio, last] {
    static int n = 0;
    TOrbLine3* track = tl->InsertLine(audio, 0);
    track->SetCaption(QString("New %1").arg(++n));
    Clip(track, QString("Clip %1").arg(n), 4000.0 * n, 4000.0 * n + 8000);
    *last = track;
    Log(QString("InsertLine %1 at %2").arg(track->Caption).arg(track->GlobalIndex));
  });
  auto move = [tl, last](int step) {
    TOrbLine3* track = *last;
    if (!track) return;
    const int count = track->Group ? track->Group->LineCount : tl->GetLineCount();
    const int to = track->GetIndexInGroup() + step;
    if (to < 0 || to >= count) return;
    tl->MoveLine(track, to);
    Log(QString("MoveLine %1 to %2 in %3").arg(track->Caption).arg(track->GetIndexInGroup())
            .arg(track->Group ? track->Group->Caption : "-"));
  };
  auto* freeImages = new QPushButton("Free button images", &form);
  freeImages->setGeometry(360, 420, 160, 28);
  QObject::connect(freeImages, &QPushButton::clicked, [buttonImages]() mutable {
    delete buttonImages;
    buttonImages = nullptr;
    Log("button images freed");
  });
  // Deletes the last inserted track two seconds after the click, so that it can go while one of
  // its clips is being dragged or its hint is pending.
  auto* later = new QPushButton("Delete track in 2 s", &form);
  later->setGeometry(530, 420, 160, 28);
  QObject::connect(later, &QPushButton::clicked, [tl, last] {
    QTimer::singleShot(2000, tl, [tl, last] {
      if (!*last) return;
      Log(QString("DeleteLine %1").arg((*last)->Caption));
      tl->DeleteLine(*last);
      *last = nullptr;
    });
  });
  QObject::connect(up, &QPushButton::clicked, [move] { move(-1); });
  QObject::connect(down, &QPushButton::clicked, [move] { move(1); });
  // Header controls: a mute box on each audio track, a lock button on the titles.
  for (TOrbLine3* track : {a1, a2}) {
    auto* mute = new QCheckBox("M");
    mute->setGeometry(30, 30, 36, 20);
    track->AddControl(mute);
    QObject::connect(mute, &QCheckBox::toggled, [mute](bool on) {
      Log(QString("mute %1 %2").arg(TOrbLine3::TrackOfControl(mute)->Caption).arg(on));
    });
  }
  auto* lock = new QPushButton("Lock");
  lock->setGeometry(8, 30, 60, 22);
  t->AddControl(lock);
  QObject::connect(lock, &QPushButton::clicked, [] { Log("lock Titles"); });

  TOrbTimeLine3* c = tl;
  c->OnSelectionChange = [](TObject*, TOrbTLSelChanging k, TOrbLine3* l, TOrbSelection3* s, double a, double b,
                            double fi, double fo) {
    Log(QString("OnSelectionChange %1 %2 %3 %4..%5 %6 %7").arg(k).arg(l ? l->Caption : "-").arg(s->Caption).arg(a).arg(b).arg(fi).arg(fo));
  };
  c->OnEndSelDrag = [](TObject*, TOrbLine3* l, TOrbSelection3* s, TOrbLine3* old) {
    Log(QString("OnEndSelDrag %1 %2 from %3 %4..%5").arg(s->Caption).arg(l->Caption).arg(old ? old->Caption : "-").arg(s->StartPos).arg(s->EndPos));
  };
  c->OnEndLineDrag = [](TObject*, TOrbLine3* l, TOrbLineGroup3* g, int i) {
    Log(QString("OnEndLineDrag %1 from %2 %3 now %4").arg(l->Caption).arg(g ? g->Caption : "-").arg(i).arg(l->GlobalIndex));
  };
  c->OnEndGroupDrag = [](TObject*, TOrbLineGroup3* g, int i, int gi) {
    Log(QString("OnEndGroupDrag %1 from %2 %3 now %4").arg(g->Caption).arg(i).arg(gi).arg(g->GlobalIndex));
  };
  c->OnLineResize = [](TObject*, TOrbBaseLine3* l, long h) { Log(QString("OnLineResize %1 %2").arg(l->Caption).arg(h)); };
  c->OnGroupExpand = [](TObject*, TOrbLineGroup3* g, bool e) { Log(QString("OnGroupExpand %1 %2").arg(g->Caption).arg(e)); };
  c->OnSelectItem = [](TObject*, TOrbDrawItem3* i) { Log(QString("OnSelectItem %1").arg(i ? i->Caption : "-")); };
  c->OnChangeEnvelopePoint = [](TObject*, TOrbLine3*, TOrbSelection3* s, TOrbEnvelope3*, int i) {
    Log(QString("OnChangeEnvelopePoint %1 %2").arg(s->Caption).arg(i));
  };
  c->OnKeyDown = [](TObject*, vcl::Word& k, vcl::TShiftState) { Log(QString("OnKeyDown %1").arg(k)); };
  c->OnContextPopup = [](TObject*, TPoint& p) { Log(QString("OnContextPopup %1,%2").arg(p.X).arg(p.Y)); };
  ruler->OnViewRangeChange = [ruler](TObject*) {
    Log(QString("OnViewRangeChange %1..%2").arg(ruler->StartView()).arg(ruler->EndView()));
  };
  ruler->OnPosChange = [ruler](TObject*) { Log(QString("OnPosChange %1").arg(ruler->SelectPos())); };
  form.show();
  return app.exec();
}
