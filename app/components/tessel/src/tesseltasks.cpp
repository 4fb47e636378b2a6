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

TesselSafeNotifier::~TesselSafeNotifier() { Shutdown(); }

void TesselSafeNotifier::Shutdown() {
  cancelled_ = true;
  std::unique_ptr<QObject> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
    // Reports not yet delivered are dropped with the target.
    target = std::move(target_);
    for (auto& info : infos_) info->released = true;
    infos_.clear();
    if (delivering_) delivering_->released = true;
    delivering_.reset();
  }
  released_.notify_all();
}

int TesselSafeNotifier::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(infos_.size());
}

bool TesselSafeNotifier::Post(std::shared_ptr<Info> info) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a shutdown the report goes nowhere.
  if (!target_) return false;
  // Checked again under the lock: a waited report posted just after a Cancel would otherwise
  // wait for a thread that no longer delivers reports while it stops the run.
  if (!info->async && cancelled_) return false;
  infos_.push_back(info);
  QMetaObject::invokeMethod(
      target_.get(), [this, info] { HandleNotification(info); }, Qt::QueuedConnection);
  return true;
}

void TesselSafeNotifier::PostAsync(int code, TesselTask* task) {
  Post(std::make_shared<Info>(Info{true, code, task}));
}

bool TesselSafeNotifier::PostSync(int code, TesselTask* task) {
  if (cancelled_) return false;
  auto info = std::make_shared<Info>(Info{false, code, task});
  if (!Post(info)) return false;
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
  INotifyReceiver* receiver;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver = receiver_;
  }
  if (receiver) receiver->Notify(info->code, info->task);
}

// ---- TesselTaskProcessor ----------------------------------------------------------------------

namespace {

std::mutex g_workersLock;
int g_workers = 0;

}  // namespace

struct TesselTaskProcessor::Shared {
  TesselTaskList pending;
  TesselTaskList done;
  std::atomic<TesselTaskProcessMode> mode{tpmCallerAuto};
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::recursive_timed_mutex runLock;
  std::mutex tokenMutex;
  std::condition_variable tokenFree;
  bool tokenTaken = false;
  int workersAlive = 0;  // under tokenMutex: workers made that have not ended
  std::condition_variable workerEnded;
  std::unique_ptr<TesselSafeNotifier> notifier;
  // The processor, for the reports of the caller modes (which run on the caller's thread);
  // none once it is freed.
  TesselTaskProcessor* owner = nullptr;

  bool TakeIdleToken(int timeoutMs) {
    std::unique_lock<std::mutex> lock(tokenMutex);
    if (!tokenFree.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !tokenTaken; })) return false;
    tokenTaken = true;
    return true;
  }
  void GiveIdleToken() {
    {
      std::lock_guard<std::mutex> lock(tokenMutex);
      tokenTaken = false;
    }
    tokenFree.notify_all();
  }
};

int TesselTaskProcessor::LiveWorkers() {
  std::lock_guard<std::mutex> lock(g_workersLock);
  return g_workers;
}

TesselTaskProcessor::TesselTaskProcessor() : s_(std::make_shared<Shared>()) {
  s_->owner = this;
  s_->notifier = std::make_unique<TesselSafeNotifier>(this);
  s_->pending.OnAdd = [this](TesselTaskList*) {
    const TesselTaskProcessMode mode = s_->mode;
    if (mode == tpmCallerAuto || mode == tpmThreadAuto) Start();
  };
}

TesselTaskProcessor::~TesselTaskProcessor() {
  // Reports still on their way are lost with the processor: no handler runs any more.
  OnStart = nullptr;
  OnFinish = nullptr;
  OnTaskComplete = nullptr;
  Shared& s = *s_;
  s.pending.Lock();
  s.pending.OnAdd = nullptr;
  s.pending.Unlock();
  s.owner = nullptr;
  // A worker is asked to end after its current task and given a moment for it; one that is still
  // inside its task (a read the file system does not answer) is not waited for: it holds what it
  // touches and ends on its own.
  s.stopping = true;
  s.notifier->Cancel(true);
  {
    std::unique_lock<std::mutex> lock(s.tokenMutex);
    s.workerEnded.wait_for(lock, std::chrono::milliseconds(250), [&] { return s.workersAlive == 0; });
  }
  s.notifier->Shutdown();
  s.pending.Clear();
  s.done.Clear();
}

