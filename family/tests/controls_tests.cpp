// The preview's player control and image view, hosted as the program hosts them: created
// through the registry, placed through IQXWindowControl, driven by their interfaces and by
// QTest's mouse, their events taken through connection points. No audio device: the tests run
// with a sound server address that leads nowhere.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "family_test_support.h"
#include "qx/hosting.h"
#include "vcl_testing/qt_app.h"

using qxcom::ComPtr;
using vcl_testing::PumpUntil;

namespace {

// Rounds of 5 ms for a wait that ends at a state the control promises within its limit.
constexpr int kStateRounds = 2 * kPlayerStateLimitMs / 5;
// Rounds of 5 ms (10 s at least) for what comes back through a real X server, which a loaded
// machine may keep waiting well past a second; the waits end as soon as it has come.
constexpr int kServerRounds = 2000;
constexpr int kServerWaitMs = 5 * kServerRounds;

class Controls : public familytest::FamilyTest {
 protected:
  static void SetUpTestSuite() {
    // No audio output, whatever the machine has.
    setenv("PULSE_SERVER", "unix:/nonexistent/clipwave-no-sound", 1);
    vcl_testing::App();
  }
  void TearDown() override {
    // Queued calls of controls released by the test run now, before the next test.
    QTest::qWait(1);
  }
  static QWidget* WidgetOf(IUnknown* control) {
    ComPtr<IQXWindowControl> host;
    if (FAILED(control->QueryInterface(IID_IQXWindowControl, host.put_void())) || !host) return nullptr;
    void* widget = nullptr;
    host->GetWidget(&widget);
    return static_cast<QWidget*>(widget);
  }
  // Places the control's window as a top-level window of the given size and shows it.
  static QWidget* Place(IUnknown* control, int width, int height) {
    ComPtr<IQXWindowControl> host;
    EXPECT_EQ(control->QueryInterface(IID_IQXWindowControl, host.put_void()), S_OK);
    if (!host) return nullptr;
    EXPECT_EQ(host->SetBounds(0, 0, width, height), S_OK);
    EXPECT_EQ(host->SetVisible(VARIANT_TRUE), S_OK);
    QWidget* w = WidgetOf(control);
    if (w) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w, kServerWaitMs));
    }
    return w;
  }
  ComPtr<IVideoFile3> OpenReader(const std::string& path) {
    ComPtr<IVideoFile3> r;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CVideoFile3, &r), S_OK);
    if (r) {
      EXPECT_EQ(r->OpenFile(qxcom::Bstr::FromUtf8(path).get()), S_OK);
    }
    return r;
  }
  static LONG State(IVideoFilePlayerCtrl* p) {
    LONG s = -2;
    p->get_PlayState(&s);
    return s;
  }
  static double Position(IVideoFilePlayerCtrl* p) {
    double v = -1;
    p->get_Position(&v);
    return v;
  }
};

// Mean absolute difference per channel between a widget's picture and ffmpeg's RGB24 frame.
double MeanDifference(const QImage& shown, const std::vector<uint8_t>& rgb) {
  const QImage image = shown.convertToFormat(QImage::Format_RGB888);
  if (rgb.size() != static_cast<size_t>(image.width()) * image.height() * 3) return 1e9;
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int i = 0; i < image.width() * 3; ++i) sum += std::abs(row[i] - rgb[static_cast<size_t>(y) * image.width() * 3 + i]);
  }
  return sum / static_cast<double>(rgb.size());
}

// A property read late-bound by its DISPID, as the program's wrappers read them.
VARIANT GetProperty(IUnknown* object, DISPID id) {
  ComPtr<IDispatch> dispatch;
  VARIANT result;
  VariantInit(&result);
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void()))) return result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK) << id;
  return result;
}

HRESULT PutProperty(IUnknown* object, DISPID id, VARIANT value) {
  ComPtr<IDispatch> dispatch;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void()))) return E_NOINTERFACE;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

