#pragma once
// The registry of the Windows platform, kept as one text file per hive.
//
// Three hives: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE. Each lives in
// "<dir>/HKCR.reg", "HKCU.reg", "HKLM.reg", where <dir> is $CLIPWAVE_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/clipwave/registry, else ~/.config/clipwave/registry. Key and value names
// compare case-insensitively (ASCII), keep the case they were created with, and use '\'
// between key components. Text is UTF-8.
//
// Every call that changes a hive takes the hive's file lock, re-reads the file when another
// process changed it, applies the change and writes the whole hive to a temporary file that
// is renamed over the old one; reads re-read a changed file under a shared lock. A hive file
// that cannot be parsed is renamed aside ("<name>.corrupt-<seconds>"), reported on stderr and
// through ERROR_BADDB from the call that found it, and the hive starts empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using LSTATUS = int32_t;
using DWORD = uint32_t;

struct QxRegKey;
using HKEY = QxRegKey*;

// Predefined root handles; never closed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_CANTREAD = 1012;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_KEY_HAS_CHILDREN = 1020;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;         // UTF-8 text; the stored bytes end with one NUL
constexpr DWORD REG_EXPAND_SZ = 2;  // as REG_SZ
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;      // 4 bytes little-endian
constexpr DWORD REG_MULTI_SZ = 7;   // NUL-terminated strings followed by one more NUL
constexpr DWORD REG_QWORD = 11;     // 8 bytes little-endian

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Win32-shaped calls. A null or empty subkey names the key itself. A null or empty value
// name is the key's default value.
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, HKEY* result, DWORD* disposition = nullptr);
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD type, const void* data, DWORD size);
// size in: capacity of data (data may be null to ask the size); out: bytes of the value.
// ERROR_MORE_DATA when data is too small (size then holds the size needed).
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, void* data, DWORD* size);
LSTATUS RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key without subkeys (ERROR_KEY_HAS_CHILDREN otherwise).
LSTATUS RegDeleteKey(HKEY key, const char* subKey);
// Deletes a key with everything below it; a null subkey deletes the key's contents only.
LSTATUS RegDeleteTree(HKEY key, const char* subKey);
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, std::string* name);
LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type,
                     std::vector<uint8_t>* data);

namespace qxreg {

// The folder of the hive files, as described above.
std::string HiveDirectory();

// While one lives (in any thread of the process), the hives written are not forced to disk at
// every change; when the last one ends, each hive written meanwhile is forced to disk once. The
// files are replaced whole as always, so readers see one state or the next. For long runs of
// writes such as a library's registration.
class DeferredSync {
 public:
  DeferredSync();
  ~DeferredSync();
  DeferredSync(const DeferredSync&) = delete;
  DeferredSync& operator=(const DeferredSync&) = delete;
};

// A typed C++ view of one key, closed on destruction.
class Key {
 public:
  Key() = default;
  ~Key();
  Key(Key&& other) noexcept;
  Key& operator=(Key&& other) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  static LSTATUS Create(HKEY root, std::string_view path, Key* out);
  static LSTATUS Open(HKEY root, std::string_view path, Key* out);

  bool IsOpen() const { return handle_ != nullptr; }
  HKEY Handle() const { return handle_; }

  LSTATUS SetString(std::string_view name, std::string_view value, DWORD type = REG_SZ);
  LSTATUS SetDword(std::string_view name, uint32_t value);
  LSTATUS SetQword(std::string_view name, uint64_t value);
  LSTATUS SetBinary(std::string_view name, const std::vector<uint8_t>& value);
  LSTATUS SetMultiString(std::string_view name, const std::vector<std::string>& value);

  // Each returns ERROR_FILE_NOT_FOUND when the value is missing and ERROR_INVALID_PARAMETER
  // when it has another type (REG_SZ and REG_EXPAND_SZ both read as strings).
  LSTATUS GetString(std::string_view name, std::string* value) const;
  LSTATUS GetDword(std::string_view name, uint32_t* value) const;
  LSTATUS GetQword(std::string_view name, uint64_t* value) const;
  LSTATUS GetBinary(std::string_view name, std::vector<uint8_t>* value) const;
  LSTATUS GetMultiString(std::string_view name, std::vector<std::string>* value) const;

  bool HasValue(std::string_view name) const;
  LSTATUS DeleteValue(std::string_view name);
  std::vector<std::string> SubKeys() const;
  std::vector<std::string> ValueNames() const;

 private:
  // Create's and Open's common part: the handle OpenKey finds (or creates) goes into *out.
  static LSTATUS Acquire(HKEY root, std::string_view path, bool create, Key* out);

  HKEY handle_ = nullptr;
};

}  // namespace qxreg
