#pragma once
// The implementation side of COM classes: module lock count, reference counting with
// aggregation, QueryInterface over the implemented interfaces, IProvideClassInfo(2), and the
// generic class factory.
//
//   class CThing : public qxcom::ComClass<CThing, qxcom::Dual<IQXThing>> {
//    public:
//     static constexpr const CLSID& kClsid = CLSID_CQXThing;
//     static constexpr const char16_t* kName = u"CQXThing";
//     ...IQXThing methods...
//   };
//
// Every object counts in its library's lock count for its whole life.
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "qxcom/comptr.h"
#include "qxcom/dispatch.h"

#define QXCOM_LOCAL __attribute__((visibility("hidden")))

namespace qxcom {

// The state of one library (or executable) that implements COM classes.
class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  // Runs when the library is unloaded (or the process ends): drops the cached class objects.
  ~Module() {
    for (auto& entry : classObjects_) entry.second->Release();
  }

  void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { locks_.fetch_sub(1, std::memory_order_acq_rel); }
  LONG LockCount() const { return locks_.load(std::memory_order_acquire); }

  // The class objects handed out so far, one per class, guarded by the module's lock.
  std::mutex& ClassObjectsLock() { return classObjectsLock_; }
  std::map<CLSID, IClassFactory*>& ClassObjects() { return classObjects_; }

 private:
  std::atomic<LONG> locks_{0};
  std::mutex classObjectsLock_;
  std::map<CLSID, IClassFactory*> classObjects_;
};

// Each library has its own module: the function is hidden, so every shared object binds its
// own copy.
QXCOM_LOCAL inline Module& ThisModule() {
  static Module module;
  return module;
}

// Reference count, aggregation and the inner (non-delegating) unknown of every object.
class ObjectRoot {
 public:
  ObjectRoot(const ObjectRoot&) = delete;
  ObjectRoot& operator=(const ObjectRoot&) = delete;

  // The object's own identity: the non-delegating unknown.
  IUnknown* InnerUnknown() { return &inner_; }
  // The unknown that IUnknown calls of the object's interfaces go to: the aggregator's when
  // aggregated, the object's own otherwise.
  IUnknown* ControllingUnknown() const { return outer_; }
  bool IsAggregated() const { return outer_ != &inner_; }

  // Connects a new object to its aggregator (null for none). Called once, before first use.
  void SetOuter(IUnknown* outer) { outer_ = outer ? outer : &inner_; }

 protected:
  ObjectRoot() { ThisModule().Lock(); }
  virtual ~ObjectRoot() { ThisModule().Unlock(); }

  // Answers iid from the object's own interfaces (IUnknown is handled before).
  virtual void* FindInterface(REFIID iid) = 0;
  // Runs after construction with one reference held; a failure destroys the object.
  virtual HRESULT FinalConstruct() { return S_OK; }

 private:
  template <class T>
  friend HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** ppv);
  template <class T>
  friend ComPtr<T> MakeObject();

  struct Inner final : IUnknown {
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (iid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      *ppv = owner()->FindInterface(iid);
      if (!*ppv) return E_NOINTERFACE;
      // Through the interface itself: an aggregated object's interfaces count on the outer one.
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
      ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (left == 0) {
        // Calls that reach the object while it is torn down (a held object's last Release
        // calling back, say) count up and down from this bias and never delete it again.
        refs.store(kDestroying, std::memory_order_relaxed);
        delete owner();
      }
      return left;
    }
    static constexpr ULONG kDestroying = ULONG{1} << 30;
    ObjectRoot* owner() { return owner_; }
    explicit Inner(ObjectRoot* o) : owner_(o) {}
    ObjectRoot* owner_;
    std::atomic<ULONG> refs{0};
  };

  Inner inner_{this};
  IUnknown* outer_ = &inner_;
};

// Finds iid along the base chain of interface I; `self` is the object's I subobject.
template <class I>
void* FindInChain(I* self, REFIID iid) {
  if constexpr (std::is_same_v<I, IUnknown>) {
    return nullptr;
  } else {
    if (iid == IidOf<I>()) return self;
    using Base = typename InterfaceTraits<I>::Base;
    if constexpr (std::is_same_v<Base, IDispatch>) {
      return nullptr;  // IDispatch goes to the default dual interface
    } else {
      return FindInChain<Base>(static_cast<Base*>(self), iid);
    }
  }
}