// Records the events of one control.
struct Recorder {
  struct Event {
    DISPID id;
    std::vector<double> values;
  };
  std::vector<Event> events;
  std::vector<LONG> cursorsDuringEvents;
  std::thread::id thread;
  qxcom::EventSink* sink = nullptr;
  ComPtr<IQXWindowControl> host;
  Recorder(IUnknown* control, const IID& events) {
    control->QueryInterface(IID_IQXWindowControl, host.put_void());
    sink = new qxcom::EventSink(events, [this](DISPID id, const std::vector<VARIANT*>& args) {
      Event e{id, {}};
      for (VARIANT* a : args) {
        VARIANT d;
        VariantInit(&d);
        VariantChangeType(&d, a, 0, VT_R8);
        e.values.push_back(d.dblVal);
      }
      this->events.push_back(e);
      LONG cursor = 0;
      if (host) host->GetShownCursor(&cursor);
      cursorsDuringEvents.push_back(cursor);
      thread = std::this_thread::get_id();
    });
    EXPECT_EQ(sink->Connect(control), S_OK);
  }
  ~Recorder() {
    sink->Disconnect();
    sink->Release();
  }
  size_t Count(DISPID id) const {
    size_t n = 0;
    for (const Event& e : events) n += e.id == id;
    return n;
  }
};

// ---- hosting ------------------------------------------------------------------------------------

TEST_F(Controls, HostPlacesTheControlsWidgets) {
  QWidget parent;
  parent.resize(400, 300);
  ComPtr<IUnknown> view, player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CImageView3, &view), S_OK);
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  for (IUnknown* control : {view.get(), player.get()}) {
    ComPtr<IQXWindowControl> host;
    ASSERT_EQ(control->QueryInterface(IID_IQXWindowControl, host.put_void()), S_OK);
    QWidget* widget = WidgetOf(control);
    ASSERT_TRUE(widget);
    VARIANT_BOOL visible = VARIANT_TRUE;
    host->GetVisible(&visible);
    EXPECT_EQ(visible, VARIANT_FALSE);  // hidden until the host shows it
    EXPECT_EQ(host->SetBounds(2, 2, 288, 216), S_OK);
    EXPECT_EQ(host->SetParent(&parent), S_OK);
    EXPECT_EQ(widget->parentWidget(), &parent);
    LONG l = 0, t = 0, w = 0, h = 0;
    host->GetBounds(&l, &t, &w, &h);
    EXPECT_EQ(std::vector<LONG>({l, t, w, h}), std::vector<LONG>({2, 2, 288, 216}));
    EXPECT_EQ(host->SetBounds(0, 0, -1, 5), E_INVALIDARG);
    EXPECT_EQ(host->SetVisible(VARIANT_TRUE), S_OK);
    EXPECT_EQ(host->SetHint(qxcom::Bstr(u"Switch preview").get()), S_OK);
    EXPECT_EQ(widget->toolTip(), QString("Switch preview"));
    BSTR hint = nullptr;
    host->GetHint(&hint);
    EXPECT_EQ(qxcom::View(hint), u"Switch preview");
    SysFreeString(hint);
    EXPECT_EQ(host->SetCursor(QX_CURSOR_HAND_POINT), S_OK);
    LONG cursor = 0;
    host->GetShownCursor(&cursor);
    EXPECT_EQ(cursor, QX_CURSOR_HAND_POINT);
    EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(host->SetZOrder(7), E_INVALIDARG);
  }
  parent.show();
  // Stacking: the last child raised is in front.
  ComPtr<IQXWindowControl> viewHost, playerHost;
  view->QueryInterface(IID_IQXWindowControl, viewHost.put_void());
  player->QueryInterface(IID_IQXWindowControl, playerHost.put_void());
  ASSERT_EQ(viewHost->SetZOrder(QX_ZORDER_FRONT), S_OK);
  EXPECT_EQ(parent.childAt(100, 100), WidgetOf(view.get()));
  ASSERT_EQ(viewHost->SetZOrder(QX_ZORDER_BACK), S_OK);
  EXPECT_EQ(parent.childAt(100, 100), WidgetOf(player.get()));
  ASSERT_EQ(playerHost->SetVisible(VARIANT_FALSE), S_OK);
  EXPECT_EQ(parent.childAt(100, 100), WidgetOf(view.get()));
}

