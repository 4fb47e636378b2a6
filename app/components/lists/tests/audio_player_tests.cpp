// TOrbAudioPlayer on the family's reader and output (registered in a registry of the test's
// own), playing ffmpeg-made WAV files; on a system without a sound device the output plays
// them silently on its own clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <fstream>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lists/orb_audio_player.h"
#include "lists/register.h"
#include "qxcom/runtime.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

#include "event_pump.h"

namespace {

using lists_testing::PumpUntil;
using lists_testing::PumpFor;

// Drives TOrbAudioPlayer through its public calls and checks its status, positions, handler calls
// and the parameters it passes to the output object behind Player(). The fixture registers the
// family's library in a temporary registry, and most tests then generate a sound file, start the
// player and pump events until the awaited reports have arrived. Two clocks matter: the one read
// here from the output starts again whenever the output is restarted, while GetCurTime gives the
// position in the file. Positions passed to Play and Seek are thousandths of the duration. The
// Palette test stands apart and checks the component registration list.
int64_t OutputMs(orb::TOrbAudioPlayer& p) {
  VARIANT t;
  p.Player()->get_CurrentTime(&t);
  return t.vt == VT_I8 ? t.llVal : t.lVal;
}

// Hands back the raw VARIANT without clearing it, so it suits only plain values such as the VT_I4,
// VT_CY and VT_BOOL read in these tests; a string or object result would need a VariantClear by
// the caller.
VARIANT OutputParam(orb::TOrbAudioPlayer& p, const char16_t* name) {
  VARIANT v;
  p.Player()->GetAddParam(qxcom::Bstr(name).get(), &v);
  return v;
}

class AudioPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    // The registry member is constructed before SetUp runs, so the registration lands in the
    // temporary registry. A failure here is fatal and keeps the test body from running.
    ASSERT_EQ(qxtest::RegisterLibraries({FAMILY_PATH}), S_OK);
  }
  // A WAV of `seconds` at 8 kHz, 16 bits, `channels`; its duration as ffprobe gives it.
  std::string Wav(const std::string& name, double seconds, int channels, long* probedMs = nullptr) {
    const std::string path = dir / name;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:sample_rate=8000:duration=" +
                                   std::to_string(seconds) + "' -ac " + std::to_string(channels) +
                                   " -c:a pcm_s16le " + qxtest::ShellQuote(path)));
    // ffprobe prints seconds as a decimal; adding 0.5 before the cast rounds to the nearest
    // millisecond, so 1.9996 gives 2000 and not 1999.
    if (probedMs) {
      const auto flat = qxtest::ParseFlat(qxtest::OutputOf(
          "ffprobe -v error -show_entries format=duration -of flat " + qxtest::ShellQuote(path)));
      *probedMs = long(std::stod(flat.at("format.duration")) * 1000 + 0.5);
    }
    return path;
  }
  // Both members outlive the test body, so a player local to a test is destroyed while its
  // registry and its files still exist.
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
};

TEST_F(AudioPlayer, ConstructionDefaults) {
  orb::TOrbAudioPlayer p;
  ASSERT_TRUE(p.Player());
  EXPECT_EQ(p.GetStatus(), 0);
  EXPECT_EQ(p.GetVolume(), 50000);
  EXPECT_EQ(p.VoxFrequency, -1);
  EXPECT_EQ(p.Tag, -1);
  EXPECT_EQ(p.GetCountMSec(), 0);
  EXPECT_EQ(p.GetCurTime(), 0);
  VARIANT v = OutputParam(p, u"VolumeVersion");
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 2);
}

// Play returns 0 for failures too, so the status has to be checked as well. A missing file stays
// silent, while a file that exists but cannot be read as sound raises OnNotLoad with its full
// path.
TEST_F(AudioPlayer, MissingAndUnreadableFiles) {
  orb::TOrbAudioPlayer p;
  std::vector<std::string> notLoaded;
  p.OnNotLoad = [&](orb::TOrbAudioPlayer* sender, const std::string& name) {
    EXPECT_EQ(sender, &p);
    notLoaded.push_back(name);
  };
  p.SetFileName(dir / "missing.wav");
  EXPECT_EQ(p.Play(0), 0);
  EXPECT_EQ(p.GetStatus(), 0);
  EXPECT_TRUE(notLoaded.empty());
  { std::ofstream(dir / "text.wav") << "no sound in here"; }
  p.SetFileName(dir / "text.wav");
  EXPECT_EQ(p.Play(0), 0);
  EXPECT_EQ(p.GetStatus(), 0);
  EXPECT_EQ(notLoaded, std::vector<std::string>{dir / "text.wav"});
}

