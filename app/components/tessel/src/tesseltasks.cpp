#include "tessel/tesseltasks.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

// ---- TesselTask -------------------------------------------------------------------------------

int TesselTask::Release() {
  const int n = --refCount_;
  if (n == 0) delete this;
  return n;
}

bool TesselTask::Run() {
  if (Done) return true;
  Done = Process();
  return Done;
}

// ---- TesselTaskList ---------------------------------------------------------------------------

TesselTaskList::~TesselTaskList() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (TesselTask* t : items_) t->Release();
  items_.clear();
}

int TesselTaskList::Count() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return static_cast<int>(items_.size());
}

int TesselTaskList::Add(TesselTask* task) {
  if (!task) return -1;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  task->AddRef();
  items_.push_back(task);
  const int index = static_cast<int>(items_.size()) - 1;
  if (OnAdd) OnAdd(this);
  return index;
}

TesselTask* TesselTaskList::Remove(TesselTask* task) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = std::find(items_.begin(), items_.end(), task);
  if (it == items_.end()) return nullptr;
  items_.erase(it);
  task->Release();
  return task;
}

void TesselTaskList::Move(int from, int to) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const int n = static_cast<int>(items_.size());
  if (from < 0 || from >= n || to < 0 || to >= n) return;
  TesselTask* t = items_[from];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, t);
}

void TesselTaskList::Clear() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<TesselTask*> old;
  old.swap(items_);
  for (TesselTask* t : old) t->Release();
}

TesselTask* TesselTaskList::GetTask(int index) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index] : nullptr;
}

// ---- TesselSafeNotifier -----------------------------------------------------------------------

TesselSafeNotifier::TesselSafeNotifier(INotifyReceiver* receiver)
    : receiver_(receiver), target_(std::make_unique<QObject>()) {}

TesselSafeNotifier::~TesselSafeNotifier() {
  cancelled_ = true;
  // Reports not yet delivered are dropped with the target.
  target_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& info : infos_) info->released = true;
  infos_.clear();
  if (delivering_) delivering_->released = true;
  delivering_.reset();
  released_.notify_all();
}

int TesselSafeNotifier::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(infos_.size());
}

void TesselSafeNotifier::Post(std::shared_ptr<Info> info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    infos_.push_back(info);
  }
  QMetaObject::invokeMethod(
      target_.get(), [this, info] { HandleNotification(info); }, Qt::QueuedConnection);
}

void TesselSafeNotifier::PostAsync(int code, TesselTask* task) {
  Post(std::make_shared<Info>(Info{true, code, task}));
}

bool TesselSafeNotifier::PostSync(int code, TesselTask* task) {
  if (cancelled_) return false;
  auto info = std::make_shared<Info>(Info{false, code, task});
  Post(info);
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait(lock, [&] { return info->released; });
  return info->result;
}

void TesselSafeNotifier::Cancel(bool value) {
  cancelled_ = value;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = infos_.begin(); it != infos_.end();) {
    if (!(*it)->async) {
      (*it)->result = false;
      (*it)->released = true;
      it = infos_.erase(it);
    } else {
      ++it;
    }
  }
  if (value && delivering_) {
    delivering_->result = true;
    delivering_->released = true;
    delivering_.reset();
  }
  released_.notify_all();
}

void TesselSafeNotifier::HandleNotification(const std::shared_ptr<Info>& info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(infos_.begin(), infos_.end(), info);
    // A cancelled waited report has already been answered.
    if (it == infos_.end()) return;
    infos_.erase(it);
    if (!info->async) delivering_ = info;
  }
  // The receiver's handler may free this notifier (with its processor): nothing of it is touched
  // afterwards then.
  struct Deliver {
    TesselSafeNotifier* n;
    const std::shared_ptr<Info>& info;
    std::weak_ptr<const int> alive;
    ~Deliver() {
      if (info->async || alive.expired()) return;
      std::lock_guard<std::mutex> lock(n->mutex_);
      if (n->delivering_ == info) n->delivering_.reset();
      info->result = true;
      info->released = true;
      n->released_.notify_all();
    }
  } deliver{this, info, life_};
  if (receiver_) receiver_->Notify(info->code, info->task);
}

// ---- TesselTaskProcessor ----------------------------------------------------------------------

TesselTaskProcessor::TesselTaskProcessor() : notifier_(std::make_unique<TesselSafeNotifier>(this)) {
  pending_.OnAdd = [this](TesselTaskList*) {
    if (mode_ == tpmCallerAuto || mode_ == tpmThreadAuto) Start();
  };
}