TEST_F(Controls, ControlsAreMadeOnlyOnTheGuiThread) {
  HRESULT player = S_OK, view = S_OK;
  std::thread([&] {
    ComPtr<IUnknown> p, v;
    player = qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &p);
    view = qxcom::CreateInstance(CLSID_CImageView3, &v);
  }).join();
  EXPECT_EQ(player, E_UNEXPECTED);
  EXPECT_EQ(view, E_UNEXPECTED);
}

TEST_F(Controls, WidgetDestroyedWithItsParentLeavesTheControlUsable) {
  ComPtr<IImageView3> view;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CImageView3, &view), S_OK);
  ComPtr<IQXWindowControl> host;
  view->QueryInterface(IID_IQXWindowControl, host.put_void());
  {
    QWidget parent;
    host->SetParent(&parent);
  }
  void* widget = reinterpret_cast<void*>(1);
  EXPECT_EQ(host->GetWidget(&widget), E_UNEXPECTED);
  EXPECT_EQ(widget, nullptr);
  EXPECT_EQ(view->ZoomToFit(), E_UNEXPECTED);
}

// ---- the player control -------------------------------------------------------------------------

TEST_F(Controls, PlayerPlaysAClipToOnPlayStopWithoutSound) {
  REQUIRE_SOURCES();
  auto reader = OpenReader(familytest::TestSources().mp4);
  ComPtr<IVideoFilePlayerCtrl> player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  Recorder events(player.get(), DIID__IVideoFilePlayerCtrlEvents);
  Place(player.get(), 160, 120);
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ASSERT_EQ(player->SetVideoFileTemplate(reader.get(), &accepted), S_OK);
  ASSERT_EQ(accepted, VARIANT_TRUE);
  EXPECT_EQ(State(player.get()), QX_PLAYER_PAUSED);  // at once, on the first picture
  VARIANT_BOOL sound = VARIANT_TRUE;
  player->get_SoundOutput(&sound);
  EXPECT_EQ(sound, VARIANT_FALSE);

  ASSERT_EQ(player->Play(), S_OK);
  EXPECT_EQ(State(player.get()), QX_PLAYER_PLAYING);
  // The program goes on with its own reader meanwhile.
  EXPECT_EQ(reader->Seek(1500), S_OK);
  ComPtr<IUnknown> frame;
  EXPECT_EQ(reader->ReadVideo(frame.put()), S_OK);
  EXPECT_TRUE(frame);
  double before = Position(player.get());
  ASSERT_TRUE(PumpUntil([&] { return Position(player.get()) > before; }, kStateRounds));
  ASSERT_TRUE(PumpUntil([&] { return events.Count(kPlayerOnPlayStop) > 0; }, 2000));
  EXPECT_EQ(events.Count(kPlayerOnPlayStop), 1u);
  EXPECT_EQ(events.thread, std::this_thread::get_id());
  EXPECT_EQ(State(player.get()), QX_PLAYER_STOPPED);
  double length = 0, videoDuration = 0;
  player->get_Length(&length);
  reader->get_videoDuration(&videoDuration);
  EXPECT_DOUBLE_EQ(length, videoDuration);
  // It stands on the last picture: 2 s at 25 frames per second.
  EXPECT_DOUBLE_EQ(Position(player.get()), 1960);

  // After the end, Play starts from the beginning.
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return State(player.get()) == QX_PLAYER_PLAYING; }, kStateRounds));
  EXPECT_LT(Position(player.get()), 1000);
  EXPECT_EQ(player->CloseFile(), S_OK);
  EXPECT_EQ(State(player.get()), QX_PLAYER_STOPPED);
  EXPECT_EQ(player->Play(), S_FALSE);
}