TEST_F(AudioPlayer, VoxFilesPlayAtTheGivenRate) {
  const std::string path = dir / "speech.vox";
  // Each byte holds two samples, so 2000 bytes last 4000 / 8000 s = 500 ms at the rate set below.
  // The temporary stream closes at the end of the statement, which puts the data on disk before
  // Play opens it.
  std::ofstream(path, std::ios::binary) << std::string(2000, '\x5A');  // 4000 samples
  orb::TOrbAudioPlayer p;
  p.SetFileName(path);
  int notLoaded = 0;
  p.OnNotLoad = [&](orb::TOrbAudioPlayer*, const std::string&) { ++notLoaded; };
  EXPECT_EQ(p.Play(0), 0);  // without a rate it is no file the reader knows
  EXPECT_EQ(notLoaded, 1);
  // The file name survives the failed load, so setting the rate and calling Play again is enough.
  p.VoxFrequency = 8000;
  ASSERT_EQ(p.Play(0), 0);
  EXPECT_EQ(p.GetStatus(), 1);
  EXPECT_EQ(p.GetCountMSec(), 500);
  p.Stop();
}

TEST_F(AudioPlayer, PlayFromTheMiddleCountsFromThere) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  long probed = 0;
  orb::TOrbAudioPlayer p;
  p.SetFileName(Wav("two.wav", 2.0, 2, &probed));
  IUnknown* begun = nullptr;
  std::vector<long> positions;
  p.OnPlayBegin = [&](IUnknown* s) { begun = s; };
  p.OnChangePlayPos = [&](IUnknown*, long pos) { positions.push_back(pos); };
  // 500 thousandths of the two-second file is 1000 ms, hence the expected current time of half the
  // probed duration.
  ASSERT_EQ(p.Play(500), 0);
  EXPECT_EQ(begun, p.Player());
  EXPECT_EQ(p.GetStatus(), 1);
  EXPECT_EQ(p.GetCountMSec(), probed);
  EXPECT_EQ(p.GetCurTime(), probed / 2);
  ASSERT_TRUE(PumpUntil([&] { return !positions.empty(); }));
  EXPECT_GE(positions.front(), 500);
  EXPECT_LT(positions.front(), 1000);
  EXPECT_GE(p.GetCurTime(), probed / 2);
  // Play while playing starts again from the beginning.
  positions.clear();
  // The 700 is ignored because the player is already playing: it stops, which reports position 0,
  // and starts over at 0.
  ASSERT_EQ(p.Play(700), 0);
  EXPECT_EQ(positions, std::vector<long>{0});  // the stop's report
  EXPECT_EQ(p.GetCurTime(), 0);
  p.Stop();
}

TEST_F(AudioPlayer, TheEndReportsInOrder) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  orb::TOrbAudioPlayer p;
  p.SetFileName(Wav("short.wav", 1.2, 1));
  std::vector<std::string> seen;
  p.OnChangePlayPos = [&](IUnknown* s, long pos) {
    EXPECT_EQ(s, p.Player());
    // Playback starts at 600, so ordinary progress reports are positive and are left out; what
    // remains is the closing sequence, whose order is checked below.
    if (pos <= 0) seen.push_back("pos " + std::to_string(pos));
  };
  p.OnStopPlay = [&](IUnknown* s) {
    EXPECT_EQ(s, p.Player());
    seen.push_back("stop");
  };
  ASSERT_EQ(p.Play(600), 0);
  ASSERT_TRUE(PumpUntil([&] { return p.GetStatus() == 0; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"pos 0", "stop", "pos -1"}));
  EXPECT_EQ(p.GetCurTime(), 0);
}

TEST_F(AudioPlayer, AFileWithoutSamplesEndsAtOnce) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const std::string path = dir / "empty.wav";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i 'sine=sample_rate=8000' -t 0 -c:a pcm_s16le " +
                                 qxtest::ShellQuote(path)));
  orb::TOrbAudioPlayer p;
  p.SetFileName(path);
  std::vector<long> positions;
  p.OnChangePlayPos = [&](IUnknown*, long pos) { positions.push_back(pos); };
  ASSERT_EQ(p.Play(300), 0);
  EXPECT_EQ(p.GetCountMSec(), 0);
  ASSERT_TRUE(PumpUntil([&] { return p.GetStatus() == 0; }));
  // At least one 0 must come before the final -1, so even a file without samples goes through the
  // closing reports.
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.back(), -1);
  for (size_t i = 0; i + 1 < positions.size(); ++i) EXPECT_EQ(positions[i], 0);  // no division by the zero duration
}

