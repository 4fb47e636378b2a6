#pragma once
// TOrbAudioPlayer: plays one audio file. The family's audio-file reader decodes it; blocks of
// one second go to the family's audio output, two ahead at every start, and the output asks for
// each next one itself. The component keeps the state (0 stopped, 1 playing, 2 paused), the
// position bookkeeping and the block feeding, and drives two optional visualisation controls.
// Positions given to and reported by it are thousandths of the file's duration.
//
// GUI thread only; the output's events arrive there from the event loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

#include "lists/audio_visualization.h"
#include "qx/family_components.h"
#include "qxcom/comptr.h"
#include "qxcom/oleauto.h"

namespace qxcom {
class EventSink;
}

namespace orb {

class TOrbAudioPlayer : public QObject {
 public:
  explicit TOrbAudioPlayer(QObject* owner = nullptr);
  ~TOrbAudioPlayer() override;

  // 0, or the failure code of the output's Start (or of creating the outside objects).
  long Play(long position);
  void Pause();
  void Stop();
  long Seek(long position);
  void SetAudioSetting(long channels, long channelsMask);
  void SetCalibratePosition(long a, long b);
  void SetRoomSize(long a, long b);
  void LoadPlayBuffer();
  // The handler of the output's OnTimer.
  void Timer(IUnknown* sender);

  TAudioVisualization3Type2* GetVisualization() const { return FVisualization; }
  void SetVisualization(TAudioVisualization3Type2* value);
  TAudioVisualization* GetVisualization1() const { return FVisualization1; }
  void SetVisualization1(TAudioVisualization* value);

  long GetStatus() const { return Status; }
  long GetCountMSec() const { return CountMSec; }
  // The low 32 bits of the milliseconds played plus those of the start position.
  long GetCurTime() const;
  const std::string& GetFileName() const { return FFileName; }
  void SetFileName(const std::string& value);
  bool GetMute() const { return FMute; }
  void SetMute(bool value);
  uint16_t GetVolume() const { return FVolume; }
  void SetVolume(uint16_t value);

  long VoxFrequency = -1;
  int Tag = -1;
  // The sender of the first three is the output object.
  std::function<void(IUnknown* sender)> OnPlayBegin;
  // SeekMode: the position in thousandths; 0 after a stop, -1 at the end of the file.
  std::function<void(IUnknown* sender, long seekMode)> OnChangePlayPos;
  std::function<void(IUnknown* sender)> OnStopPlay;
  std::function<void(TOrbAudioPlayer* sender, const std::string& dirName)> OnNotLoad;

  // The outside objects (for hosts that look at them; none when they could not be created).
  IAudioFile3* AudioFile() const { return FAudioFile.get(); }
  IAudioDXPlayer3* Player() const { return FPlayer.get(); }

 private:
  struct FileInfo {
    int64_t durationMs = 0;
    long rate = 0, channels = 0, sampleSize = 0, mask = 0;
    double compressRate = 0;
  };
  // Start of the output: the file's rate and sample size, or (retry) 44100 Hz and 16 bits.
  long StartOutput(bool retry);
  long OutChannels() const { return FChannels != -1 ? FChannels : FInfo.channels; }
  long OutMask() const { return FChannelsMask != -1 ? FChannelsMask : FInfo.mask; }
  long PositionNow() const;  // thousandths of the duration at the played position
  void EndPlay();
  void SeekReader();
  void SendParam(const char16_t* name, const VARIANT& value);

  QPointer<TAudioVisualization3Type2> FVisualization;
  QPointer<TAudioVisualization> FVisualization1;
  qxcom::ComPtr<IAudioFile3> FAudioFile;
  qxcom::ComPtr<IAudioDXPlayer3> FPlayer;
  HRESULT FCreateResult = S_OK;
  qxcom::EventSink* FSink = nullptr;
  long Status = 0;
  int FBytesPerSecond = 0;
  int64_t FPlayedMs = 0;
  long FChannels = -1, FChannelsMask = -1;
  long CountMSec = 0;
  long FCalibratePosition[2] = {-1, -1};
  long FRoomSize[2] = {1, 1};
  // The millisecond position at which the output was last started.
  int64_t FStartPosition = 0;
  bool FRestartOnResume = false;
  std::string FFileName;
  bool FMute = false;
  uint16_t FVolume = 50000;
  FileInfo FInfo;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace orb