TEST_F(Controls, PlayerPausesAndSeeksWithThePropertiesReadBack) {
  REQUIRE_SOURCES();
  auto reader = OpenReader(familytest::TestSources().mp4);
  ComPtr<IVideoFilePlayerCtrl> player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ASSERT_EQ(player->SetVideoFileTemplate(reader.get(), &accepted), S_OK);
  ASSERT_EQ(accepted, VARIANT_TRUE);
  // The numbered properties, late-bound, as the program reads them.
  EXPECT_EQ(GetProperty(player.get(), 10).lVal, QX_PLAYER_PAUSED);
  EXPECT_EQ(GetProperty(player.get(), 170).dblVal, 0.0);
  double videoDuration = 0;
  reader->get_videoDuration(&videoDuration);
  EXPECT_EQ(GetProperty(player.get(), 180).dblVal, videoDuration);
  EXPECT_EQ(GetProperty(player.get(), 200).lVal, 160);
  EXPECT_EQ(GetProperty(player.get(), 201).lVal, 120);

  struct SeekCase {
    double to, expected;
  };
  const SeekCase cases[] = {
      {1000, 1000},          // on a picture
      {510, 510},            // between two: the target until the picture is there
      {-5, 0},               // before the start
      {1e9, 1960},           // past the end: the last picture
      {std::nan(""), 0},     // no time at all
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.to);
    ASSERT_EQ(player->Seek(c.to), S_OK);
    EXPECT_DOUBLE_EQ(Position(player.get()), c.expected);
    ASSERT_TRUE(PumpUntil([&] { return State(player.get()) == QX_PLAYER_PAUSED; }, kStateRounds));
  }
  ASSERT_EQ(player->Seek(510), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return State(player.get()) == QX_PLAYER_PAUSED; }, kStateRounds));
  EXPECT_DOUBLE_EQ(Position(player.get()), 520);  // the picture shown: 13 x 40 ms

  // Playing, then paused: at once, and the position holds.
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return Position(player.get()) > 700; }, kStateRounds));
  ASSERT_EQ(player->Pause(), S_OK);
  EXPECT_EQ(State(player.get()), QX_PLAYER_PAUSED);
  const double paused = Position(player.get());
  QTest::qWait(100);
  EXPECT_EQ(Position(player.get()), paused);
  // A seek while playing plays on from there.
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_EQ(player->Seek(200), S_OK);
  EXPECT_EQ(State(player.get()), QX_PLAYER_CHANGING);
  ASSERT_TRUE(PumpUntil([&] { return State(player.get()) == QX_PLAYER_PLAYING; }, kStateRounds));
  // Pause during a seek: paused once its picture is there.
  ASSERT_EQ(player->Seek(1200), S_OK);
  ASSERT_EQ(player->Pause(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return State(player.get()) == QX_PLAYER_PAUSED; }, kStateRounds));
  EXPECT_DOUBLE_EQ(Position(player.get()), 1200);
}

TEST_F(Controls, PlayersFirstPictureIsFfmpegsFrameAtTheSameTime) {
  REQUIRE_SOURCES();
  const std::string path = familytest::TestSources().mp4;
  auto reader = OpenReader(path);
  ComPtr<IVideoFilePlayerCtrl> player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  QWidget* window = Place(player.get(), 160, 120);
  ASSERT_TRUE(window);
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ASSERT_EQ(player->SetVideoFileTemplate(reader.get(), &accepted), S_OK);
  ASSERT_EQ(accepted, VARIANT_TRUE);
  const auto atStart = familytest::DecodeRgb(path, 160, 120, 0);
  ASSERT_FALSE(atStart.empty());
  EXPECT_LT(MeanDifference(window->grab().toImage(), atStart), 3.0);

  ASSERT_EQ(player->Seek(1000), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return State(player.get()) == QX_PLAYER_PAUSED; }, kStateRounds));
  window->repaint();
  const auto atOne = familytest::DecodeRgb(path, 160, 120, 1.0);
  const double difference = MeanDifference(window->grab().toImage(), atOne);
  EXPECT_LT(difference, 3.0);
  // The test source changes from frame to frame: the start is no match for 1 s.
  EXPECT_GT(MeanDifference(window->grab().toImage(), atStart), difference + 3.0);
}

