// Connection points and the per-thread dispatcher.
#include "qxcom/events.h"

#include <algorithm>
#include <chrono>

namespace qxcom {

// Delivers events from a source object to its connected sinks, either at once or through a
// thread's queue. EventSink::Connect finds the EventSource for its event interface and calls
// Advise, which keeps a reference to the sink under a cookie. Fire calls Invoke on the stored
// sinks, and EventSink::Invoke passes the arguments to its handler. EventSource::Post leaves the
// firing to the Dispatcher of the thread that created the source, which runs it when drained.
std::shared_ptr<Dispatcher> Dispatcher::ForCurrentThread() {
  thread_local std::shared_ptr<Dispatcher> current = std::make_shared<Dispatcher>();
  return current;
}

void Dispatcher::Post(std::function<void()> fn) {
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(fn));
    // Copied under the lock but called after it is released, so the wakeup may itself post or
    // drain without a deadlock.
    wakeup = wakeup_;
  }
  ready_.notify_all();
  if (wakeup) wakeup();
}

size_t Dispatcher::Drain() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Taking the whole queue at once lets the functions run without the lock. Whatever they post
    // waits for the next drain.
    work.swap(queue_);
  }
  for (auto& fn : work) fn();
  return work.size();
}

size_t Dispatcher::WaitAndDrain(int timeoutMs) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and work posted before the wait began. After a timeout
    // the drain finds an empty queue and returns 0.
    ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); });
  }
  return Drain();
}

void Dispatcher::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> guard(mutex_);
  wakeup_ = std::move(wakeup);
}

// Binds the source to the creating thread's dispatcher. The shared pointer keeps that dispatcher
// alive even after the thread's own one is gone.
EventSource::EventSource(ConnectionPoints* owner, const IID& eventIid)
    : owner_(owner), iid_(eventIid), home_(Dispatcher::ForCurrentThread()) {
  owner_->sources_.push_back(this);
}

EventSource::~EventSource() {
  auto& list = owner_->sources_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  for (auto& sink : sinks_) sink.second->Release();
}

HRESULT EventSource::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  return owner_->EventOwner()->QueryInterface(iid, ppv);
}
// The source has no count of its own: a reference to it is a reference to the owning object, which
// therefore outlives its connection points.
ULONG EventSource::AddRef() { return owner_->EventOwner()->AddRef(); }
ULONG EventSource::Release() { return owner_->EventOwner()->Release(); }

HRESULT EventSource::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT EventSource::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return owner_->EventOwner()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

HRESULT EventSource::Advise(IUnknown* sink, ULONG* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  IDispatch* target = nullptr;
  // Sinks that do not know the event interface may still connect through plain IDispatch. The
  // reference gained by the query is the one kept in the list.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&target))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&target))))
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> guard(mutex_);
  *cookie = nextCookie_++;
  sinks_.emplace_back(*cookie, target);
  return S_OK;
}

HRESULT EventSource::Unadvise(ULONG cookie) {
  IDispatch* gone = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    gone = it->second;
    sinks_.erase(it);
  }
  // Released outside the lock, since the sink's destructor may call back into this source.
  gone->Release();
  return S_OK;
}

bool EventSource::HasSinks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !sinks_.empty();
}

// Takes over the arguments and clears them at the end. Sinks get them through the call's
// parameters and must copy what they want to keep.
void EventSource::Fire(DISPID id, std::vector<VARIANT> args) {
  std::vector<IDispatch*> targets;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& s : sinks_) {
      // The extra reference keeps a sink alive if it is disconnected while the events are going
      // out.
      s.second->AddRef();
      targets.push_back(s.second);
    }
  }
  // DISPPARAMS holds arguments last-first. These are bitwise copies that share strings and
  // interfaces with args, so just args is cleared.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  for (IDispatch* t : targets) {
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    t->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    t->Release();
  }
  for (VARIANT& v : args) VariantClear(&v);
}

void EventSource::Post(DISPID id, std::vector<VARIANT> args) {
  // The owner stays alive until the queued call has run.
  IUnknown* owner = owner_->EventOwner();
  owner->AddRef();
  home_->Post([this, owner, id, args = std::move(args)]() mutable {
    Fire(id, std::move(args));
    owner->Release();
  });
}

HRESULT ConnectionPoints::FindPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  for (EventSource* s : sources_) {
    if (s->EventIid() == iid) {
      *point = s;
      s->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

EventSink::EventSink(const IID& eventIid, Handler handler) : iid_(eventIid), handler_(std::move(handler)) {}
EventSink::~EventSink() { Disconnect(); }

HRESULT EventSink::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG EventSink::AddRef() { return refs_.fetch_add(1) + 1; }
ULONG EventSink::Release() {
  ULONG n = refs_.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}
HRESULT EventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}
HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  std::vector<VARIANT*> args;
  // Undoes the last-first order, so the handler sees the arguments as they were given to Fire.
  if (params)
    for (UINT i = params->cArgs; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
  if (handler_) handler_(id, args);
  return S_OK;
}

// Drops an earlier connection first. While connected, the source holds a reference to the sink, so
// Disconnect is needed before the sink's count can reach zero.
HRESULT EventSink::Connect(IUnknown* source) {
  Disconnect();
  if (!source) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  if (FAILED(hr)) return hr;
  hr = container->FindConnectionPoint(iid_, point_.put());
  if (FAILED(hr)) return hr;
  hr = point_->Advise(static_cast<IDispatch*>(this), &cookie_);
  // Without a successful Advise there is no cookie, so the point is dropped and Disconnect will
  // not use it.
  if (FAILED(hr)) point_.Reset();
  return hr;
}

void EventSink::Disconnect() {
  if (point_) point_->Unadvise(cookie_);
  point_.Reset();
  cookie_ = 0;
}

}  // namespace qxcom
