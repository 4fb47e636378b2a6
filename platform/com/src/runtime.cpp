// Class creation by identifier through the registry, class identifiers as text, task memory
// and the thread locale.
#include "qxcom/runtime.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "qxreg/registry.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();
using RegisterFn = HRESULT (*)();

// Turns a class identifier into an object: the registry gives the path of the library behind the
// class, the library is loaded and kept in a shared table, and its class factory makes the object.
// CoCreateInstance goes through CoGetClassObject, which relies on ReadClassesString and
// LoadLibraryAt. CoFreeUnusedLibraries later drops idle libraries from the same table. The text
// conversions read the same registry branch, and the locale is kept per thread.
struct LoadedLibrary {
  void* handle = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  CanUnloadFn canUnload = nullptr;
};

// Allocated and not destroyed, so code that runs while the process exits can still take the lock.
std::mutex& LibrariesLock() {
  static auto* m = new std::mutex();
  return *m;
}
// Keyed by the path text. Hold LibrariesLock while using the table.
std::map<std::string, LoadedLibrary>& Libraries() {
  static auto* libraries = new std::map<std::string, LoadedLibrary>();
  return *libraries;
}

thread_local LCID threadLocale = LOCALE_USER_DEFAULT;

// Reads the default (or named) string value of HKEY_CLASSES_ROOT\path.
bool ReadClassesString(const std::string& path, const char* value, std::string* out) {
  qxreg::Key key;
  if (qxreg::Key::Open(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return false;
  return key.GetString(value ? value : "", out) == ERROR_SUCCESS;
}

HRESULT LoadLibraryAt(const std::string& path, LoadedLibrary** out) {
  std::lock_guard<std::mutex> guard(LibrariesLock());
  auto it = Libraries().find(path);
  if (it == Libraries().end()) {
    // RTLD_NOW makes unresolved symbols fail here and not in a later call. RTLD_LOCAL keeps
    // symbols private, since servers export the same entry names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "qxcom: cannot load %s: %s\n", path.c_str(), dlerror());
      return CO_E_DLLNOTFOUND;
    }
    LoadedLibrary lib;
    lib.handle = handle;
    lib.getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    // May be null; CoFreeUnusedLibraries then leaves the library loaded.
    lib.canUnload = reinterpret_cast<CanUnloadFn>(dlsym(handle, "DllCanUnloadNow"));
    // A library without this entry is closed and not entered in the table, so the next request
    // tries again.
    if (!lib.getClassObject) {
      dlclose(handle);
      return CO_E_ERRORINDLL;
    }
    it = Libraries().emplace(path, lib).first;
  }
  *out = &it->second;
  return S_OK;
}

std::string ClsidKey(REFCLSID clsid) { return "CLSID\\" + qxcom::GuidToString(clsid); }

HRESULT CallRegistration(const std::string& path, const char* entry) {
  // A registration writes hundreds of values: the hives go to disk once, at its end.
  qxreg::DeferredSync deferred;
  // Separate from the table's handle. dlopen counts references, so the dlclose below does not
  // unload a library that LoadLibraryAt holds.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "qxcom: cannot load %s: %s\n", path.c_str(), dlerror());
    return CO_E_DLLNOTFOUND;
  }
  auto fn = reinterpret_cast<RegisterFn>(dlsym(handle, entry));
  // A missing entry becomes an error code and not an early return, so the handle is still closed.
  HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
  dlclose(handle);
  return hr;
}

}  // namespace

// malloc(0) may return null, which would look like a lack of memory.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, uint32_t) { return S_OK; }
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void*, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Without the in-process bit the class counts as not registered; other context bits are ignored.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string path;
  if (!ReadClassesString(ClsidKey(clsid) + "\\InprocServer32", nullptr, &path) || path.empty())
    return REGDB_E_CLASSNOTREG;
  LoadedLibrary* lib = nullptr;
  HRESULT hr = LoadLibraryAt(path, &lib);
  if (FAILED(hr)) return hr;
  return lib->getClassObject(clsid, iid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, ppv);
  // The factory served for one object, so its reference goes whether or not CreateInstance
  // succeeded.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::mutex> guard(LibrariesLock());
  for (auto it = Libraries().begin(); it != Libraries().end();) {
    // S_OK means the library may be unloaded. The entry is erased with the handle, so a later
    // request loads the library afresh.
    if (it->second.canUnload && it->second.canUnload() == S_OK) {
      dlclose(it->second.handle);
      it = Libraries().erase(it);
    } else {
      ++it;
    }
  }
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
  std::string text = qxcom::GuidToString(guid);
  // The count includes the terminator: a text of 38 characters needs capacity 39 and returns 39.
  // Zero means nothing was written.
  if (!buffer || capacity < static_cast<int>(text.size()) + 1) return 0;
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = GUID_NULL;
    return S_OK;
  }
  std::string utf8 = qxcom::Utf16ToUtf8(text);
  if (utf8.empty() || utf8.front() != '{' || !qxcom::GuidFromString(utf8, iid)) return E_INVALIDARG;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  std::string utf8 = qxcom::Utf16ToUtf8(text);
  // An opening brace selects the identifier form. Other text, such as Foo.Bar, is looked up as a
  // ProgID.
  if (!utf8.empty() && utf8.front() == '{')
    return qxcom::GuidFromString(utf8, clsid) ? S_OK : CO_E_CLASSSTRING;
  return CLSIDFromProgID(text, clsid);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::string name = qxcom::Utf16ToUtf8(progId);
  std::string text;
  // For Foo.Bar this reads Foo.Bar\CLSID. A missing key and a malformed identifier give the same
  // error.
  if (name.empty() || !ReadClassesString(name + "\\CLSID", nullptr, &text)) return CO_E_CLASSSTRING;
  return qxcom::GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  std::string text;
  if (!ReadClassesString(ClsidKey(clsid) + "\\ProgID", nullptr, &text)) return REGDB_E_CLASSNOTREG;
  std::u16string wide = qxcom::Utf8ToUtf16(text);
  // The caller owns this block and frees it with CoTaskMemFree. The extra unit holds the
  // terminator.
  auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  *progId = out;
  return S_OK;
}

LCID GetThreadLocale() { return threadLocale; }
int SetThreadLocale(LCID lcid) {
  threadLocale = lcid;
  return 1;
}

namespace qxcom {

HRESULT RegisterLibrary(const std::string& path) { return CallRegistration(path, "DllRegisterServer"); }
HRESULT UnregisterLibrary(const std::string& path) { return CallRegistration(path, "DllUnregisterServer"); }

std::vector<RegisteredClass> RegisteredClasses() {
  std::vector<RegisteredClass> out;
  qxreg::Key root;
  if (qxreg::Key::Open(HKEY_CLASSES_ROOT, "CLSID", &root) != ERROR_SUCCESS) return out;
  for (const std::string& name : root.SubKeys()) {
    RegisteredClass c{};
    if (!GuidFromString(name, &c.clsid)) continue;
    // These results are not checked: a class without a name, ProgID or path is still listed.
    ReadClassesString("CLSID\\" + name, nullptr, &c.name);
    ReadClassesString("CLSID\\" + name + "\\ProgID", nullptr, &c.progId);
    ReadClassesString("CLSID\\" + name + "\\InprocServer32", nullptr, &c.path);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qxcom