TEST_F(Controls, PlayerRefusesWhatItCannotPlay) {
  REQUIRE_SOURCES();
  ComPtr<IVideoFilePlayerCtrl> player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  ComPtr<IVideoFile3> closed;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFile3, &closed), S_OK);
  ComPtr<IUnknown> notAReader;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &notAReader), S_OK);
  for (IUnknown* candidate : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(closed.get()), notAReader.get()}) {
    VARIANT_BOOL accepted = VARIANT_TRUE;
    ASSERT_EQ(player->SetVideoFileTemplate(candidate, &accepted), S_OK);
    EXPECT_EQ(accepted, VARIANT_FALSE);
    EXPECT_EQ(State(player.get()), QX_PLAYER_STOPPED);
    EXPECT_EQ(player->Play(), S_FALSE);
    EXPECT_EQ(player->Pause(), S_FALSE);
    EXPECT_EQ(player->Seek(10), S_FALSE);
    LONG width = -1;
    player->get_VideoWidth(&width);
    EXPECT_EQ(width, 0);
  }
  // A file held is let go when another is refused.
  auto reader = OpenReader(familytest::TestSources().mp4);
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ASSERT_EQ(player->SetVideoFileTemplate(reader.get(), &accepted), S_OK);
  ASSERT_EQ(accepted, VARIANT_TRUE);
  ASSERT_EQ(player->SetVideoFileTemplate(closed.get(), &accepted), S_OK);
  EXPECT_EQ(accepted, VARIANT_FALSE);
  EXPECT_EQ(State(player.get()), QX_PLAYER_STOPPED);
}

// The fault mended: a wait for a state the control promised ends. Here its decoder stalls on
// the second VOB file of a DVD, which has turned into a pipe nobody writes to.
TEST_F(Controls, PlayerReportsFailureWhenItsDecoderStalls) {
  REQUIRE_SOURCES();
  qxtest::TempDir dir;
  ASSERT_GT(familytest::MakeSplitDvd(dir.path(), 1, {{'e', 'n'}}), 0u);
  const std::string second = dir / "VIDEO_TS/VTS_01_2.VOB";
  auto reader = OpenReader(dir / "VIDEO_TS/VIDEO_TS.IFO");
  ComPtr<IVideoFilePlayerCtrl> player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ASSERT_EQ(player->SetVideoFileTemplate(reader.get(), &accepted), S_OK);
  ASSERT_EQ(accepted, VARIANT_TRUE);
  familytest::fs::rename(second, second + ".away");
  ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);

  ASSERT_EQ(player->Seek(1800), S_OK);  // in the second file
  EXPECT_EQ(State(player.get()), QX_PLAYER_CHANGING);
  ASSERT_TRUE(PumpUntil([&] { return State(player.get()) != QX_PLAYER_CHANGING; }, kStateRounds));
  EXPECT_EQ(State(player.get()), QX_PLAYER_FAILED);

  // The decoder waits in the pipe's open: a writer comes, the file comes back, the writer goes.
  // The decoder then reads the end of the pipe, and the control closes.
  const int fd = open(second.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  familytest::fs::rename(second + ".away", second);
  close(fd);
  EXPECT_EQ(player->CloseFile(), S_OK);
}

TEST_F(Controls, PlayerReleasedFromItsOwnEvent) {
  REQUIRE_SOURCES();
  auto reader = OpenReader(familytest::TestSources().mp4);
  ComPtr<IVideoFilePlayerCtrl> player;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player), S_OK);
  QWidget parent;
  ComPtr<IQXWindowControl> host;
  player->QueryInterface(IID_IQXWindowControl, host.put_void());
  host->SetParent(&parent);
  bool stopped = false;
  auto* sink = new qxcom::EventSink(DIID__IVideoFilePlayerCtrlEvents, [&](DISPID, const std::vector<VARIANT*>&) {
    stopped = true;
    player.Reset();  // the last reference goes inside the event
  });
  ASSERT_EQ(sink->Connect(player.get()), S_OK);
  VARIANT_BOOL accepted = VARIANT_FALSE;
  ASSERT_EQ(player->SetVideoFileTemplate(reader.get(), &accepted), S_OK);
  ASSERT_EQ(player->Seek(1900), S_OK);
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return stopped; }, kStateRounds));
  QTest::qWait(20);
  sink->Release();
}

// ---- the image view -----------------------------------------------------------------------------

