#pragma once
// Outgoing events: connection points for an event interface, and the per-thread dispatcher that
// brings events raised on worker threads back to the thread that created the source.
//
// A class that raises events lists IConnectionPointContainer among its interfaces, derives from
// ConnectionPoints and adds one EventSource per event interface:
//
//   class CThing : public qxcom::ComClass<CThing, qxcom::Dual<IThing>, IConnectionPointContainer>,
//                  public qxcom::ConnectionPoints {
//     qxcom::EventSource events_{this, DIID__IThingEvents};
//   };
//
// A sink advises an IDispatch (or an object answering the event IID); Fire calls Invoke on every
// sink with DISPATCH_METHOD on the thread that calls it; Post queues the call to the source's
// home thread, where the host's event loop runs Dispatcher::Drain.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qxcom/comptr.h"
#include "qxcom/dispatch.h"

constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);

struct IConnectionPointContainer;

QX_INTERFACE(IConnectionPoint, IUnknown, "B196B286-BAB4-101A-B69C-00AA00341D07");
struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, ULONG* cookie) = 0;
  virtual HRESULT Unadvise(ULONG cookie) = 0;
};

QX_INTERFACE(IConnectionPointContainer, IUnknown, "B196B284-BAB4-101A-B69C-00AA00341D07");
struct IConnectionPointContainer : IUnknown {
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

namespace qxcom {

// The queue of calls waiting to run on one thread.
class QXCOM_API Dispatcher {
 public:
  // The calling thread's dispatcher (created on first use).
  static std::shared_ptr<Dispatcher> ForCurrentThread();

  // Queues fn for the home thread; callable from any thread.
  void Post(std::function<void()> fn);
  // Runs everything queued so far; call on the home thread. Returns the number run.
  size_t Drain();
  // Waits up to timeoutMs for queued work, then drains. Returns the number run.
  size_t WaitAndDrain(int timeoutMs);
  // Called (on the posting thread) after each Post, so that a host loop can wake up and drain.
  void SetWakeup(std::function<void()> wakeup);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::function<void()> wakeup_;
};

class ConnectionPoints;

// The sinks of one event interface.
class QXCOM_API EventSource final : public IConnectionPoint {
 public:
  EventSource(ConnectionPoints* owner, const IID& eventIid);
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // IUnknown goes to the owning object.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, ULONG* cookie) override;
  HRESULT Unadvise(ULONG cookie) override;

  const IID& EventIid() const { return iid_; }
  bool HasSinks() const;
  // Calls the event on every sink now, on the calling thread. args are in declaration order.
  void Fire(DISPID id, std::vector<VARIANT> args = {});
  // Queues Fire for the thread that created the source.
  void Post(DISPID id, std::vector<VARIANT> args = {});
  const std::shared_ptr<Dispatcher>& Home() const { return home_; }

 private:
  ConnectionPoints* owner_;
  IID iid_;
  std::shared_ptr<Dispatcher> home_;
  mutable std::mutex mutex_;
  std::vector<std::pair<ULONG, IDispatch*>> sinks_;
  ULONG nextCookie_ = 1;
};

// IConnectionPointContainer over the object's event sources.
class QXCOM_API ConnectionPoints {
 public:
  virtual ~ConnectionPoints() = default;
  HRESULT FindPoint(REFIID iid, IConnectionPoint** point);
  // The object's own IUnknown (its controlling unknown) for the event sources.
  virtual IUnknown* EventOwner() = 0;
  // The first event interface declared: the object's default source; null when it has none.
  const IID* DefaultSourceIid() const { return sources_.empty() ? nullptr : &sources_.front()->EventIid(); }

 private:
  friend class EventSource;
  std::vector<EventSource*> sources_;
};

// A sink for an event interface: every event arrives as a call of `handler` with the DISPID
// and the arguments in declaration order. Reference counted; create with new and Release.
class QXCOM_API EventSink final : public IDispatch {
 public:
  using Handler = std::function<void(DISPID id, const std::vector<VARIANT*>& args)>;
  EventSink(const IID& eventIid, Handler handler);
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

  // Advises this sink on the object's connection point for the event interface. The source
  // and the sink then hold each other: Disconnect before letting go of either.
  HRESULT Connect(IUnknown* source);
  void Disconnect();

 private:
  ~EventSink();
  IID iid_;
  Handler handler_;
  std::atomic<ULONG> refs_{1};
  ComPtr<IConnectionPoint> point_;
  ULONG cookie_ = 0;
};

}  // namespace qxcom
