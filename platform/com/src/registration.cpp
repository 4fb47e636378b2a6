// Self-registration keys of an in-process server.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "qxcom/server.h"
#include "qxreg/registry.h"

namespace qxcom {
namespace {

// Writes and removes the HKEY_CLASSES_ROOT entries that let COM find the classes and type library
// of a server. RegisterServer and UnregisterServer build their key paths from the same ServerInfo,
// so the info must match between the two calls for the keys to be found again. Both carry one
// HRESULT through their steps, and the first failure skips the rest, leaving earlier changes in
// place. Registry statuses become HRESULTs of facility 7: status 2 gives 0x80070002.
HRESULT FromStatus(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : MAKE_HRESULT(1, 7, static_cast<uint32_t>(status) & 0xFFFF);
}

// Creates HKEY_CLASSES_ROOT\path and sets its default value (when given) and one named value.
HRESULT WriteKey(const std::string& path, const std::string* defaultValue,
                 const char* valueName = nullptr, const std::string* value = nullptr) {
  qxreg::Key key;
  // With neither value given the key is still created, which is how the bare Programmable marker
  // is made.
  LSTATUS status = qxreg::Key::Create(HKEY_CLASSES_ROOT, path, &key);
  if (status == ERROR_SUCCESS && defaultValue) status = key.SetString("", *defaultValue);
  if (status == ERROR_SUCCESS && valueName && value) status = key.SetString(valueName, *value);
  return FromStatus(status);
}

// Deletes a key tree; a key that is not there counts as deleted.
HRESULT DeleteKey(const std::string& path) {
  LSTATUS status = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

std::string VersionText(const ServerInfo& info) {
  return std::to_string(info.majorVersion) + "." + std::to_string(info.minorVersion);
}

}  // namespace

// Finds the loaded module that contains the address and resolves its path, falling back to the
// loader's own name for it when realpath fails. An address in no module gives an empty string,
// which RegisterServer refuses.
std::string ModulePath(const void* address) {
  Dl_info dl{};
  if (!dladdr(address, &dl) || !dl.dli_fname) return {};
  char resolved[PATH_MAX];
  if (realpath(dl.dli_fname, resolved)) return resolved;
  return dl.dli_fname;
}

HRESULT RegisterServer(const ServerInfo& info, const std::string& libraryPath) {
  if (libraryPath.empty()) return SELFREG_E_CLASS;
  const std::string appid = GuidToString(info.appid);
  const std::string libid = GuidToString(info.libid);
  const std::string appName = info.name;
  HRESULT hr = WriteKey("AppID\\" + appid, &appName);
  if (SUCCEEDED(hr)) hr = WriteKey("AppID\\" + appName + ".DLL", nullptr, "AppID", &appid);

  for (const ClassEntry& e : info.classes) {
    // Also catches a failure of the AppID writes above, before any class is touched.
    if (FAILED(hr)) break;
    const std::string clsid = GuidToString(*e.clsid);
    const std::string friendly = std::string(e.name) + " Object";
    const std::string progId = e.progId;
    const std::string viProgId = e.viProgId;
    const std::string classKey = "CLSID\\" + clsid;
    const std::string threading = info.threadingModel;
    if (SUCCEEDED(hr)) hr = WriteKey(progId, &friendly);
    if (SUCCEEDED(hr)) hr = WriteKey(progId + "\\CLSID", &clsid);
    if (SUCCEEDED(hr)) hr = WriteKey(viProgId, &friendly);
    if (SUCCEEDED(hr)) hr = WriteKey(viProgId + "\\CLSID", &clsid);
    // CurVer leads from the version-independent name to the versioned ProgID.
    if (SUCCEEDED(hr)) hr = WriteKey(viProgId + "\\CurVer", &progId);
    // The class key is created afresh.
    if (SUCCEEDED(hr)) hr = DeleteKey(classKey);
    // Must follow the delete and precede the subkeys: values left by an earlier registration are
    // gone by now, and anything written under the class key before the delete would be lost.
    if (SUCCEEDED(hr)) hr = WriteKey(classKey, &friendly, "AppID", &appid);
    if (SUCCEEDED(hr)) hr = WriteKey(classKey + "\\ProgID", &progId);
    if (SUCCEEDED(hr)) hr = WriteKey(classKey + "\\VersionIndependentProgID", &viProgId);
    if (SUCCEEDED(hr)) hr = WriteKey(classKey + "\\Programmable", nullptr);
    if (SUCCEEDED(hr)) hr = WriteKey(classKey + "\\InprocServer32", &libraryPath, "ThreadingModel", &threading);
    if (SUCCEEDED(hr)) hr = WriteKey(classKey + "\\TypeLib", &libid);
  }

  // The type library: our interface tables live in the library itself.
  const std::string help = info.typeLibHelp;
  // Both version numbers are written in decimal, so major 1 and minor 0 give a key ending in
  // "\1.0".
  const std::string typeLibKey = "TypeLib\\" + libid + "\\" + VersionText(info);
  const std::string flags = "0";
  if (SUCCEEDED(hr)) hr = WriteKey(typeLibKey, &help);
  if (SUCCEEDED(hr)) hr = WriteKey(typeLibKey + "\\FLAGS", &flags);
  if (SUCCEEDED(hr)) hr = WriteKey(typeLibKey + "\\" + std::to_string(info.typeLibLocale) + "\\linux64", &libraryPath);
  return hr;
}

// Since DeleteKey accepts a missing key, this can run after a partial registration or a second
// time and still succeed.
HRESULT UnregisterServer(const ServerInfo& info) {
  HRESULT hr = S_OK;
  for (const ClassEntry& e : info.classes) {
    if (SUCCEEDED(hr)) hr = DeleteKey(e.progId);
    if (SUCCEEDED(hr)) hr = DeleteKey(e.viProgId);
    if (SUCCEEDED(hr)) hr = DeleteKey("CLSID\\" + GuidToString(*e.clsid));
  }
  const std::string libid = GuidToString(info.libid);
  if (SUCCEEDED(hr)) hr = DeleteKey("TypeLib\\" + libid + "\\" + VersionText(info));
  // The library's key goes when no other version is left in it.
  if (SUCCEEDED(hr)) {
    qxreg::Key key;
    // A library key that cannot be opened is skipped without changing the result.
    if (qxreg::Key::Open(HKEY_CLASSES_ROOT, "TypeLib\\" + libid, &key) == ERROR_SUCCESS &&
        key.SubKeys().empty() && key.ValueNames().empty()) {
      // Lets go of the opened key before its tree is deleted.
      key = qxreg::Key();
      hr = DeleteKey("TypeLib\\" + libid);
    }
  }
  // The application entries last; the AppID key itself stays.
  if (SUCCEEDED(hr)) hr = DeleteKey("AppID\\" + GuidToString(info.appid));
  if (SUCCEEDED(hr)) hr = DeleteKey("AppID\\" + std::string(info.name) + ".DLL");
  return hr;
}

}  // namespace qxcom
