/*
 * Drives many animations from one clock. A worker thread measures the interval and posts each tick
 * through a queued Qt call, so handlers run in the thread that made the timer, which needs an
 * event loop. Play, Pause and Stop report to the manager, which moves the animation between idle_
 * and playing_ and sets the clock to the smallest playing multiplier times 10 ms. Connectors let a
 * group of animations join or leave a manager together.
 */
#include "tessel/tesselanimation.h"

#include <algorithm>
#include <chrono>

#include <QMetaObject>

namespace {

template <class T>
bool Contains(const std::vector<T*>& list, const T* p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

template <class T>
void Erase(std::vector<T*>& list, const T* p) {
  auto it = std::find(list.begin(), list.end(), p);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// ---- TesselThreadTimer ----------------------------------------------------------------------

TesselThreadTimer::TesselThreadTimer() : target_(std::make_unique<QObject>()) {
  worker_ = std::thread([this] { Execute(); });
}

TesselThreadTimer::~TesselThreadTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    handled_ = true;
  }
  wake_.notify_all();
  // The mutex must be free by now, since the worker takes it again to leave its wait. The join
  // precedes the reset because the worker posts to target_.
  worker_.join();
  // Ticks still queued for the target are dropped with it.
  target_.reset();
}

int TesselThreadTimer::Interval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_;
}

bool TesselThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

// Values under 1 are ignored. A new value restarts the running wait with the full new interval.
void TesselThreadTimer::SetInterval(int ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ms == interval_ || ms < 1) return;
    interval_ = ms;
    changed_ = true;
  }
  wake_.notify_all();
}

void TesselThreadTimer::SetEnabled(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on == enabled_) return;
    enabled_ = on;
    // Switching off shows in enabled_ itself. After a quick off and on the worker finds enabled_
    // true again, so changed_ is what restarts its wait.
    if (on) changed_ = true;
  }
  wake_.notify_all();
}

void TesselThreadTimer::DoTimer() {
  // Its destructor reports the tick as handled on leaving DoTimer, even when there is no handler;
  // the worker waits for that.
  struct Handled {
    TesselThreadTimer* t;
    std::weak_ptr<const int> alive;
    ~Handled() {
      // A handler that freed the timer has ended its worker already.
      if (alive.expired()) return;
      {
        std::lock_guard<std::mutex> lock(t->mutex_);
        t->handled_ = true;
      }
      t->wake_.notify_all();
    }
  } handled{this, life_};
  if (OnTimer) {
    const auto handler = OnTimer;  // a copy: the handler may free this timer
    handler(this);
  }
}

void TesselThreadTimer::Execute() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!terminated_) {
    changed_ = false;
    if (!enabled_) {
      wake_.wait(lock, [this] { return terminated_ || changed_ || enabled_; });
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
    // An interval or enable change restarts the wait with the new values.
    if (wake_.wait_until(lock, deadline, [this] { return terminated_ || changed_ || !enabled_; })) continue;
    // Cleared before the lock is released and the tick posted: otherwise DoTimer could set it
    // first and the worker would wipe that out and wait on. With a 10 ms interval and a handler
    // taking 25 ms, ticks come about 35 ms apart.
    handled_ = false;
    lock.unlock();
    QMetaObject::invokeMethod(
        target_.get(), [this] { DoTimer(); }, Qt::QueuedConnection);
    lock.lock();
    // One tick in flight: the next interval starts when this one has been handled.
    wake_.wait(lock, [this] { return terminated_ || handled_; });
  }
}

// ---- TesselAnimation ------------------------------------------------------------------------

TesselAnimation::TesselAnimation(IAnimationReceiver* receiver) : Receiver(receiver) {}

TesselAnimation::~TesselAnimation() {
  Disconnect();
  // An animation connected to a manager without a connector leaves it too.
  if (Manager) Manager->DisconnectAnimation(this);
}

void TesselAnimation::Play() {
  if (state_ == Playing || !Manager) return;
  // Set before the call, because AnimationStateChanged reads the state to choose the list.
  state_ = Playing;
  Manager->AnimationStateChanged(this);
}

void TesselAnimation::Pause() {
  // Count is kept, so Play resumes from the same GetTime; Stop zeroes it.
  if (state_ == Paused || !Manager) return;
  state_ = Paused;
  Manager->AnimationStateChanged(this);
}

