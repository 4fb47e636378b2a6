#pragma once
// What an in-process server library declares: its class table and its exports.
//
//   static const qxcom::ClassEntry kClasses[] = {
//     qxcom::Entry<CQXMediaData>("CQXMediaData", "Framekit.QXMediaData.1", "Framekit.QXMediaData"),
//   };
//   static const qxcom::ServerInfo kServer{"Framekit", "Framekit 1.0 Type Library", LIBID_Framekit,
//                                          LIBID_Framekit, 1, 0, 1033, kClasses};
//   QX_COM_SERVER(kServer)
#include <span>
#include <string>

#include "qxcom/object.h"
#include "qxcom/runtime.h"

namespace qxcom {

struct ClassEntry {
  const CLSID* clsid;
  const char* name;      // class name; the friendly name is name + " Object"
  const char* progId;    // e.g. "Framekit.QXMediaData.1"
  const char* viProgId;  // version-independent, e.g. "Framekit.QXMediaData"
  HRESULT (*create)(IUnknown* outer, REFIID iid, void** ppv);
};

template <class T>
constexpr ClassEntry Entry(const char* name, const char* progId, const char* viProgId) {
  return {&T::kClsid, name, progId, viProgId, &CreateComObject<T>};
}

struct ServerInfo {
  const char* name;         // application name: AppID default value and "<name>.DLL"
  const char* typeLibHelp;  // type library helpstring
  GUID libid;
  GUID appid;
  WORD majorVersion;
  WORD minorVersion;
  LCID typeLibLocale;
  std::span<const ClassEntry> classes;
  const char* threadingModel = "apartment";
};

// Writes the registration keys of the server under HKEY_CLASSES_ROOT: AppID entries, then per
// class its ProgID, version-independent ProgID and CLSID keys, then the type library key.
// Returns the failure of the first registry step that fails.
QXCOM_API HRESULT RegisterServer(const ServerInfo& info, const std::string& libraryPath);
// Removes what RegisterServer wrote: classes first, the application entries last.
QXCOM_API HRESULT UnregisterServer(const ServerInfo& info);
// Absolute path of the shared object that contains address.
QXCOM_API std::string ModulePath(const void* address);

// The class factory handed out by DllGetClassObject. The module's cache holds one reference;
// further references and LockServer count in the module's lock count.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(HRESULT (*create)(IUnknown*, REFIID, void**)) : create_(create) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    ULONG n = refs_.fetch_add(1) + 1;
    if (n == 2) ThisModule().Lock();
    return n;
  }
  ULONG Release() override {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 1) ThisModule().Unlock();
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override { return create_(outer, iid, ppv); }
  HRESULT LockServer(int32_t lock) override {
    if (lock) ThisModule().Lock();
    else ThisModule().Unlock();
    return S_OK;
  }

 private:
  HRESULT (*create_)(IUnknown*, REFIID, void**);
  std::atomic<ULONG> refs_{1};
};

QXCOM_LOCAL inline HRESULT ServerGetClassObject(const ServerInfo& info, REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ClassEntry& e : info.classes) {
    if (*e.clsid != clsid) continue;
    Module& module = ThisModule();
    std::lock_guard<std::mutex> guard(module.ClassObjectsLock());
    IClassFactory*& factory = module.ClassObjects()[clsid];
    if (!factory) factory = new (std::nothrow) ClassFactory(e.create);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

QXCOM_LOCAL inline HRESULT ServerRegister(const ServerInfo& info, const void* anchor, bool doRegister) {
  LCID saved = ::GetThreadLocale();
  ::SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
  HRESULT hr = doRegister ? RegisterServer(info, ModulePath(anchor)) : UnregisterServer(info);
  ::SetThreadLocale(saved);
  return hr;
}

}  // namespace qxcom

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the five entry points of a server library from its ServerInfo.
#define QX_COM_SERVER(INFO)                                                                 \
  QX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {             \
    return ::qxcom::ServerGetClassObject(INFO, clsid, iid, ppv);                           \
  }                                                                                         \
  QX_EXPORT HRESULT DllCanUnloadNow() { return ::qxcom::ThisModule().LockCount() == 0 ? S_OK : S_FALSE; } \
  QX_EXPORT HRESULT DllRegisterServer() {                                                   \
    return ::qxcom::ServerRegister(INFO, reinterpret_cast<const void*>(&DllRegisterServer), true); \
  }                                                                                         \
  QX_EXPORT HRESULT DllUnregisterServer() {                                                 \
    return ::qxcom::ServerRegister(INFO, reinterpret_cast<const void*>(&DllRegisterServer), false); \
  }                                                                                         \
  /* No loader calls this here; kept for callers that expect the fifth entry point. */      \
  QX_EXPORT int32_t DllMain(void*, uint32_t, void*) { return 1; }
