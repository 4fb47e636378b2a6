#pragma once
// Class creation by identifier, class identifiers as text, and the thread locale. The
// declarations up to the C++ helpers are valid C and have C linkage, as on the platform.
#include "qxcom/oleauto.h"

QXCOM_BEGIN_C

// Class contexts of CoCreateInstance; only the in-process server exists here.
enum CLSCTX QXCOM_ENUM_BASE(uint32_t) {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_INPROC = 0x3,
  CLSCTX_SERVER = 0x15,
  CLSCTX_ALL = 0x17,
};

// Apartments do not exist here: all objects live in the process and are called directly.
QXCOM_API HRESULT CoInitialize(void* reserved);
QXCOM_API HRESULT CoInitializeEx(void* reserved, uint32_t flags);
QXCOM_API void CoUninitialize(void);

// Looks up HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads that library (it stays
// loaded) and asks its DllGetClassObject. REGDB_E_CLASSNOTREG when the class has no entry,
// CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it exports no
// DllGetClassObject.
QXCOM_API HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* serverInfo, REFIID iid,
                                   void** ppv);
QXCOM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                                   void** ppv);
// Unloads every loaded library whose DllCanUnloadNow answers S_OK.
QXCOM_API void CoFreeUnusedLibraries(void);

QXCOM_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
// Accepts "{...}" text or a registered ProgID, as on Windows.
QXCOM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
QXCOM_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);
QXCOM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The ProgID in task memory the caller frees with CoTaskMemFree.
QXCOM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

QXCOM_API LCID GetThreadLocale(void);
QXCOM_API int SetThreadLocale(LCID lcid);

QXCOM_END_C

#ifdef __cplusplus
#include <string>
#include <vector>

#include "qxcom/comptr.h"

namespace qxcom {

template <class I>
HRESULT CreateInstance(REFCLSID clsid, ComPtr<I>* out, IUnknown* outer = nullptr) {
  return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IidOf<I>(), out->put_void());
}

// Loads the library at path and calls its DllRegisterServer or DllUnregisterServer.
QXCOM_API HRESULT RegisterLibrary(const std::string& path);
QXCOM_API HRESULT UnregisterLibrary(const std::string& path);

struct RegisteredClass {
  CLSID clsid;
  std::string name;    // the class key's default value
  std::string progId;
  std::string path;    // InprocServer32
};
QXCOM_API std::vector<RegisteredClass> RegisteredClasses();

}  // namespace qxcom
#endif  // __cplusplus