class ImageView : public Controls {
 protected:
  void SetUp() override {
    Controls::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CImageView3, &view_), S_OK);
  }
  // A 160 x 120 picture from the test source.
  ComPtr<IUnknown> Frame() {
    auto reader = OpenReader(familytest::TestSources().mp4);
    ComPtr<IUnknown> frame;
    if (reader) reader->ReadVideo(frame.put());
    return frame;
  }
  LONG ShownCursor() {
    ComPtr<IQXWindowControl> host;
    view_->QueryInterface(IID_IQXWindowControl, host.put_void());
    LONG cursor = 0;
    host->GetShownCursor(&cursor);
    return cursor;
  }
  std::vector<double> Track() {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    VARIANT_BOOL on = VARIANT_FALSE;
    view_->GetTrackRectangle(&x1, &y1, &x2, &y2, &on);
    return on ? std::vector<double>{x1, y1, x2, y2} : std::vector<double>{};
  }
  ComPtr<IImageView3> view_;
};

TEST_F(ImageView, TransformsPictureToWindowCoordinates) {
  REQUIRE_SOURCES();
  Place(view_.get(), 200, 100);
  double x = 12, y = 34;
  VARIANT_BOOL done = VARIANT_TRUE;
  ASSERT_EQ(view_->TransformCoordToControl(&x, &y, &done), S_OK);
  EXPECT_EQ(done, VARIANT_FALSE);  // no picture: unchanged
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
  ASSERT_EQ(view_->SetMediaData(Frame().get()), S_OK);
  ASSERT_EQ(view_->ZoomToFit(), S_OK);

  struct Case {
    double aspect, x, y, wantX, wantY;
  };
  // 160 x 120 fitted into 200 x 100: 133.33 wide, from x = 33.33; at 16:9, 177.78 wide from 11.11.
  const Case cases[] = {
      {-1, 0, 0, 100 - 200.0 / 3, 0},
      {-1, 160, 120, 100 + 200.0 / 3, 100},
      {-1, 80, 60, 100, 50},
      {16.0 / 9, 0, 0, 100 - 800.0 / 9, 0},
      {16.0 / 9, 160, 60, 100 + 800.0 / 9, 50},
      {4.0, 0, 120, 0, 75},  // wider than the window: fitted to its width, 50 high
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    ASSERT_EQ(view_->put_viewAspect(c.aspect), S_OK);
    x = c.x;
    y = c.y;
    ASSERT_EQ(view_->TransformCoordToControl(&x, &y, &done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    EXPECT_NEAR(x, c.wantX, 1e-9);
    EXPECT_NEAR(y, c.wantY, 1e-9);
  }
  // Nothing shown again.
  ASSERT_EQ(view_->SetMediaData(nullptr), S_OK);
  ASSERT_EQ(view_->TransformCoordToControl(&x, &y, &done), S_OK);
  EXPECT_EQ(done, VARIANT_FALSE);
  ComPtr<IUnknown> reader;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFile3, &reader), S_OK);
  EXPECT_EQ(view_->SetMediaData(reader.get()), E_INVALIDARG);
}

