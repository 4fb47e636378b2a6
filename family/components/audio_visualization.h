#pragma once
// The two visualisation controls the audio player drives: a waveform of the samples sent last,
// and a level display that animates while started.
#include <vector>

#include "controls/window_control.h"
#include "qx/family_components.h"
#include "qxcom/object.h"

class QTimer;

namespace family {

// The waveform: the samples across the width, centred, scaled to full height.
class WaveformWidget : public HostedWidget {
 public:
  void SetSamples(std::vector<int16_t> samples);
  const std::vector<int16_t>& Samples() const { return samples_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int16_t> samples_;
};

// The level display: bars whose heights move while it runs; flat at rest.
class LevelsWidget : public HostedWidget {
 public:
  void Step();
  void Rest();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> bars_ = std::vector<double>(16, 0.0);
  unsigned phase_ = 0;
};

class CAudioVisualization3Type2
    : public qxcom::ComClass<CAudioVisualization3Type2, IAudioVisualization3Type2, WindowControl> {
 public:
  static constexpr const CLSID& kClsid = CLSID_AudioVisualization3Type2;
  static constexpr const char16_t* kName = u"AudioVisualization3Type2";
  HRESULT FinalConstruct() override;
  HRESULT SendAudioArray(SAFEARRAY* samples) override;
  HRESULT get_SampleCount(LONG* count) override;

 private:
  WaveformWidget* View() const { return static_cast<WaveformWidget*>(Window()); }
};

class CAudioVisualization : public qxcom::ComClass<CAudioVisualization, IAudioVisualization, WindowControl> {
 public:
  static constexpr const CLSID& kClsid = CLSID_AudioVisualization;
  static constexpr const char16_t* kName = u"AudioVisualization";
  ~CAudioVisualization() override;
  HRESULT FinalConstruct() override;
  HRESULT IsStarted(VARIANT_BOOL* started) override;
  HRESULT Start() override;
  HRESULT Stop() override;

 private:
  LevelsWidget* View() const { return static_cast<LevelsWidget*>(Window()); }
  QTimer* timer_ = nullptr;
};

}  // namespace family