void TesselAnimation::Stop() {
  if (state_ == Stopped || !Manager) return;
  state_ = Stopped;
  Count = 0;
  Manager->AnimationStateChanged(this);
}

void TesselAnimation::Connect(TesselAnimationConnector* connector) {
  if (connector == Connector) return;
  Disconnect();
  if (connector) connector->ConnectAnimation(this);
}

void TesselAnimation::Disconnect() {
  if (!Connector) return;
  Stop();
  Connector->DisconnectAnimation(this);
}

void TesselAnimation::DoAnimationTick() {
  ++Count;
  AnimationTick();
}

void TesselAnimation::AnimationTick() {
  // The receiver may free the animation's owner, and this animation with it.
  const std::weak_ptr<const int> alive = life_;
  if (Receiver) Receiver->OnAnimationTick(this);
  if (alive.expired() || !OnTick) return;
  const auto handler = OnTick;
  handler(this);
}

// Milliseconds: 5 ticks at multiplier 4 give 200. A changed multiplier also rescales ticks already
// counted.
long double TesselAnimation::GetTime() const {
  return static_cast<long double>(Count) * multiplier_ * 10;
}

// Takes powers of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and is refused. The smallest of such
// multipliers divides the others, so a clock running at the smallest also meets the due times of
// slower animations.
void TesselAnimation::SetIntervalMultiplier(int m) {
  if (m <= 0 || (static_cast<unsigned>(m) & (static_cast<unsigned>(m) - 1)) != 0) return;
  multiplier_ = m;
  if (Manager) Manager->AnimationMultiplierChanged(this);
}

// ---- TesselAnimationConnector ---------------------------------------------------------------

TesselAnimationConnector::~TesselAnimationConnector() {
  DisconnectAllAnimations();
  DetachManager();
}

void TesselAnimationConnector::AttachToManager(TesselAnimationManager* manager) {
  if (manager == manager_) return;
  DetachManager();
  // Set before the manager is told, so that AttachConnector's call back to this method returns at
  // once.
  manager_ = manager;
  if (!manager) return;
  manager->AttachConnector(this);
  for (TesselAnimation* a : std::vector<TesselAnimation*>(animations_)) manager->ConnectAnimation(a);
}

void TesselAnimationConnector::DetachManager() {
  if (!manager_) return;
  TesselAnimationManager* old = manager_;
  for (TesselAnimation* a : std::vector<TesselAnimation*>(animations_)) old->DisconnectAnimation(a);
  manager_ = nullptr;
  old->DetachConnector(this);
}

void TesselAnimationConnector::ConnectAnimation(TesselAnimation* animation) {
  if (!animation || animation->Connector) return;
  animations_.push_back(animation);
  animation->Connector = this;
  if (manager_) manager_->ConnectAnimation(animation);
}

void TesselAnimationConnector::DisconnectAnimation(TesselAnimation* animation) {
  if (!animation || animation->Connector != this) return;
  Erase(animations_, animation);
  animation->Connector = nullptr;
  if (manager_) manager_->DisconnectAnimation(animation);
}

void TesselAnimationConnector::DisconnectAllAnimations() {
  while (!animations_.empty()) {
    TesselAnimation* first = animations_.front();
    first->Disconnect();
    if (!animations_.empty() && animations_.front() == first) animations_.erase(animations_.begin());
  }
}

// ---- TesselAnimationManager -----------------------------------------------------------------

TesselAnimationManager::TesselAnimationManager(std::unique_ptr<TesselClock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<TesselThreadTimer>()) {
  clock_->SetEnabled(false);
  clock_->OnTimer = [this](TesselClock*) { OnTimer(); };
}

TesselAnimationManager::~TesselAnimationManager() {
  DisconnectAll();
  clock_->OnTimer = nullptr;
}

void TesselAnimationManager::AttachConnector(TesselAnimationConnector* connector) {
  if (!connector || Contains(connectors_, connector)) return;
  connectors_.push_back(connector);
  connector->AttachToManager(this);
}

void TesselAnimationManager::DetachConnector(TesselAnimationConnector* connector) {
  if (!connector || !Contains(connectors_, connector)) return;
  Erase(connectors_, connector);
  connector->DetachManager();
}

