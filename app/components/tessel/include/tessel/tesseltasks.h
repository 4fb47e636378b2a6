#pragma once
// A small engine that runs reference-counted units of work one after another, in the thread that
// asks for them or in one background worker, and reports the start of a run, each completed task
// and the end of the run to its owner. A worker's reports reach the owner on the thread that made
// the processor (the GUI thread) through queued calls.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>

class TesselTask {
 public:
  virtual ~TesselTask() = default;
  // The work itself; true when done.
  virtual bool Process() = 0;
  virtual int AddRef() { return ++refCount_; }
  // Deletes the task when the count reaches 0.
  virtual int Release();
  // Does the work at most once: true at once when already done.
  bool Run();
  bool Done = false;
  int RefCount() const { return refCount_; }

 private:
  std::atomic<int> refCount_{1};
};

class TesselTaskList {
 public:
  TesselTaskList() = default;
  virtual ~TesselTaskList();
  TesselTaskList(const TesselTaskList&) = delete;
  TesselTaskList& operator=(const TesselTaskList&) = delete;
  virtual int Count();
  // Takes a reference; the new index, -1 for none.
  virtual int Add(TesselTask* task);
  // Drops the list's reference; the task, none when it was not listed.
  virtual TesselTask* Remove(TesselTask* task);
  virtual void Move(int from, int to);
  virtual void Clear();
  TesselTask* GetTask(int index);
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  // Called after every Add, with the lock held.
  std::function<void(TesselTaskList*)> OnAdd;

 private:
  std::recursive_mutex lock_;
  std::vector<TesselTask*> items_;
};

class INotifyReceiver {
 public:
  virtual ~INotifyReceiver() = default;
  virtual void Notify(int code, TesselTask* task) = 0;
};

// Carries reports from a worker to the thread that made the notifier.
class TesselSafeNotifier {
 public:
  explicit TesselSafeNotifier(INotifyReceiver* receiver);
  virtual ~TesselSafeNotifier();
  TesselSafeNotifier(const TesselSafeNotifier&) = delete;
  TesselSafeNotifier& operator=(const TesselSafeNotifier&) = delete;
  void PostAsync(int code, TesselTask* task);
  // Waits until the report has been delivered (true) or cancelled (false).
  bool PostSync(int code, TesselTask* task);
  // Releases every waiting poster with false; later PostSync calls return false at once. Cancelling
  // (true) also releases the poster of the report being handled now, so that a handler that stops
  // or frees the receiver does not wait for a worker that waits for it.
  void Cancel(bool value);
  bool Cancelled() const { return cancelled_; }
  int Pending();
  // Ends the notifier's link to its receiver and its thread, on that thread: reports not yet
  // delivered are dropped, later ones are dropped at once (a waited one returns false). What is
  // left may then be freed on any thread.
  void Shutdown();

 private:
  struct Info {
    bool async;
    int code;
    TesselTask* task;
    bool result = false;
    bool released = false;
  };
  bool Post(std::shared_ptr<Info> info);
  void HandleNotification(const std::shared_ptr<Info>& info);
  INotifyReceiver* receiver_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::shared_ptr<Info>> infos_;
  std::shared_ptr<Info> delivering_;  // the waited report being handled now
  std::unique_ptr<QObject> target_;  // guarded by mutex_ once made
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // expires with the notifier
};

enum TesselTaskProcessMode : unsigned char {
  tpmCallerAuto = 0,
  tpmCallerManual = 1,
  tpmThreadAuto = 2,
  tpmThreadManual = 3,
};

class TesselTaskProcessor : public INotifyReceiver {
 public:
  TesselTaskProcessor();
  ~TesselTaskProcessor() override;
  TesselTaskProcessor(const TesselTaskProcessor&) = delete;
  TesselTaskProcessor& operator=(const TesselTaskProcessor&) = delete;

  void Notify(int code, TesselTask* task) override;
  // Ignored while a run is active.
  virtual void SetProcessingMode(TesselTaskProcessMode mode);
  virtual void Start();
  // Asks a run to end after its current task and waits for that, pumping the caller's events, at
  // most timeoutMs; true when no run is active any more. Queued tasks stay queued.
  bool Stop(int timeoutMs = 10000);

  TesselTaskProcessMode ProcessingMode() const;
  bool Running() const;
  TesselTaskList* PendingTasks();
  TesselTaskList* DoneTasks();
  // Workers of any processor that have not ended yet (those of freed processors included).
  static int LiveWorkers();

  std::function<void(TesselTaskProcessor*)> OnStart;
  std::function<void(TesselTaskProcessor*)> OnFinish;
  std::function<void(TesselTaskProcessor*, TesselTask*)> OnTaskComplete;

 private:
  // Everything a worker touches. The worker holds it with the processor, so that a processor
  // freed while its worker is stuck in a task (a file system that does not answer) returns at
  // once: the worker ends later on its own, touching only this and its task.
  struct Shared;
  static void RunLoop(const std::shared_ptr<Shared>& s, bool worker);
  static void Report(Shared& s, bool worker, int code, TesselTask* task);

  std::shared_ptr<Shared> s_;
};
