/*
 * Draws two audio displays and lets COM callers drive them. One control copies a one-dimensional
 * array of 16-bit samples into its widget, which redraws the whole set scaled to its own size. The
 * other takes no audio: a 40 ms timer advances a phase counter, and the bar heights are computed
 * from it. FinalConstruct must succeed first, since it creates the widget and, for the second
 * control, the timer that Start and Stop use.
 */
#include "components/audio_visualization.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>
#include <QTimer>

#include "qxcom/oleauto.h"

namespace family {

void WaveformWidget::SetSamples(std::vector<int16_t> samples) {
  samples_ = std::move(samples);
  update();
}

void WaveformWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x10, 0x18, 0x20));
  const int w = width(), h = height(), mid = h / 2;
  painter.setPen(QColor(0x40, 0x50, 0x60));
  painter.drawLine(0, mid, w, mid);
  if (samples_.empty() || w <= 0) return;
  painter.setPen(QColor(0x40, 0xE0, 0x70));
  // One vertical stroke per column, from the lowest to the highest sample that falls in it.
  const size_t n = samples_.size();
  for (int x = 0; x < w; ++x) {
    // Column x covers samples a up to but not including b. With 1000 samples on 300 columns,
    // column 0 takes samples 0 to 2. With 100 samples its range would be empty, so b is raised to
    // a + 1 and sample 0 is repeated in columns 0 to 2.
    const size_t a = n * size_t(x) / size_t(w), b = std::max(a + 1, n * size_t(x + 1) / size_t(w));
    int lo = 32767, hi = -32768;
    for (size_t i = a; i < b && i < n; ++i) {
      lo = std::min<int>(lo, samples_[i]);
      hi = std::max<int>(hi, samples_[i]);
    }
    if (lo > hi) continue;
    painter.drawLine(x, mid - hi * (h / 2) / 32768, x, mid - lo * (h / 2) / 32768);
  }
}

void LevelsWidget::Step() {
  ++phase_;
  // Sine times cosine stays within -1 and 1, so a height lies between 0.05 and 0.95 of the widget.
  // The index terms put neighbouring bars out of step.
  for (size_t i = 0; i < bars_.size(); ++i)
    bars_[i] = 0.5 + 0.45 * std::sin(double(phase_) * 0.35 + double(i) * 0.9) * std::cos(double(phase_) * 0.11 + double(i));
  update();
}

void LevelsWidget::Rest() {
  std::fill(bars_.begin(), bars_.end(), 0.0);
  update();
}

void LevelsWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x10, 0x18, 0x20));
  const int n = int(bars_.size()), w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  for (int i = 0; i < n; ++i) {
    const int left = w * i / n + 1, right = w * (i + 1) / n - 1;
    // At least one pixel, so that bars at rest show as a line along the bottom edge.
    const int top = h - std::max(1, int(std::abs(bars_[size_t(i)]) * h));
    painter.fillRect(QRect(QPoint(left, top), QPoint(right, h - 1)), QColor(0xF0, 0xA0, 0x30));
  }
}

HRESULT CAudioVisualization3Type2::FinalConstruct() {
  if (!OnGuiThread()) return E_UNEXPECTED;
  Attach(new WaveformWidget);
  return S_OK;
}

HRESULT CAudioVisualization3Type2::SendAudioArray(SAFEARRAY* samples) {
  if (!View()) return E_UNEXPECTED;
  if (!samples) {
    View()->SetSamples({});
    return S_OK;
  }
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetVartype(samples, &vt)) || vt != VT_I2 || SafeArrayGetDim(samples) != 1 ||
      FAILED(SafeArrayGetLBound(samples, 1, &lower)) || FAILED(SafeArrayGetUBound(samples, 1, &upper)))
    return E_INVALIDARG;
  // Counted in 64 bits because the difference of two LONG bounds can overflow a LONG. An empty
  // array, with upper one below lower, gives 0.
  const int64_t count = std::max<int64_t>(0, int64_t(upper) - lower + 1);
  std::vector<int16_t> copy(static_cast<size_t>(count));
  void* from = nullptr;
  if (count > 0) {
    if (FAILED(SafeArrayAccessData(samples, &from))) return E_INVALIDARG;
    std::memcpy(copy.data(), from, size_t(count) * sizeof(int16_t));
    SafeArrayUnaccessData(samples);
  }
  View()->SetSamples(std::move(copy));
  return S_OK;
}

HRESULT CAudioVisualization3Type2::get_SampleCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = View() ? LONG(View()->Samples().size()) : 0;
  return S_OK;
}

CAudioVisualization::~CAudioVisualization() {
  if (timer_) timer_->stop();
}

HRESULT CAudioVisualization::FinalConstruct() {
  if (!OnGuiThread()) return E_UNEXPECTED;
  Attach(new LevelsWidget);
  timer_ = new QTimer(Relay());
  timer_->setInterval(40);
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
    if (View()) View()->Step();
  });
  return S_OK;
}

HRESULT CAudioVisualization::IsStarted(VARIANT_BOOL* started) {
  if (!started) return E_POINTER;
  *started = timer_ && timer_->isActive() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CAudioVisualization::Start() {
  timer_->start();
  return S_OK;
}

HRESULT CAudioVisualization::Stop() {
  timer_->stop();
  // phase_ is kept, so a later Start resumes the motion from the same point.
  if (View()) View()->Rest();
  return S_OK;
}

}  // namespace family