TEST_F(ImageView, PropertiesByTheirNumbers) {
  struct Case {
    DISPID id;
    VARTYPE vt;
    double initial, value;
  };
  const Case cases[] = {
      {504, VT_R8, -1, 16.0 / 9}, {511, VT_BOOL, 0, -1}, {512, VT_I4, 0, 1}, {532, VT_I4, 0, 0x808080},
      {533, VT_I4, 0x00FFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    VARIANT got = GetProperty(view_.get(), c.id);
    EXPECT_EQ(got.vt, c.vt);
    VARIANT d;
    VariantInit(&d);
    VariantChangeType(&d, &got, 0, VT_R8);
    EXPECT_EQ(d.dblVal, c.initial);
    qxcom::Variant value(c.value);
    ASSERT_EQ(PutProperty(view_.get(), c.id, value), S_OK);
    got = GetProperty(view_.get(), c.id);
    VariantChangeType(&d, &got, 0, VT_R8);
    EXPECT_EQ(d.dblVal, c.value);
  }
  EXPECT_EQ(view_->put_formatWindowStyle(2), E_INVALIDARG);
}

// Drags with QTest's mouse over a 160 x 120 window showing the 160 x 120 picture, so that window
// and picture coordinates agree.
class TrackedRectangle : public ImageView {
 protected:
  void SetUp() override {
    ImageView::SetUp();
    QXTEST_REQUIRE(familytest::HaveFfmpeg(), "ffmpeg/ffprobe");
    ASSERT_TRUE(familytest::TestSources().ok);
    window_ = Place(view_.get(), 160, 120);
    ASSERT_TRUE(window_);
    ASSERT_EQ(view_->SetMediaData(Frame().get()), S_OK);
    events_ = std::make_unique<Recorder>(view_.get(), DIID__IImageView3Events);
    ASSERT_EQ(view_->BeginTrackRectangle(120, 90, 40, 30), S_OK);  // corners in any order
    ASSERT_TRUE(PumpUntil([&] { return !events_->events.empty(); }));
    events_->events.clear();
    events_->cursorsDuringEvents.clear();
  }
  void TearDown() override {
    events_.reset();
    ImageView::TearDown();
  }
  std::vector<LONG> Types() const {
    std::vector<LONG> types;
    for (const auto& e : events_->events)
      types.push_back(e.id == kImageViewOnTrackRectangle ? static_cast<LONG>(e.values[0]) : 100 + e.id);
    return types;
  }
  // Moves the pointer over the view without a button and waits for the cursor the view then
  // shows (on a real X server the pointer's motion comes back through the server).
  LONG Hover(QPoint at, LONG expected) {
    QTest::mouseMove(window_, at);
    PumpUntil([&] { return ShownCursor() == expected; }, kServerRounds);
    return ShownCursor();
  }
  QWidget* window_ = nullptr;
  std::unique_ptr<Recorder> events_;
};

TEST_F(TrackedRectangle, SetByTheProgramIsReportedAsTypeMinusOne) {
  ASSERT_EQ(view_->BeginTrackRectangle(10, 20, 30, 40), S_OK);
  EXPECT_TRUE(events_->events.empty());  // not inside the program's call
  ASSERT_TRUE(PumpUntil([&] { return !events_->events.empty(); }));
  ASSERT_EQ(events_->events.size(), 1u);
  EXPECT_EQ(events_->events[0].values, std::vector<double>({QX_TRACK_SET, 10, 20, 30, 40}));
  EXPECT_EQ(view_->EndTrack(), S_OK);
  EXPECT_TRUE(Track().empty());
  EXPECT_EQ(view_->BeginTrackRectangle(std::nan(""), 0, 1, 1), E_INVALIDARG);
}

TEST_F(TrackedRectangle, MovesWithTheSizeAllCursor) {
  EXPECT_EQ(Track(), std::vector<double>({40, 30, 120, 90}));
  EXPECT_EQ(Hover(QPoint(80, 60), QX_CURSOR_SIZE_ALL), QX_CURSOR_SIZE_ALL);
  EXPECT_EQ(window_->cursor().shape(), Qt::SizeAllCursor);
  QTest::mousePress(window_, Qt::LeftButton, {}, QPoint(80, 60));
  QTest::mouseMove(window_, QPoint(85, 62));
  QTest::mouseMove(window_, QPoint(90, 70));
  QTest::mouseRelease(window_, Qt::LeftButton, {}, QPoint(90, 70));
  EXPECT_EQ(Types(), std::vector<LONG>({QX_TRACK_BEGIN, QX_TRACK_DRAGGING, QX_TRACK_DRAGGING, QX_TRACK_END,
                                        100 + kImageViewOnMouseUp}));
  EXPECT_EQ(events_->events[1].values, std::vector<double>({QX_TRACK_DRAGGING, 45, 32, 125, 92}));
  EXPECT_EQ(events_->events[3].values, std::vector<double>({QX_TRACK_END, 50, 40, 130, 100}));
  EXPECT_EQ(events_->events[4].values, std::vector<double>({1, 0, 90, 70}));  // left button, no keys
  // The size-all cursor stays for the whole drag.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(events_->cursorsDuringEvents[i], QX_CURSOR_SIZE_ALL) << i;
  EXPECT_EQ(Track(), std::vector<double>({50, 40, 130, 100}));
  // Moved partly out of the picture: the rectangle goes along.
  QTest::mousePress(window_, Qt::LeftButton, {}, QPoint(90, 70));
  QTest::mouseMove(window_, QPoint(140, 70));
  QTest::mouseRelease(window_, Qt::LeftButton, {}, QPoint(140, 70));
  EXPECT_EQ(Track(), std::vector<double>({100, 40, 180, 100}));
  // Away from the rectangle the resting cursor shows.
  EXPECT_EQ(Hover(QPoint(10, 10), QX_CURSOR_DEFAULT), QX_CURSOR_DEFAULT);
}

TEST_F(TrackedRectangle, ResizesByItsEdgesAndCorners) {
  struct Case {
    const char* name;
    QPoint grab, to;
    LONG cursor;
    std::vector<double> rect;
  };
  const Case cases[] = {
      {"left edge", {40, 60}, {30, 65}, QX_CURSOR_SIZE_WE, {30, 30, 120, 90}},
      {"right edge", {120, 60}, {140, 50}, QX_CURSOR_SIZE_WE, {40, 30, 140, 90}},
      {"top edge", {80, 30}, {70, 20}, QX_CURSOR_SIZE_NS, {40, 20, 120, 90}},
      {"bottom edge", {80, 90}, {90, 110}, QX_CURSOR_SIZE_NS, {40, 30, 120, 110}},
      {"top-left corner", {40, 30}, {50, 35}, QX_CURSOR_SIZE_NWSE, {50, 35, 120, 90}},
      {"bottom-right corner", {120, 90}, {100, 80}, QX_CURSOR_SIZE_NWSE, {40, 30, 100, 80}},
      {"top-right corner", {120, 30}, {130, 10}, QX_CURSOR_SIZE_NESW, {40, 10, 130, 90}},
      {"bottom-left corner", {40, 90}, {20, 100}, QX_CURSOR_SIZE_NESW, {20, 30, 120, 100}},
      {"left edge past the right", {40, 60}, {150, 60}, QX_CURSOR_SIZE_WE, {119, 30, 120, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(view_->BeginTrackRectangle(40, 30, 120, 90), S_OK);
    QTest::qWait(1);
    events_->events.clear();
    events_->cursorsDuringEvents.clear();
    EXPECT_EQ(Hover(c.grab, c.cursor), c.cursor);
    QTest::mousePress(window_, Qt::LeftButton, {}, c.grab);
    QTest::mouseMove(window_, c.to);
    QTest::mouseRelease(window_, Qt::LeftButton, {}, c.to);
    EXPECT_EQ(Track(), c.rect);
    EXPECT_EQ(Types(), std::vector<LONG>({QX_TRACK_BEGIN, QX_TRACK_DRAGGING, QX_TRACK_END, 100 + kImageViewOnMouseUp}));
    // Never the size-all cursor: the program counts such a drag as a resize.
    for (LONG cursor : events_->cursorsDuringEvents) EXPECT_NE(cursor, QX_CURSOR_SIZE_ALL);
  }
  // A click outside the rectangle only reports the button.
  events_->events.clear();
  QTest::mouseClick(window_, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 5));
  ASSERT_EQ(Types(), std::vector<LONG>({100 + kImageViewOnMouseUp}));
  EXPECT_EQ(events_->events[0].values, std::vector<double>({2, 1, 5, 5}));
}

TEST_F(TrackedRectangle, ShadesTheOutsideWithTheBackColours) {
  ASSERT_EQ(view_->put_formatBackColor1(0x808080), S_OK);
  ASSERT_EQ(view_->put_formatBackColor2(0x00FFFF), S_OK);
  const QImage shaded = window_->grab().toImage();
  ASSERT_EQ(view_->EndTrack(), S_OK);
  const QImage plain = window_->grab().toImage();
  // Inside the rectangle the picture as it is; outside it pulled towards grey.
  EXPECT_EQ(shaded.pixel(80, 60), plain.pixel(80, 60));
  for (QPoint p : {QPoint(10, 10), QPoint(150, 110), QPoint(80, 5)}) {
    const QColor s = shaded.pixelColor(p), o = plain.pixelColor(p);
    SCOPED_TRACE(p.x());
    EXPECT_LT(std::abs(s.red() - 128), std::abs(o.red() - 128) + 1);
    EXPECT_NE(s, o);
  }
  // The rectangle in the second back colour: yellow.
  EXPECT_EQ(shaded.pixelColor(80, 30), QColor(255, 255, 0));
}

}  // namespace