TesselTaskProcessMode TesselTaskProcessor::ProcessingMode() const { return s_->mode; }
bool TesselTaskProcessor::Running() const { return s_->running; }
TesselTaskList* TesselTaskProcessor::PendingTasks() { return &s_->pending; }
TesselTaskList* TesselTaskProcessor::DoneTasks() { return &s_->done; }

void TesselTaskProcessor::SetProcessingMode(TesselTaskProcessMode mode) {
  if (!s_->running) s_->mode = mode;
}

void TesselTaskProcessor::Start() {
  std::shared_ptr<Shared> s = s_;
  const TesselTaskProcessMode mode = s->mode;
  if (mode == tpmThreadAuto || mode == tpmThreadManual) {
    s->pending.Lock();
    if (s->pending.Count() > 0 && s->TakeIdleToken(10)) {
      {
        std::lock_guard<std::mutex> lock(s->tokenMutex);
        ++s->workersAlive;
      }
      {
        std::lock_guard<std::mutex> lock(g_workersLock);
        ++g_workers;
      }
      std::thread([s]() mutable {
        RunLoop(s, true);
        {
          std::lock_guard<std::mutex> lock(s->tokenMutex);
          --s->workersAlive;
        }
        s->workerEnded.notify_all();
        // What the worker held goes before it counts as ended.
        s.reset();
        std::lock_guard<std::mutex> lock(g_workersLock);
        --g_workers;
      }).detach();
    }
    s->pending.Unlock();
    return;
  }
  if (!s->running) RunLoop(s, false);
}

void TesselTaskProcessor::Report(Shared& s, bool worker, int code, TesselTask* task) {
  if (worker) {
    if (s.notifier->Cancelled())
      s.notifier->PostAsync(code, task);
    else
      s.notifier->PostSync(code, task);
    return;
  }
  // A handler may free the processor: the run goes on without reports then.
  TesselTaskProcessor* p = s.owner;
  if (!p) return;
  if (code == 0 && p->OnStart) p->OnStart(p);
  if (code == 1 && p->OnTaskComplete) p->OnTaskComplete(p, task);
  if (code == 2 && p->OnFinish) p->OnFinish(p);
}

void TesselTaskProcessor::RunLoop(const std::shared_ptr<Shared>& sp, bool worker) {
  Shared& s = *sp;
  std::lock_guard<std::recursive_timed_mutex> run(s.runLock);
  s.running = true;
  bool tokenGiven = false;
  try {
    Report(s, worker, 0, nullptr);
    for (;;) {
      TesselTask* task = nullptr;
      s.pending.Lock();
      if (s.pending.Count() > 0) {
        task = s.pending.GetTask(0);
        task->AddRef();
        s.pending.Remove(task);
      } else if (worker) {
        s.GiveIdleToken();
        tokenGiven = true;
      }
      s.pending.Unlock();
      if (!task) break;
      struct Hold {
        TesselTask* t;
        ~Hold() { t->Release(); }
      } hold{task};
      task->Run();
      if (worker) {
        // The done list keeps the task alive until its report has been handled.
        s.done.Add(task);
        Report(s, worker, 1, task);
      } else {
        Report(s, worker, 1, task);
      }
      if (worker && s.stopping) break;
    }
  } catch (...) {
    // A failing task ends the run; the finish is still reported below.
  }
  // The token goes back on every way out, so a later Start can make a new worker.
  if (worker && !tokenGiven) s.GiveIdleToken();
  s.running = false;
  try {
    // A worker does not wait for its finish report.
    if (worker)
      s.notifier->PostAsync(2, nullptr);
    else
      Report(s, worker, 2, nullptr);
  } catch (...) {
  }
}

bool TesselTaskProcessor::Stop(int timeoutMs) {
  const std::shared_ptr<Shared> sp = s_;
  Shared& s = *sp;
  s.stopping = true;
  s.notifier->Cancel(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  bool stopped = false;
  // No event is delivered while the current task ends: a handler run here (a watcher's report,
  // a timer) could free the caller in the middle of its call. The worker does not need the
  // caller's thread meanwhile (its reports go without waiting once cancelled), and the stopped
  // run's reports arrive later through the message loop.
  for (;;) {
    if (s.runLock.try_lock_for(std::chrono::milliseconds(10))) {
      stopped = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  s.notifier->Cancel(false);
  s.stopping = false;
  if (stopped) s.runLock.unlock();
  return stopped;
}

void TesselTaskProcessor::Notify(int code, TesselTask* task) {
  if (code == 0) {
    if (OnStart) OnStart(this);
  } else if (code == 1) {
    if (!task) return;
    task->AddRef();
    s_->done.Remove(task);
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