TesselTaskProcessor::~TesselTaskProcessor() {
  // Reports still on their way are lost with the processor: no handler runs any more.
  OnStart = nullptr;
  OnFinish = nullptr;
  OnTaskComplete = nullptr;
  Stop();
  // A worker still busy with a long task is waited for: it must not reach a freed processor.
  stopping_ = true;
  notifier_->Cancel(true);
  if (worker_.joinable()) worker_.join();
  pending_.OnAdd = nullptr;
  pending_.Clear();
  done_.Clear();
  notifier_.reset();
}

void TesselTaskProcessor::SetProcessingMode(TesselTaskProcessMode mode) {
  if (!running_) mode_ = mode;
}

bool TesselTaskProcessor::TakeIdleToken(int timeoutMs) {
  std::unique_lock<std::mutex> lock(tokenMutex_);
  if (!tokenFree_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !tokenTaken_; })) return false;
  tokenTaken_ = true;
  return true;
}

void TesselTaskProcessor::GiveIdleToken() {
  {
    std::lock_guard<std::mutex> lock(tokenMutex_);
    tokenTaken_ = false;
  }
  tokenFree_.notify_all();
}

void TesselTaskProcessor::JoinFinishedWorker() {
  // Only called while holding the token: the last worker has given it back and is ending.
  if (worker_.joinable()) worker_.join();
}

void TesselTaskProcessor::Start() {
  if (mode_ == tpmThreadAuto || mode_ == tpmThreadManual) {
    pending_.Lock();
    if (pending_.Count() > 0 && TakeIdleToken(10)) {
      JoinFinishedWorker();
      worker_ = std::thread([this] { RunLoop(true); });
    }
    pending_.Unlock();
    return;
  }
  if (!running_) RunLoop(false);
}

void TesselTaskProcessor::Report(bool worker, int code, TesselTask* task) {
  if (worker) {
    if (notifier_->Cancelled())
      notifier_->PostAsync(code, task);
    else
      notifier_->PostSync(code, task);
    return;
  }
  if (code == 0 && OnStart) OnStart(this);
  if (code == 1 && OnTaskComplete) OnTaskComplete(this, task);
  if (code == 2 && OnFinish) OnFinish(this);
}

void TesselTaskProcessor::RunLoop(bool worker) {
  std::lock_guard<std::recursive_timed_mutex> run(runLock_);
  running_ = true;
  bool tokenGiven = false;
  try {
    Report(worker, 0, nullptr);
    for (;;) {
      TesselTask* task = nullptr;
      pending_.Lock();
      if (pending_.Count() > 0) {
        task = pending_.GetTask(0);
        task->AddRef();
        pending_.Remove(task);
      } else if (worker) {
        GiveIdleToken();
        tokenGiven = true;
      }
      pending_.Unlock();
      if (!task) break;
      struct Hold {
        TesselTask* t;
        ~Hold() { t->Release(); }
      } hold{task};
      task->Run();
      if (worker) {
        // The done list keeps the task alive until its report has been handled.
        done_.Add(task);
        Report(worker, 1, task);
      } else {
        Report(worker, 1, task);
      }
      if (worker && stopping_) break;
    }
  } catch (...) {
    // A failing task ends the run; the finish is still reported below.
  }
  // The token goes back on every way out, so a later Start can make a new worker.
  if (worker && !tokenGiven) GiveIdleToken();
  running_ = false;
  try {
    // A worker does not wait for its finish report: whoever takes the token next may join it.
    if (worker)
      notifier_->PostAsync(2, nullptr);
    else
      Report(worker, 2, nullptr);
  } catch (...) {
  }
}

bool TesselTaskProcessor::Stop(int timeoutMs) {
  stopping_ = true;
  notifier_->Cancel(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  bool stopped = false;
  for (;;) {
    if (runLock_.try_lock_for(std::chrono::milliseconds(10))) {
      stopped = true;
      break;
    }
    // Keep the caller's thread responsive while the current task ends.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  notifier_->Cancel(false);
  stopping_ = false;
  if (stopped) runLock_.unlock();
  return stopped;
}

void TesselTaskProcessor::Notify(int code, TesselTask* task) {
  if (code == 0) {
    if (OnStart) OnStart(this);
  } else if (code == 1) {
    if (!task) return;
    task->AddRef();
    done_.Remove(task);
    struct Hold {
      TesselTask* t;
      ~Hold() { t->Release(); }
    } hold{task};
    // A copy runs, so that the closure outlives a handler that frees the processor.
    if (const auto handler = OnTaskComplete) handler(this, task);
  } else {
    if (OnFinish) OnFinish(this);
  }
}
