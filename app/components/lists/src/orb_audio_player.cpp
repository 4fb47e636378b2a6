/*
 * Plays one audio file by reading it in blocks through FAudioFile and handing them to the output
 * object FPlayer. Play opens the file, works out the block size, starts the output and sends two
 * blocks; from then on the output's events call LoadPlayBuffer for more, Timer for the position
 * and EndPlay at the end. Status is 0 stopped, 1 playing, 2 paused. The position is
 * FStartPosition, where the output was last started, plus FPlayedMs, the time it reports since.
 * Handlers may free the player, so methods with work left after one test a copy of FAlive.
 */
#include "lists/orb_audio_player.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "qxcom/events.h"
#include "qxcom/runtime.h"

namespace orb {
namespace {

// A double is cut toward zero (1999.9 gives 1999); an infinite, NaN or otherwise typed value, an
// empty one included, counts as 0.
int64_t VariantMs(const VARIANT& v) {
  switch (v.vt) {
    case VT_I8: return v.llVal;
    case VT_I4: return v.lVal;
    case VT_R8: return std::isfinite(v.dblVal) ? int64_t(v.dblVal) : 0;
    default: return 0;
  }
}

VARIANT Int64Variant(int64_t ms) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = ms;
  return v;
}

// A pair as the output takes it: b in the low 32 bits, a in the high 32 bits.
VARIANT PairVariant(long a, long b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_CY;
  // The casts to uint32_t stop sign extension: a = 1 and b = -1 give 0x00000001FFFFFFFF, where
  // widening b with its sign would fill the high half with ones and lose a.
  v.llVal = int64_t((uint64_t(uint32_t(a)) << 32) | uint32_t(b));
  return v;
}

// Thousandths of the duration; 0 for a file without duration.
long Thousandths(int64_t ms, int64_t duration) {
  if (duration <= 0) return 0;
  const double p = double(ms) / double(duration) * 1000.0;
  // 30000 ms of 120000 gives 250. The clamp comes before the cast, as converting a double that
  // does not fit is undefined.
  return long(std::clamp(p, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

}  // namespace

TOrbAudioPlayer::TOrbAudioPlayer(QObject* owner) : QObject(owner) {
  FCreateResult = CoCreateInstance(CLSID_AudioFile3, nullptr, CLSCTX_ALL, IID_IAudioFile3, FAudioFile.put_void());
  if (FAudioFile) {
    FAudioFile->put_VariantTypeRangeMode(1);
    FAudioFile->put_wmaFormatEnabled(VARIANT_TRUE);
  }
  const HRESULT made = CoCreateInstance(CLSID_AudioDXPlayer3, nullptr, CLSCTX_ALL, IID_IAudioDXPlayer3, FPlayer.put_void());
  if (SUCCEEDED(FCreateResult)) FCreateResult = made;
  if (FPlayer) {
    FPlayer->put_VariantTypeRangeMode(1);
    FPlayer->put_TimerInterval(50);
    FSink = new qxcom::EventSink(DIID__IAudioDXPlayer3Events, [this](DISPID id, const std::vector<VARIANT*>&) {
      switch (id) {
        case kAudioOutOnEndArrayPlay:
        case kAudioOutOnRequestOnLoadArray: LoadPlayBuffer(); break;
        case kAudioOutOnEndPlay: EndPlay(); break;
        case kAudioOutOnTimer:
          Timer(FPlayer.get());  // the sender of every report is the output object
          break;
        default: break;
      }
    });
    FSink->Connect(FPlayer.get());
    VARIANT version;
    VariantInit(&version);
    version.vt = VT_I4;
    version.lVal = 2;
    SendParam(u"VolumeVersion", version);
  }
  // Either both objects exist or neither does; other methods rely on this when they test FPlayer
  // alone and then use FAudioFile.
  if (!FAudioFile || !FPlayer) {
    FAudioFile.Reset();
    FPlayer.Reset();
    if (SUCCEEDED(FCreateResult)) FCreateResult = E_FAIL;
  }
}

TOrbAudioPlayer::~TOrbAudioPlayer() {
  *FAlive = false;
  // FAlive is already false here, so Stop still reports position 0 for a file in play but leaves
  // out OnStopPlay.
  Stop();
  if (FSink) {
    FSink->Disconnect();
    FSink->Release();
  }
  FPlayer.Reset();
  FAudioFile.Reset();
}

void TOrbAudioPlayer::SendParam(const char16_t* name, const VARIANT& value) {
  if (FPlayer) FPlayer->SetAddParam(qxcom::Bstr(name).get(), value);
}

long TOrbAudioPlayer::GetCurTime() const {
  return long(int32_t(uint32_t(uint64_t(FPlayedMs)) + uint32_t(uint64_t(FStartPosition))));
}

// With retry set, a format the output refuses is tried once more as 44100 Hz, 16 bit, with the
// same channels and mask.
long TOrbAudioPlayer::StartOutput(bool retry) {
  HRESULT hr = FPlayer->Start(LONG(FInfo.rate), LONG(OutChannels()), LONG(FInfo.sampleSize), LONG(OutMask()));
  if (FAILED(hr) && retry) hr = FPlayer->Start(44100, LONG(OutChannels()), 16, LONG(OutMask()));
  return hr;
}

void TOrbAudioPlayer::SeekReader() {
  VARIANT current;
  VariantInit(&current);
  FAudioFile->SeekFileToMs(Int64Variant(FStartPosition), kSeekFromStart, &current);
  VariantClear(&current);
}

// Starts the file at position, in thousandths of its length, or resumes a paused one, where
// position is ignored. A file already playing begins again from 0. A missing file gives 0 without
// a call of OnNotLoad, so a result of 0 alone does not prove that playback began.
long TOrbAudioPlayer::Play(long position) {
  if (!FPlayer) return FCreateResult;
  if (Status == 2) {
    if (FRestartOnResume) {
      // The output starts again at the position reached; the reader goes back there, as it
      // had read ahead of what was played.
      SeekReader();
      const long hr = StartOutput(true);
      if (FAILED(hr)) return hr;
      FPlayer->put_Volume(FVolume);
      FRestartOnResume = false;
      // Two blocks are sent so that one is waiting while the other plays.
      LoadPlayBuffer();
      LoadPlayBuffer();
    } else {
      VARIANT empty;
      VariantInit(&empty);
      SendParam(u"Continue", empty);
    }
    Status = 1;
    return 0;
  }
  if (Status == 1) {
    // The stop's handlers may free the player.
    const auto alive = FAlive;
    Stop();
    if (!*alive) return 0;
    position = 0;
  }
  std::error_code ec;
  if (FFileName.empty() || !std::filesystem::is_regular_file(FFileName, ec)) return 0;
  if (VoxFrequency > 0) FAudioFile->SetFormatVOX(LONG(VoxFrequency));
  qxcom::ComPtr<IAudioInfo> info;
  if (FAILED(FAudioFile->OpenFile(qxcom::Bstr::FromUtf8(FFileName).get())) ||
      FAILED(FAudioFile->get_AudioInfo(info.put())) || !info) {
    if (OnNotLoad) OnNotLoad(this, FFileName);
    return 0;
  }
  VARIANT duration;
  VariantInit(&duration);
  info->get_Duration(&duration);
  FInfo = {};
  FInfo.durationMs = VariantMs(duration);
  VariantClear(&duration);
  LONG v = 0;
  info->get_SampleRate(&v), FInfo.rate = v;
  info->get_Channels(&v), FInfo.channels = v;
  info->get_SampleSize(&v), FInfo.sampleSize = v;
  info->get_ChannelsMask(&v), FInfo.mask = v;
  info->get_CompressRate(&FInfo.compressRate);
  // A description that gives no block size is no file this component can play.
  const double bytes = double(FInfo.rate) * FInfo.channels * FInfo.sampleSize / (FInfo.compressRate * 8);
  // The negated comparisons make a NaN fail too. For 44100 Hz, 2 channels, 16 bit and a compress
  // rate of 1 the block is 176400 bytes; at 11 it is 16036. The upper limit keeps the later
  // conversion to int in range.
  if (!(FInfo.compressRate > 0) || !(bytes >= 1) || bytes > double(std::numeric_limits<int>::max())) {
    FAudioFile->CloseFile();
    if (OnNotLoad) OnNotLoad(this, FFileName);
    return 0;
  }
  CountMSec = long(std::clamp<int64_t>(FInfo.durationMs, 0, std::numeric_limits<int32_t>::max()));
  // A position outside the file (below 0 or past 1000 thousandths) starts at its nearer end.
  FStartPosition = int64_t(double(std::clamp(position, 0L, 1000L)) * 0.001 * double(CountMSec));
  FPlayedMs = 0;
  if (FStartPosition > 0) SeekReader();
  FBytesPerSecond = int(bytes);
  // Status is still 0 here, so a Stop called from the handler returns at once and Play goes on to
  // start the output.
  if (OnPlayBegin) {
    const auto alive = FAlive;
    OnPlayBegin(FPlayer.get());
    if (!*alive) return 0;  // freed by the handler
  }
  const long hr = StartOutput(true);
  if (FAILED(hr)) return hr;
  FPlayer->put_Volume(FVolume);
  Status = 1;
  FRestartOnResume = false;
  LoadPlayBuffer();
  LoadPlayBuffer();
  return 0;
}

// Works as a toggle: a second call resumes through Play. Timer starts the visualization again at
// its next report.
void TOrbAudioPlayer::Pause() {
  if (Status == 1) {
    VARIANT empty;
    VariantInit(&empty);
    SendParam(u"Pause", empty);
    if (FVisualization1 && FVisualization1->IsStarted()) FVisualization1->Stop();
    Status = 2;
  } else if (Status == 2) {
    Play(0);
  }
}

// Does nothing when already stopped, so the handlers are not called twice. The state is reset
// before they run, and they see a stopped player at position 0.
void TOrbAudioPlayer::Stop() {
  if (Status == 0 || !FPlayer) return;
  FPlayer->Stop();
  FAudioFile->CloseFile();
  if (FVisualization) FVisualization->SendAudioArray(nullptr);
  if (FVisualization1) FVisualization1->Stop();
  Status = 0;
  FStartPosition = 0;
  FPlayedMs = 0;
  const auto alive = FAlive;
  if (OnChangePlayPos) OnChangePlayPos(FPlayer.get(), 0);
  if (*alive && OnStopPlay) OnStopPlay(FPlayer.get());
}

// Uses the output's Stop rather than the method above, so the file stays open and no handler runs.
// A paused file plays on after the seek; a stopped one is left alone.
long TOrbAudioPlayer::Seek(long position) {
  if (Status != 1 && Status != 2) return 0;
  FPlayer->Stop();
  // A position outside the file goes to its nearer end.
  FStartPosition = int64_t(double(int32_t(CountMSec)) * 0.001 * double(std::clamp(position, 0L, 1000L)));
  FPlayedMs = 0;
  SeekReader();
  const long hr = StartOutput(false);
  if (FAILED(hr)) return hr;
  FPlayer->put_Volume(FVolume);
  FRestartOnResume = false;
  LoadPlayBuffer();
  LoadPlayBuffer();
  if (Status == 2) Status = 1;
  return 0;
}

long TOrbAudioPlayer::PositionNow() const { return Thousandths(FPlayedMs + FStartPosition, FInfo.durationMs); }

// While playing, the new layout takes effect through a Seek to the current position, cut to a
// thousandth: at 45050 ms of 120000 playback goes on from 45000. While paused, the restart is put
// off to Play, and the time played moves into FStartPosition because a restarted output counts
// from 0 again.
void TOrbAudioPlayer::SetAudioSetting(long channels, long channelsMask) {
  FChannels = channels;
  FChannelsMask = channelsMask;
  FRestartOnResume = false;
  if (Status == 1) {
    Seek(PositionNow());
  } else if (Status == 2) {
    FStartPosition += FPlayedMs;
    FPlayedMs = 0;
    FRestartOnResume = true;
  }
  if (FPlayer) FPlayer->put_Volume(FVolume);
}

void TOrbAudioPlayer::SetCalibratePosition(long a, long b) {
  FCalibratePosition[0] = a;
  FCalibratePosition[1] = b;
  SendParam(u"CalibratePosition", PairVariant(a, b));
  SetAudioSetting(FChannels, FChannelsMask);
}

void TOrbAudioPlayer::SetRoomSize(long a, long b) {
  FRoomSize[0] = a;
  FRoomSize[1] = b;
  SendParam(u"RoomWidthHeight", PairVariant(a, b));
  SetAudioSetting(FChannels, FChannelsMask);
}

void TOrbAudioPlayer::SetFileName(const std::string& value) {
  if (value != FFileName) {
    const auto alive = FAlive;
    Stop();
    if (!*alive) return;  // freed by a stop handler
  }
  FFileName = value;
}

void TOrbAudioPlayer::SetMute(bool value) {
  FMute = value;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_BOOL(value ? 1 : 0);
  SendParam(u"Mute", v);
}

void TOrbAudioPlayer::SetVolume(uint16_t value) {
  FVolume = value;
  if (FPlayer) FPlayer->put_Volume(value);
}

void TOrbAudioPlayer::SetVisualization(TAudioVisualization3Type2* value) {
  if (value != FVisualization) FVisualization = value;
}

void TOrbAudioPlayer::SetVisualization1(TAudioVisualization* value) {
  if (value != FVisualization1) FVisualization1 = value;
}

// Reads one block and owns the array until it is destroyed below. If the output refuses the block,
// it is restarted at 44100 Hz, 16 bit and offered the same block again, so the reader does not
// have to go back.
void TOrbAudioPlayer::LoadPlayBuffer() {
  if (!FPlayer) return;
  SAFEARRAY* data = nullptr;
  if (FAILED(FAudioFile->ReadFile(FBytesPerSecond, &data)) || !data) return;
  LONG upper = -1;
  SafeArrayGetUBound(data, 1, &upper);
  if (upper >= 1 && FAILED(FPlayer->SendAudioArray(data))) {
    FPlayer->Stop();
    if (SUCCEEDED(FPlayer->Start(44100, LONG(OutChannels()), 16, LONG(OutMask())))) FPlayer->SendAudioArray(data);
  }
  SafeArrayDestroy(data);
}

// A file played to its end reports 0, then OnStopPlay, then -1; the last value sets this apart
// from a plain Stop.
void TOrbAudioPlayer::EndPlay() {
  const auto alive = FAlive;
  Stop();
  if (*alive && OnChangePlayPos) OnChangePlayPos(FPlayer.get(), -1);
}

void TOrbAudioPlayer::Timer(IUnknown* sender) {
  if (!FPlayer) return;
  VARIANT now;
  VariantInit(&now);
  FPlayer->get_CurrentTime(&now);
  FPlayedMs = VariantMs(now);
  VariantClear(&now);
  const long position = PositionNow();
  SAFEARRAY* samples = nullptr;
  if (SUCCEEDED(FPlayer->GetCurrentArray(4096, &samples)) && samples) {
    if (FVisualization) FVisualization->SendAudioArray(samples);
    SafeArrayDestroy(samples);
  }
  if (FVisualization1 && !FVisualization1->IsStarted()) FVisualization1->Start();
  // The handler comes last, since nothing of the object is touched after it.
  if (OnChangePlayPos) OnChangePlayPos(sender, position);
}

}  // namespace orb
