// The message observer: one shared event filter per watched widget, the observers in order.
#include "lists/orb_message_observer.h"

#include <algorithm>
#include <map>
#include <vector>

#include <QEvent>
#include <QtCore/private/qobject_p.h>

namespace orb {

namespace {

// The filters of an object after the given one in Qt's calling order (those installed before
// it), as Qt itself would call them next.
std::vector<QPointer<QObject>> FiltersAfter(QObject* target, QObject* filter) {
  std::vector<QPointer<QObject>> after;
  QObjectPrivate* d = QObjectPrivate::get(target);
  if (!d->extraData) return after;
  const auto& filters = d->extraData->eventFilters;
  auto at = std::find(filters.begin(), filters.end(), filter);
  if (at != filters.end()) after.assign(at + 1, filters.end());
  return after;
}

// Installed once on every watched widget; delivers each event to the widget between the
// observers' two notices: first to the filters that Qt would call after this one, as Qt
// does, then to the widget itself unless one of them takes the event.
class ObserverFilter : public QObject {
 public:
  std::map<QObject*, std::vector<TOrbMessageObserver*>> watched;

  bool eventFilter(QObject* target, QEvent* event) override {
    auto it = watched.find(target);
    if (it == watched.end() || it->second.empty()) return false;
    // Those present when the event arrived; one that leaves meanwhile is skipped.
    std::vector<QPointer<TOrbMessageObserver>> present(it->second.begin(), it->second.end());
    auto stillThere = [&](TOrbMessageObserver* o) {
      auto w = watched.find(target);
      return o && w != watched.end() && std::find(w->second.begin(), w->second.end(), o) != w->second.end();
    };
    for (auto& o : present)
      if (stillThere(o) && o->OnWndProcEnter) o->OnWndProcEnter(target, event);
    QPointer<QObject> alive(target);
    bool taken = false;
    for (auto& f : FiltersAfter(target, this)) {
      if (!alive) return true;
      if (f && f->thread() == target->thread() && f->eventFilter(target, event)) {
        taken = true;
        break;
      }
    }
    // QObject::event is public through the base; the widget's own override runs.
    if (!taken && alive) static_cast<QObject*>(target)->event(event);
    if (!alive) return true;
    for (auto& o : present)
      if (stillThere(o) && o->OnWndProcExit) o->OnWndProcExit(target, event);
    return true;
  }
};

ObserverFilter& Filter() {
  static ObserverFilter* filter = new ObserverFilter;  // lives as long as the process
  return *filter;
}

}  // namespace

int TOrbMessageObserver::count_ = 0;

TOrbMessageObserver::TOrbMessageObserver(QObject* owner) : QObject(owner) {}

TOrbMessageObserver::~TOrbMessageObserver() { Deinitialize(); }

std::vector<TOrbMessageObserver*> TOrbMessageObserver::ObserversOf(QWidget* widget) {
  auto it = Filter().watched.find(widget);
  return it == Filter().watched.end() ? std::vector<TOrbMessageObserver*>() : it->second;
}

void TOrbMessageObserver::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on) Initialize();
  else Deinitialize();
}

void TOrbMessageObserver::SetTarget(QWidget* target) {
  if (target == target_) return;
  Deinitialize();
  target_ = target;
  if (target) Initialize();
}

bool TOrbMessageObserver::Initialize() {
  if (initialized_ || !enabled_ || !target_) return false;
  auto& list = Filter().watched[target_.data()];
  if (list.empty()) target_->installEventFilter(&Filter());
  list.push_back(this);
  QObject* key = target_.data();
  // A destroyed target is forgotten; the observer stays initialized and counted until it is
  // disabled or given another target.
  destroyed_ = QObject::connect(target_.data(), &QObject::destroyed, this, [this, key] {
    Filter().watched.erase(key);
    target_ = nullptr;
  });
  initialized_ = true;
  ++count_;
  return true;
}

void TOrbMessageObserver::Deinitialize() {
  if (!initialized_) return;
  initialized_ = false;
  --count_;
  QObject::disconnect(destroyed_);
  if (!target_) return;
  auto it = Filter().watched.find(target_.data());
  if (it == Filter().watched.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty()) {
    target_->removeEventFilter(&Filter());
    Filter().watched.erase(it);
  }
}

}  // namespace orb