template <class T>
struct InterfaceOf {
  using type = T;
};
template <class T>
  requires requires { typename T::Interface; }
struct InterfaceOf<T> {
  using type = typename T::Interface;
};

template <class T>
constexpr bool kIsDual = std::is_base_of_v<IDispatch, typename InterfaceOf<T>::type>;

// A COM class implementing the listed interfaces (Dual<I> for dual interfaces, plain interface
// types otherwise; the first dual one is the default). Derived supplies kClsid and kName.
template <class Derived, class... Bases>
class ComClass : public ObjectRoot, public Bases..., public IProvideClassInfo2 {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return ControllingUnknown()->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ControllingUnknown()->AddRef(); }
  ULONG Release() override { return ControllingUnknown()->Release(); }

  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = TypeInfoFor(CoClass());
    (*info)->AddRef();
    return S_OK;
  }
  // The default source is the first event interface of a class that raises events
  // (ConnectionPoints::DefaultSourceIid).
  HRESULT GetGUID(ULONG kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID_NULL;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_FAIL;
    if constexpr (requires(const Derived& d) { d.DefaultSourceIid(); }) {
      if (const IID* source = static_cast<const Derived*>(this)->DefaultSourceIid()) {
        *guid = *source;
        return S_OK;
      }
    }
    return E_FAIL;
  }

  static const CoClassDesc& CoClass() {
    static const CoClassDesc desc = [] {
      CoClassDesc d{Derived::kName, Derived::kClsid, {}};
      (AddDual<Bases>(d), ...);
      return d;
    }();
    return desc;
  }

 protected:
  void* FindInterface(REFIID iid) override {
    void* found = nullptr;
    ((found = found ? found : FindInChain<typename InterfaceOf<Bases>::type>(static_cast<Bases*>(this), iid)), ...);
    if (found) return found;
    if (iid == IID_IDispatch) return DefaultDispatch();
    if (iid == IidOf<IProvideClassInfo>() || iid == IidOf<IProvideClassInfo2>())
      return static_cast<IProvideClassInfo2*>(this);
    return nullptr;
  }

 private:
  template <class B>
  static void AddDual(CoClassDesc& d) {
    // Each dual interface with every interface it derives from (below IDispatch), once each:
    // a late-binding caller that walks the class's interfaces finds all that it answers.
    if constexpr (kIsDual<B>) {
      for (const InterfaceDesc* t = &InterfaceTraits<typename InterfaceOf<B>::type>::Table(); t; t = t->base) {
        if (t->iid == IID_IDispatch || t->iid == IID_IUnknown) break;
        bool listed = false;
        for (const InterfaceDesc* have : d.interfaces) listed = listed || have->iid == t->iid;
        if (!listed) d.interfaces.push_back(t);
      }
    }
  }
  IDispatch* DefaultDispatch() {
    IDispatch* found = nullptr;
    ((found = found ? found : AsDispatch<Bases>()), ...);
    return found;
  }
  template <class B>
  IDispatch* AsDispatch() {
    if constexpr (kIsDual<B>) return static_cast<IDispatch*>(static_cast<typename InterfaceOf<B>::type*>(static_cast<B*>(this)));
    else return nullptr;
  }
};

// Creates an object of class T (optionally aggregated by outer) and asks it for iid.
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* object = new (std::nothrow) T();
  if (!object) return E_OUTOFMEMORY;
  ObjectRoot* root = object;
  root->SetOuter(outer);
  IUnknown* inner = root->InnerUnknown();
  inner->AddRef();
  HRESULT hr = root->FinalConstruct();
  if (SUCCEEDED(hr)) hr = inner->QueryInterface(iid, ppv);
  inner->Release();
  return hr;
}

// Creates an unaggregated object in-process and hands back the C++ object with one reference;
// empty when it cannot be created.
template <class T>
ComPtr<T> MakeObject() {
  T* object = new (std::nothrow) T();
  if (!object) return {};
  ObjectRoot* root = object;
  root->InnerUnknown()->AddRef();
  if (FAILED(root->FinalConstruct())) {
    root->InnerUnknown()->Release();
    return {};
  }
  return ComPtr<T>::Attach(object);
}

}  // namespace qxcom
