/*
 * Wraps COM audio controls as Qt widgets. The base constructor creates the control from its class
 * id, asks it for its window interface and places that window inside the widget; the derived
 * constructors then ask the same control for their own interface. Where a step fails, the pointer
 * concerned stays empty and the methods that forward to it do nothing, so the widget still exists
 * and the getters answer zero or false.
 */
#include "lists/audio_visualization.h"

#include "qxcom/runtime.h"

namespace orb {

THostedAudioControl::THostedAudioControl(const CLSID& clsid, QWidget* parent) : QWidget(parent) {
  if (FAILED(CoCreateInstance(clsid, nullptr, 0x17, IID_IUnknown, control_.put_void())) || !control_) return;
  if (FAILED(control_->QueryInterface(IID_IQXWindowControl, window_.put_void())) || !window_) return;
  window_->SetParent(this);
  window_->SetBounds(0, 0, width(), height());
  window_->SetVisible(VARIANT_TRUE);
}

THostedAudioControl::~THostedAudioControl() {
  // The control's window goes with the control, before this widget deletes its children.
  if (window_) window_->SetParent(nullptr);
  window_.Reset();
  control_.Reset();
}

void THostedAudioControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (window_) window_->SetBounds(0, 0, width(), height());
}

TAudioVisualization3Type2::TAudioVisualization3Type2(QWidget* parent)
    : THostedAudioControl(CLSID_AudioVisualization3Type2, parent) {
  if (control_) control_->QueryInterface(IID_IAudioVisualization3Type2, view_.put_void());
}

void TAudioVisualization3Type2::SendAudioArray(SAFEARRAY* samples) {
  if (view_) view_->SendAudioArray(samples);
}

long TAudioVisualization3Type2::SampleCount() const {
  LONG n = 0;
  if (view_) view_->get_SampleCount(&n);
  return n;
}

TAudioVisualization::TAudioVisualization(QWidget* parent) : THostedAudioControl(CLSID_AudioVisualization, parent) {
  if (control_) control_->QueryInterface(IID_IAudioVisualization, view_.put_void());
}

bool TAudioVisualization::IsStarted() const {
  VARIANT_BOOL started = VARIANT_FALSE;
  if (view_) view_->IsStarted(&started);
  // VARIANT_TRUE is -1, so the flag is tested against VARIANT_FALSE rather than compared with 1.
  return started != VARIANT_FALSE;
}

void TAudioVisualization::Start() {
  if (view_) view_->Start();
}

void TAudioVisualization::Stop() {
  if (view_) view_->Stop();
}

}  // namespace orb