TEST_F(AudioPlayer, PauseTwiceResumesAndSeekWhilePausedPlays) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  orb::TOrbAudioPlayer p;
  p.SetFileName(Wav("three.wav", 3.0, 2));
  ASSERT_EQ(p.Play(0), 0);
  // Pause is a toggle: status 1 is playing and 2 is paused, so the second call resumes.
  p.Pause();
  EXPECT_EQ(p.GetStatus(), 2);
  p.Pause();
  EXPECT_EQ(p.GetStatus(), 1);
  // Paused once more, so that the status of 1 after Seek shows that Seek itself resumes. 500
  // thousandths of 3000 ms is 1500.
  p.Pause();
  ASSERT_EQ(p.Seek(500), 0);
  EXPECT_EQ(p.GetStatus(), 1);
  EXPECT_EQ(p.GetCurTime(), 1500);
  // Seek does nothing while stopped.
  p.Stop();
  EXPECT_EQ(p.Seek(100), 0);
  EXPECT_EQ(p.GetStatus(), 0);
}

TEST_F(AudioPlayer, ChannelLayoutWhilePausedWaitsForResume) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  // Noise, so that a run of samples tells where in the file it comes from.
  const std::string path = dir / "noise.wav";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=3:r=8000:seed=5' -ac 1 -c:a pcm_s16le " +
                                 qxtest::ShellQuote(path)));
  const std::string pcm = qxtest::OutputOf("ffmpeg -v error -i " + qxtest::ShellQuote(path) + " -f s16le -");
  ASSERT_EQ(pcm.size(), 3u * 8000 * 2);
  const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
  orb::TOrbAudioPlayer p;
  p.SetFileName(path);
  ASSERT_EQ(p.Play(0), 0);
  ASSERT_TRUE(PumpUntil([&] { return OutputMs(p) >= 150; }));
  p.Pause();
  QCoreApplication::processEvents();
  // Calling Timer directly refreshes the stored position, so the value kept in `at` does not
  // depend on when the last timer report came.
  p.Timer(p.Player());  // the position as the output reports it
  const long at = p.GetCurTime();
  p.SetAudioSetting(1, 4);
  EXPECT_EQ(p.GetStatus(), 2);
  EXPECT_EQ(p.GetCurTime(), at);        // nothing moved
  EXPECT_GE(OutputMs(p), 150);          // the output was not restarted
  ASSERT_EQ(p.Play(0), 0);              // resumes, starting the output again at the position
  EXPECT_EQ(p.GetStatus(), 1);
  // The output clock had passed 150 ms, so a value under 100 proves a restart, while the unchanged
  // GetCurTime shows that the player adds the position it restarted from.
  EXPECT_LT(OutputMs(p), 100);
  EXPECT_EQ(p.GetCurTime(), at);
  // What plays now is the file from that position on, not from where the reader had got to.
  SAFEARRAY* now = nullptr;
  ASSERT_EQ(p.Player()->GetCurrentArray(64, &now), S_OK);
  int16_t* got = nullptr;
  SafeArrayAccessData(now, reinterpret_cast<void**>(&got));
  bool found = false;
  // At 8 kHz a millisecond is 8 samples, so the search runs from 10 ms before `at` to 100 ms after
  // it. With `at` = 150 that is samples 1120 to 2000, which leaves room for the 64 compared values
  // within the 24000 of the file.
  for (long i = std::max(0L, at * 8 - 80); i <= at * 8 + 800 && !found; ++i)
    found = std::equal(got, got + 64, samples + i);
  SafeArrayUnaccessData(now);
  SafeArrayDestroy(now);
  EXPECT_TRUE(found);
  // While playing it restarts the output at once, at the current position.
  ASSERT_TRUE(PumpUntil([&] { return OutputMs(p) >= 150; }));
  p.Timer(p.Player());
  p.SetAudioSetting(-1, -1);
  EXPECT_EQ(p.GetStatus(), 1);
  EXPECT_LT(OutputMs(p), 100);
  // The output ran for at least 150 ms after resuming at `at`; 10 ms of slack is allowed.
  EXPECT_GE(p.GetCurTime(), at + 140);
  p.Stop();
}

TEST_F(AudioPlayer, SettingsReachTheOutput) {
  orb::TOrbAudioPlayer p;
  p.SetCalibratePosition(3, 7);
  p.SetRoomSize(-1, 2);
  p.SetMute(true);
  VARIANT c = OutputParam(p, u"CalibratePosition"), r = OutputParam(p, u"RoomWidthHeight"),
          m = OutputParam(p, u"Mute");
  EXPECT_EQ(c.vt, VT_CY);
  // The pair travels in one 64-bit value, first number in the high half: 3 and 7 give
  // 0x0000000300000007. A -1 fills its half with ones and must not spill into the other, as the
  // room size shows.
  EXPECT_EQ(c.llVal, (int64_t(3) << 32) | 7);
  EXPECT_EQ(r.vt, VT_CY);
  EXPECT_EQ(uint64_t(r.llVal), 0xFFFFFFFF00000002ull);
  EXPECT_EQ(m.vt, VT_BOOL);
  // The flag is passed as 1, not as VARIANT_TRUE, which is -1.
  EXPECT_EQ(m.boolVal, 1);
  EXPECT_TRUE(p.GetMute());
}

