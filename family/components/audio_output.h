#pragma once
// The audio output: PCM blocks queued in order and played through Qt Multimedia's default
// output, or on a clock of its own when the system has no output device. A timer on the GUI
// thread reports played blocks, a dry queue, the end and the position.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include "qx/family_components.h"
#include "qxcom/events.h"
#include "qxcom/object.h"

class QAudioSink;
class QIODevice;
class QObject;
class QTimer;

namespace family {

class CAudioDXPlayer3 : public qxcom::ComClass<CAudioDXPlayer3, IAudioDXPlayer3, IConnectionPointContainer>,
                        public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_AudioDXPlayer3;
  static constexpr const char16_t* kName = u"AudioDXPlayer3";
  CAudioDXPlayer3();
  ~CAudioDXPlayer3() override;
  HRESULT FinalConstruct() override;

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }

  HRESULT put_VariantTypeRangeMode(LONG mode) override;
  HRESULT put_TimerInterval(LONG ms) override;
  HRESULT Start(LONG SampleRate, LONG Channels, LONG SampleSize, LONG ChannelsMask) override;
  HRESULT Stop() override;
  HRESULT SendAudioArray(SAFEARRAY* data) override;
  HRESULT GetCurrentArray(LONG count, SAFEARRAY** samples) override;
  HRESULT get_CurrentTime(VARIANT* ms) override;
  HRESULT put_Volume(LONG volume) override;
  HRESULT SetAddParam(BSTR name, VARIANT value) override;
  HRESULT get_SoundOutput(VARIANT_BOOL* value) override;
  HRESULT GetAddParam(BSTR name, VARIANT* value) override;

  // The device pulls queued bytes through this (silence where the queue has run dry).
  size_t Pull(char* to, size_t max);

 private:
  struct Block {
    std::vector<uint8_t> data;
    int64_t end = 0;  // bytes queued since Start up to this block's end
  };
  int64_t PlayedBytes() const;
  double ClockMs() const;
  void Tick();
  // Fires an event with the output as its first argument; false when a sink stopped or
  // restarted the output meanwhile.
  bool Fire(DISPID id, std::vector<VARIANT> more = {});
  void CloseDevice();
  void ApplyVolume();

  qxcom::EventSource events_{this, DIID__IAudioDXPlayer3Events};
  QObject* relay_ = nullptr;
  QTimer* timer_ = nullptr;
  LONG rangeMode_ = 0;
  LONG interval_ = 50;
  bool started_ = false, paused_ = false, requested_ = false, muted_ = false;
  uint64_t generation_ = 0;
  LONG rate_ = 0, channels_ = 0, bits_ = 0, volume_ = 65535, volumeVersion_ = 0;
  int64_t frameBytes_ = 0, sent_ = 0, pulled_ = 0;
  std::deque<Block> queue_;
  // The clock without a device: time run before the last pause, and the running part.
  double clockBeforeMs_ = 0;
  QElapsedTimer running_;
  std::unique_ptr<QIODevice> stream_;
  std::unique_ptr<QAudioSink> sink_;
  std::map<std::u16string, qxcom::Variant> params_;
};

}  // namespace family