void TesselAnimationManager::ConnectAnimation(TesselAnimation* animation) {
  if (!animation || animation->Manager) return;
  animation->Manager = this;
  idle_.push_back(animation);
}

void TesselAnimationManager::DisconnectAnimation(TesselAnimation* animation) {
  if (!animation || animation->Manager != this) return;
  // Stop moves a playing animation to idle_ through AnimationStateChanged, so searching idle_ is
  // enough. It needs Manager, which is therefore cleared afterwards.
  animation->Stop();
  if (Contains(idle_, animation)) {
    animation->Manager = nullptr;
    Erase(idle_, animation);
  }
}

void TesselAnimationManager::StopAll() {
  // Off first, so that AnimationStateChanged returns early instead of retiming the clock for each
  // stopped animation.
  clock_->SetEnabled(false);
  clock_->SetInterval(10);
  while (!playing_.empty()) {
    TesselAnimation* first = playing_.front();
    first->Stop();
    if (!playing_.empty() && playing_.front() == first) playing_.erase(playing_.begin());
  }
}

void TesselAnimationManager::DisconnectAll() {
  StopAll();
  while (!connectors_.empty()) DetachConnector(connectors_.front());
  while (!idle_.empty()) {
    TesselAnimation* first = idle_.front();
    DisconnectAnimation(first);
    if (!idle_.empty() && idle_.front() == first) idle_.erase(idle_.begin());
  }
}

void TesselAnimationManager::AnimationStateChanged(TesselAnimation* a) {
  if (!a) return;
  if (a->GetState() == TesselAnimation::Playing) {
    if (!Contains(idle_, a)) return;
    const int m = a->IntervalMultiplier();
    if (playing_.empty()) {
      clock_->SetInterval(m * 10);
      elapsed_ = 0;
      clock_->SetEnabled(true);
    } else if (clock_->Interval() / 10 != m) {
      // The faster rate wins: on a 40 ms clock, multiplier 1 gives min(1, 4) * 10 = 10 ms, while 8
      // leaves 40 ms.
      clock_->SetInterval(std::min(m, clock_->Interval() / 10) * 10);
      elapsed_ = 0;
    }
    Erase(idle_, a);
    playing_.push_back(a);
    return;
  }
  if (!Contains(playing_, a)) return;
  Erase(playing_, a);
  idle_.push_back(a);
  if (!clock_->Enabled()) return;
  if (playing_.empty()) {
    clock_->SetEnabled(false);
  } else {
    int smallest = playing_.front()->IntervalMultiplier();
    for (TesselAnimation* p : playing_) smallest = std::min(smallest, p->IntervalMultiplier());
    clock_->SetInterval(smallest * 10);
  }
  // Counting restarts so that it stays on multiples of the new step. Left at 3 with a step of 4 it
  // would run 7, 11, 15 and miss multiplier 4.
  elapsed_ = 0;
}

void TesselAnimationManager::AnimationMultiplierChanged(TesselAnimation* a) {
  if (!a) return;
  // Can shorten the interval but not lengthen it. On a 20 ms clock, going from 2 to 8 leaves the
  // clock alone, and OnTimer's division test thins out the ticks.
  clock_->SetInterval(std::min(a->IntervalMultiplier(), clock_->Interval() / 10) * 10);
}

void TesselAnimationManager::OnTimer() {
  // Counts in units of 10 ms. A 20 ms clock gives 2, 4, 6, 8: multiplier 2 is due each time,
  // multiplier 8 at the last.
  elapsed_ += static_cast<unsigned>(clock_->Interval() / 10);
  // Each animation playing at this tick gets it, also when one before it stops itself (or
  // another) in its handler and the list shrinks under the loop; one stopped meanwhile does not.
  const unsigned now = elapsed_;
  const std::vector<TesselAnimation*> due = playing_;
  // A tick may free the manager's owner and the manager with it.
  const std::weak_ptr<const int> alive = life_;
  // The order of the tests matters: playing_ is read only while the manager lives, and a is
  // dereferenced only after it is found there, since a stopped one may be freed.
  for (TesselAnimation* a : due)
    if (!alive.expired() && Contains(playing_, a) && now % static_cast<unsigned>(a->IntervalMultiplier()) == 0) a->DoAnimationTick();
}
