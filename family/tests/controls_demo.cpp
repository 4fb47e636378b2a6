// A small host of the two preview controls, for looking at them on a real screen: the player
// control on the left, the image view with the crop rectangle on the right, as the program's
// preview panel places them.
// Usage: family_controls_demo VIDEO [--play] [--quit-after MS] [--sunken] [--border]
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "qx/family.h"
#include "qx/framekit.h"
#include "qx/hosting.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"

using qxcom::ComPtr;

namespace {

// Puts a control into `parent` through its IQXWindowControl interface: the parent is set first,
// then the bounds, which start at 0, 0, and only then is the control shown. The interface pointer
// is released on return, so the caller must keep its own reference to the control.
QWidget* Host(IUnknown* control, QWidget* parent, int width, int height) {
  ComPtr<IQXWindowControl> host;
  control->QueryInterface(IID_IQXWindowControl, host.put_void());
  host->SetParent(parent);
  host->SetBounds(0, 0, width, height);
  host->SetVisible(VARIANT_TRUE);
  void* widget = nullptr;
  host->GetWidget(&widget);
  return static_cast<QWidget*>(widget);
}

}  // namespace

// Answers 2 when no video is named, 1 when a library, the file or a control fails, and 0 once the
// event loop has ended.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s VIDEO [--play] [--quit-after MS] [--sunken] [--border]\n", argv[0]);
    return 2;
  }
  // Qt requires the application object before any widget is made, and it outlives the window and
  // the controls below.
  QApplication app(argc, argv);
  qxtest::TempRegistry registry;
  // Has to come before the first CreateInstance, which finds its classes through this
  // registration.
  for (const char* path : {FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH}) {
    if (qxcom::RegisterLibrary(path) != S_OK) {
      std::fprintf(stderr, "cannot register %s\n", path);
      return 1;
    }
  }
  bool play = false, sunken = false, border = false;
  int quitAfter = 0;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--play")) play = true;
    if (!std::strcmp(argv[i], "--sunken")) sunken = true;
    if (!std::strcmp(argv[i], "--border")) border = true;
    // The value is consumed together with its option: in VIDEO --quit-after 3000 --play, i moves
    // from 2 to 3 here and the loop goes on with --play at 4. As the last argument, without a
    // value, the option is ignored; text that is no number gives 0, which sets no limit.
    if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc) quitAfter = std::atoi(argv[++i]);
  }

  ComPtr<IVideoFile3> reader;
  qxcom::CreateInstance(CLSID_CVideoFile3, &reader);
  if (!reader || reader->OpenFile(qxcom::Bstr::FromUtf8(argv[1]).get()) != S_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  ComPtr<IVideoFilePlayerCtrl> player;
  ComPtr<IImageView3> view;
  if (FAILED(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player)) ||
      FAILED(qxcom::CreateInstance(CLSID_CImageView3, &view))) {
    std::fprintf(stderr, "cannot create the controls\n");
    return 1;
  }
  {
    QWidget window;
    window.setWindowTitle("Preview controls");
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    auto* left = new QWidget;
    auto* right = new QWidget;
    left->setFixedSize(320, 240);
    right->setFixedSize(320, 240);
    row->addWidget(left);
    row->addWidget(right);
    layout->addLayout(row);
    auto* button = new QPushButton("Play");
    auto* status = new QLabel("-");
    layout->addWidget(button);
    layout->addWidget(status);
    // The size equals the fixed size of the holder, which has no layout of its own to resize the
    // control later.
    Host(player.get(), left, 320, 240);
    Host(view.get(), right, 320, 240);

    VARIANT_BOOL accepted = VARIANT_FALSE;
    player->SetVideoFileTemplate(reader.get(), &accepted);
    LONG w = 0, h = 0;
    player->get_VideoWidth(&w);
    player->get_VideoHeight(&h);
    // The still picture at 1 s from the program's own reader, with the crop rectangle.
    reader->Seek(1000);
    ComPtr<IUnknown> frame;
    reader->ReadVideo(frame.put());
    view->put_formatBackColor1(0x808080);
    view->put_formatBackColor2(0x00FFFF);
    view->put_formatWindowStyle(sunken ? QX_VIEW_SUNKEN : QX_VIEW_FLAT);
    view->put_formatShowBorder(border ? VARIANT_TRUE : VARIANT_FALSE);
    view->SetMediaData(frame.get());
    view->ZoomToFit();
    // Leaves a tenth of the picture free on each side: for a 640 x 480 video the rectangle runs
    // from (64, 48) to (576, 432).
    view->BeginTrackRectangle(0.1 * w, 0.1 * h, 0.9 * w, 0.9 * h);

    ComPtr<IQXWindowControl> viewHost;
    view->QueryInterface(IID_IQXWindowControl, viewHost.put_void());
    auto* trackSink = new qxcom::EventSink(DIID__IImageView3Events, [&](DISPID id, const std::vector<VARIANT*>& a) {
      // The arguments are read by position and type below, one long and four doubles, so other
      // events must be turned away first.
      if (id != kImageViewOnTrackRectangle) return;
      LONG cursor = 0;
      viewHost->GetShownCursor(&cursor);
      status->setText(QString("track %1: (%2, %3) - (%4, %5), cursor %6")
                          .arg(a[0]->lVal)
                          .arg(a[1]->dblVal, 0, 'f', 1)
                          .arg(a[2]->dblVal, 0, 'f', 1)
                          .arg(a[3]->dblVal, 0, 'f', 1)
                          .arg(a[4]->dblVal, 0, 'f', 1)
                          .arg(cursor));
      std::printf("%s\n", status->text().toUtf8().constData());
      std::fflush(stdout);
    });
    trackSink->Connect(view.get());
    // This handler does not look at the event's id: whatever the player raises on this interface
    // sets the label back to Play.
    auto* stopSink = new qxcom::EventSink(DIID__IVideoFilePlayerCtrlEvents, [&](DISPID, const std::vector<VARIANT*>&) {
      button->setText("Play");
      std::printf("OnPlayStop\n");
      std::fflush(stdout);
    });
    stopSink->Connect(player.get());
    QObject::connect(button, &QPushButton::clicked, [&] {
      LONG state = 0;
      player->get_PlayState(&state);
      // The player is asked for its state on each click instead of trusting the label; any state
      // but playing leads to Play.
      if (state == QX_PLAYER_PLAYING) {
        player->Pause();
        button->setText("Play");
      } else {
        player->Play();
        button->setText("Pause");
      }
    });
    // The player's state, position and sound output, twice a second.
    auto* playerStatus = new QLabel("-");
    layout->addWidget(playerStatus);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      LONG state = 0;
      double position = 0;
      VARIANT_BOOL sound = VARIANT_FALSE;
      player->get_PlayState(&state);
      player->get_Position(&position);
      player->get_SoundOutput(&sound);
      playerStatus->setText(QString("player: state %1, position %2 ms, sound %3")
                                .arg(state)
                                .arg(position, 0, 'f', 0)
                                .arg(sound ? "on" : "off"));
      std::printf("%s\n", playerStatus->text().toUtf8().constData());
      std::fflush(stdout);
    });
    poll.start(500);
    // Goes through the click handler connected above, so the label changes along with the
    // playback.
    if (play) button->click();
    // The time counts from here. Quitting only ends exec, so the cleanup below still runs.
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    window.show();
    app.exec();
    // The handlers refer to the labels, the button and viewHost, which all die at the end of this
    // block, so both sinks are cut off before that, and before CloseFile, whose events would
    // otherwise still reach them.
    trackSink->Disconnect();
    trackSink->Release();
    stopSink->Disconnect();
    stopSink->Release();
    player->CloseFile();
  }
  // The window is gone by now, while the application object still exists. The reader goes last
  // because the player was handed it.
  player.Reset();
  view.Reset();
  reader.Reset();
  return 0;
}
