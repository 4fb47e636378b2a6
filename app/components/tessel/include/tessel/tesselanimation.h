#pragma once
// One shared clock for every animated part of the framework, and a scheduler of animations whose
// periods are power-of-two multiples of a 10 ms quantum. The clock runs at the period of the
// fastest playing animation and stops when none plays; all animation code runs on the GUI thread.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>

// The clock a manager drives. The real one is TesselThreadTimer; tests use a clock of their own.
class TesselClock {
 public:
  virtual ~TesselClock() = default;
  virtual int Interval() const = 0;
  virtual bool Enabled() const = 0;
  virtual void SetInterval(int ms) = 0;
  virtual void SetEnabled(bool on) = 0;
  std::function<void(TesselClock*)> OnTimer;
};

// A worker thread measures the interval and hands each tick to the creating thread through a
// queued call, then waits until it has been handled: at most one tick is ever in flight.
class TesselThreadTimer : public TesselClock {
 public:
  TesselThreadTimer();
  ~TesselThreadTimer() override;
  int Interval() const override;
  bool Enabled() const override;
  void SetInterval(int ms) override;
  void SetEnabled(bool on) override;
  // Runs OnTimer on the creating thread, then marks the tick handled (also when OnTimer throws).
  void DoTimer();

 private:
  void Execute();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int interval_ = 1000;
  bool enabled_ = false;
  bool changed_ = false;
  bool handled_ = false;
  bool terminated_ = false;
  std::unique_ptr<QObject> target_;  // lives on the creating thread; receives the ticks
  std::thread worker_;
  // Expires with the timer: a tick's handler may free its owner and the timer with it.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

class TesselAnimationManager;
class TesselAnimationConnector;
class TesselAnimation;

class IAnimationReceiver {
 public:
  virtual ~IAnimationReceiver() = default;
  virtual void OnAnimationTick(TesselAnimation* animation) = 0;
};

class TesselAnimation {
 public:
  enum State : unsigned char { Stopped = 0, Playing = 1, Paused = 2 };
  explicit TesselAnimation(IAnimationReceiver* receiver = nullptr);
  virtual ~TesselAnimation();
  TesselAnimation(const TesselAnimation&) = delete;
  TesselAnimation& operator=(const TesselAnimation&) = delete;

  virtual void Play();
  virtual void Stop();
  virtual void Pause();
  virtual void Connect(TesselAnimationConnector* connector);
  virtual void Disconnect();
  virtual void AnimationTick();
  void DoAnimationTick();
  // Elapsed playing time in milliseconds: Count x multiplier x 10.
  long double GetTime() const;
  // Only powers of two from 1 to 2^30 are taken.
  void SetIntervalMultiplier(int m);

  int Count = 0;
  int IntervalMultiplier() const { return multiplier_; }
  State GetState() const { return state_; }
  TesselAnimationManager* Manager = nullptr;
  TesselAnimationConnector* Connector = nullptr;
  IAnimationReceiver* Receiver = nullptr;
  std::function<void(TesselAnimation*)> OnTick;

 private:
  friend class TesselAnimationManager;
  int multiplier_ = 8;
  State state_ = Stopped;
  // Expires with the animation: a tick's receiver may free the animation's owner.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

class TesselAnimationConnector {
 public:
  TesselAnimationConnector() = default;
  ~TesselAnimationConnector();
  TesselAnimationConnector(const TesselAnimationConnector&) = delete;
  TesselAnimationConnector& operator=(const TesselAnimationConnector&) = delete;
  void AttachToManager(TesselAnimationManager* manager);
  void DetachManager();
  void ConnectAnimation(TesselAnimation* animation);
  void DisconnectAnimation(TesselAnimation* animation);
  void DisconnectAllAnimations();
  TesselAnimationManager* Manager() const { return manager_; }
  const std::vector<TesselAnimation*>& Animations() const { return animations_; }

 private:
  std::vector<TesselAnimation*> animations_;
  TesselAnimationManager* manager_ = nullptr;
};

class TesselAnimationManager {
 public:
  // With no clock given, a TesselThreadTimer.
  explicit TesselAnimationManager(std::unique_ptr<TesselClock> clock = nullptr);
  ~TesselAnimationManager();
  TesselAnimationManager(const TesselAnimationManager&) = delete;
  TesselAnimationManager& operator=(const TesselAnimationManager&) = delete;

  void AttachConnector(TesselAnimationConnector* connector);
  void DetachConnector(TesselAnimationConnector* connector);
  void ConnectAnimation(TesselAnimation* animation);
  void DisconnectAnimation(TesselAnimation* animation);
  void StopAll();
  void DisconnectAll();
  void AnimationStateChanged(TesselAnimation* animation);
  void AnimationMultiplierChanged(TesselAnimation* animation);
  // The tick handler.
  void OnTimer();

  TesselClock* Clock() const { return clock_.get(); }
  unsigned Elapsed() const { return elapsed_; }
  const std::vector<TesselAnimation*>& PlayingList() const { return playing_; }
  const std::vector<TesselAnimation*>& IdleList() const { return idle_; }

 private:
  // Expires with the manager: an animation's tick may free the manager's owner.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
  std::unique_ptr<TesselClock> clock_;
  std::vector<TesselAnimationConnector*> connectors_;
  std::vector<TesselAnimation*> playing_;
  std::vector<TesselAnimation*> idle_;
  unsigned elapsed_ = 0;
};
