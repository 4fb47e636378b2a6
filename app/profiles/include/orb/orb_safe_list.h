#pragma once
// OrbSafeList<T>: the program's owning list of pointers. The list owns its elements: Clear
// deletes every non-null element before emptying the list, Delete deletes the one it removes,
// and the destructor clears. Taking an element out with Extract hands its ownership back.
//
// Index checks: Get answers null outside 0..Count-1 and Delete ignores such an index; Insert
// accepts 0..Count and throws std::out_of_range for anything else (the element then stays the
// caller's).
#include <cstddef>
#include <stdexcept>
#include <vector>

template <class T>
class OrbSafeList {
 public:
  OrbSafeList() = default;
  OrbSafeList(const OrbSafeList&) = delete;
  OrbSafeList& operator=(const OrbSafeList&) = delete;
  ~OrbSafeList() { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  T* Get(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  T* operator[](int index) const { return Get(index); }

  // Takes ownership of item; on a failed allocation the item is deleted and the error
  // passed on, so that it never leaks.
  void Add(T* item) {
    try {
      items_.push_back(item);
    } catch (...) {
      delete item;
      throw;
    }
  }
  void Insert(int index, T* item) {
    if (index < 0 || index > Count()) throw std::out_of_range("list index out of bounds");
    try {
      items_.insert(items_.begin() + index, item);
    } catch (...) {
      delete item;
      throw;
    }
  }
  // Deletes the element at index and removes it; nothing outside 0..Count-1.
  void Delete(int index) {
    if (index < 0 || index >= Count()) return;
    T* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    delete item;
  }
  // Removes the element at index without deleting it; null outside 0..Count-1.
  T* Extract(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    T* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  void Clear() {
    // Taken out first, so that an element's destructor never sees a half-cleared list.
    std::vector<T*> items;
    items.swap(items_);
    for (T* item : items) delete item;
  }

  typename std::vector<T*>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T*>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
};