TEST_F(AudioPlayer, DrivesTheVisualisationsAndForgetsDestroyedOnes) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  orb::TOrbAudioPlayer p;
  auto wave = std::make_unique<orb::TAudioVisualization3Type2>();
  orb::TAudioVisualization levels;
  p.SetVisualization(wave.get());
  p.SetVisualization1(&levels);
  p.SetFileName(Wav("two.wav", 2.0, 1));
  ASSERT_EQ(p.Play(0), 0);
  ASSERT_TRUE(PumpUntil([&] { return wave->SampleCount() > 0 && levels.IsStarted(); }));
  p.Pause();
  EXPECT_FALSE(levels.IsStarted());
  p.Pause();
  // The waveform is destroyed while the player is still playing and attached to it; the player has
  // to drop its pointer, or the next timer report would use freed memory.
  wave.reset();
  EXPECT_EQ(p.GetVisualization(), nullptr);
  PumpFor(120);  // timer reports go on without the waveform
  p.Stop();
  EXPECT_FALSE(levels.IsStarted());
}

TEST_F(AudioPlayer, ChangingTheFileStops) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  orb::TOrbAudioPlayer p;
  int stops = 0;
  p.OnStopPlay = [&](IUnknown*) { ++stops; };
  const std::string a = Wav("a.wav", 2.0, 1);
  p.SetFileName(a);
  ASSERT_EQ(p.Play(0), 0);
  // Setting the same name again leaves playback alone and raises no stop, so the single stop
  // counted below comes from the different name.
  p.SetFileName(a);
  EXPECT_EQ(p.GetStatus(), 1);
  p.SetFileName(dir / "other.wav");
  EXPECT_EQ(p.GetStatus(), 0);
  EXPECT_EQ(stops, 1);
}

TEST(Palette, EveryUnitRegistersOnItsPage) {
  std::set<std::string> components, controls;
  // Any page other than OrbControls lands in `components`, so a misspelt page would go unnoticed
  // here; the loop at the end catches it.
  for (const auto& e : orb::Register()) (std::string(e.Page) == "OrbControls" ? controls : components).insert(e.Name);
  EXPECT_EQ(controls, std::set<std::string>{"TOrbAudioPlayer"});
  EXPECT_EQ(components.size(), 11u);
  for (const char* name : {"TOrbExtTreeView", "TOrbPanelListView", "TTextListView", "TVideoComposeListView",
                           "TOrbColorLinks", "TOrbShellChangeNotify"})
    EXPECT_TRUE(components.count(name)) << name;
  EXPECT_FALSE(components.count("TStaticListView"));
  EXPECT_FALSE(components.count("TDynamicListView"));
  for (const auto& e : orb::Register())
    EXPECT_TRUE(std::string(e.Page) == "OrbComponents" || std::string(e.Page) == "OrbControls") << e.Page;
}

}  // namespace

namespace {

// A stop handler may free the player, also when the stop comes from Play restarting the file
// or from a new file name; the call that stopped ends without touching it.
TEST_F(AudioPlayer, AStopHandlerMayFreeThePlayer) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const std::string a = Wav("a.wav", 2.0, 1);
  // The three rounds reach the stop handler by different routes: Play while playing, a new file
  // name, and Stop.
  for (int how = 0; how < 3; ++how) {
    auto* p = new orb::TOrbAudioPlayer;
    bool freed = false;
    p->SetFileName(a);
    ASSERT_EQ(p->Play(0), 0);
    p->OnStopPlay = [&](IUnknown*) {
      // Set before the delete, because deleting the player also destroys this handler and its
      // captures with it.
      freed = true;
      delete p;
    };
    if (how == 0) p->Play(0);
    else if (how == 1) p->SetFileName(dir / "other.wav");
    else p->OnPlayBegin = nullptr, p->Stop();
    EXPECT_TRUE(freed) << how;
  }
  // Freed by the handler that announces the start.
  auto* p = new orb::TOrbAudioPlayer;
  p->SetFileName(a);
  // Play must still return 0 after this, so once the handler has run it can no longer read its own
  // members.
  p->OnPlayBegin = [&](IUnknown*) { delete p; };
  EXPECT_EQ(p->Play(0), 0);
}

}  // namespace
