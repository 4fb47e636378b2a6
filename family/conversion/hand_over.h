#pragma once
// The bounded hand-over between a run's reading thread and its encoding thread. Every wait in it
// ends on a stop request (through the stop token, which wakes the waiter itself) and on the other
// side giving up (Abort), so neither thread can be left waiting for one that has gone.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <utility>

namespace family::convert {

template <class T>
class HandOver {
 public:
  HandOver(size_t capacity, std::stop_token stop) : capacity_(capacity ? capacity : 1), stop_(std::move(stop)) {}

  // Waits for room; false when the run is ending (stopped, or the taking side gave up).
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, stop_, [&] { return items_.size() < capacity_ || aborted_ || closed_; });
    if (Ending() || closed_) return false;
    items_.push_back(std::move(item));
    ready_.notify_all();
    return true;
  }

  // Waits for an item; false when nothing more comes (closed and empty, stopped or aborted).
  bool Pop(T* item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, stop_, [&] { return !items_.empty() || closed_ || aborted_; });
    if (Ending() || items_.empty()) return false;
    *item = std::move(items_.front());
    items_.pop_front();
    ready_.notify_all();
    return true;
  }

  // The giving side is done: the taker gets what is queued, then false.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

  // One side gives up: both sides' waits end at once and what is queued is dropped.
  void Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    items_.clear();
    ready_.notify_all();
  }

  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

 private:
  bool Ending() const { return aborted_ || stop_.stop_requested(); }

  const size_t capacity_;
  std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<T> items_;
  bool closed_ = false, aborted_ = false;
};

}  // namespace family::convert
