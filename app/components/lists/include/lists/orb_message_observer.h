#pragma once
// TOrbMessageObserver: lets its owner watch every event delivered to one widget, the Target,
// just before (OnWndProcEnter) and just after (OnWndProcExit) the widget handles it, without
// deriving from the widget. All observers of one widget share one event filter on it, which
// hands the event to the widget itself between the two notices: observers are notified in the
// order they attached, the first attached being the widget's primary; when an observer goes,
// the next one in order takes its place. Filters installed on the widget before the shared one
// still get each event, in Qt's order, before the widget does. A destroyed target is forgotten
// by its observers, which stay initialized until disabled or given another target.
//
// GUI thread only.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace orb {

class TOrbMessageObserver : public QObject {
 public:
  explicit TOrbMessageObserver(QObject* owner = nullptr);
  ~TOrbMessageObserver() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  QWidget* Target() const { return target_; }
  void SetTarget(QWidget* target);
  bool Initialized() const { return initialized_; }
  // The number of initialized observers of the process.
  static int ObserverCount() { return count_; }

  std::function<void(QObject* target, QEvent* event)> OnWndProcEnter, OnWndProcExit;

  // The observers attached to a widget, the primary first.
  static std::vector<TOrbMessageObserver*> ObserversOf(QWidget* widget);

 private:
  bool Initialize();
  void Deinitialize();

  bool enabled_ = true;
  bool initialized_ = false;
  QPointer<QWidget> target_;
  QMetaObject::Connection destroyed_;
  static int count_;
};

}  // namespace orb
