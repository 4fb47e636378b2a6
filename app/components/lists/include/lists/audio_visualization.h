#pragma once
// Hosts for the two visualisation controls of the family (qx/family_components.h): each widget
// creates its control by class identifier and shows the control's window filling itself. When
// the control cannot be created the widget stays empty and its calls do nothing.
#include <QWidget>

#include "qx/family_components.h"
#include "qx/hosting.h"
#include "qxcom/comptr.h"

namespace orb {

class THostedAudioControl : public QWidget {
 public:
  bool Available() const { return window_ != nullptr; }

 protected:
  THostedAudioControl(const CLSID& clsid, QWidget* parent);
  ~THostedAudioControl() override;
  void resizeEvent(QResizeEvent* event) override;
  qxcom::ComPtr<IUnknown> control_;

 private:
  qxcom::ComPtr<IQXWindowControl> window_;
};

// The waveform of the samples sent last.
class TAudioVisualization3Type2 : public THostedAudioControl {
 public:
  explicit TAudioVisualization3Type2(QWidget* parent = nullptr);
  // A VT_I2 vector of samples; none clears the waveform.
  void SendAudioArray(SAFEARRAY* samples);
  long SampleCount() const;

 private:
  qxcom::ComPtr<IAudioVisualization3Type2> view_;
};

// The level display that runs while started.
class TAudioVisualization : public THostedAudioControl {
 public:
  explicit TAudioVisualization(QWidget* parent = nullptr);
  bool IsStarted() const;
  void Start();
  void Stop();

 private:
  qxcom::ComPtr<IAudioVisualization> view_;
};

}  // namespace orb
