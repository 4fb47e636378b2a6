/*
 * Typed access to the values of one registry key, named by a root handle and a path. No handle
 * lives between calls: a method that needs the registry opens or creates the key again through a
 * local Key. Readers fall back to the caller's default when the key cannot be opened or the value
 * is missing, and throw OrbRegistryError when a value is there but cannot be read as asked.
 * Writers give up silently if the key cannot be created, yet throw if the write itself fails; the
 * existence and delete methods answer with a bool.
 */
#include "orb/orb_registry.h"

#include <cstring>
#include <utility>

#include "qxbytes/bytes.h"

namespace {

using qxreg::Key;

[[noreturn]] void Raise(std::string_view what, std::string_view name, LSTATUS status) {
  throw OrbRegistryError(std::string(what) + " \"" + std::string(name) + "\" failed (error " +
                             std::to_string(status) + ")",
                         status);
}

// A value that is there but cannot be read as asked is an error; a missing one is not.
bool Check(LSTATUS status, std::string_view name) {
  if (status == ERROR_SUCCESS) return true;
  // The readers ask HasValue first, so this status can still arise when the value vanishes between
  // that test and the read.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  Raise("Reading registry value", name, status);
}

// A subkey name with at least one component (the registry skips empty ones, so "" and "\\"
// would name the key itself).
bool NamesSubKey(std::string_view subKey) {
  return subKey.find_first_not_of('\\') != std::string_view::npos;
}

}  // namespace

OrbRegistry::OrbRegistry(HKEY root, std::string keyPath) : root_(root), path_(std::move(keyPath)) {}

std::string OrbRegistry::ReadString(std::string_view name, std::string_view def) const {
  Key key;
  std::string value(def);
  if (Key::Open(root_, path_, &key) != ERROR_SUCCESS || !key.HasValue(name)) return value;
  std::string read;
  // Read into a separate string, so that the default survives when the value turns out to be
  // missing.
  if (Check(key.GetString(name, &read), name)) value = std::move(read);
  return value;
}

int32_t OrbRegistry::ReadInteger(std::string_view name, int32_t def) const {
  Key key;
  if (Key::Open(root_, path_, &key) != ERROR_SUCCESS || !key.HasValue(name)) return def;
  uint32_t read = 0;
  // The cast brings the sign back: WriteInteger stores -1 as 0xFFFFFFFF, which reads as -1 again.
  return Check(key.GetDword(name, &read), name) ? static_cast<int32_t>(read) : def;
}

// Kept as an integer, so any stored number other than 0, not just 1, counts as true.
bool OrbRegistry::ReadBool(std::string_view name, bool def) const {
  return ReadInteger(name, def ? 1 : 0) != 0;
}

namespace {
// A double kept as 8 bytes of binary data, little-endian, so that stored settings read the same on
// every machine.
constexpr qxbytes::Field<double> kFloatValue{0};
}  // namespace

double OrbRegistry::ReadFloat(std::string_view name, double def) const {
  Key key;
  if (Key::Open(root_, path_, &key) != ERROR_SUCCESS || !key.HasValue(name)) return def;
  std::vector<uint8_t> data;
  if (!Check(key.GetBinary(name, &data), name)) return def;
  // Binary data can have any length, so the size must be checked before the 8 bytes are decoded.
  if (data.size() != kFloatValue.size) Raise("Reading registry value", name, ERROR_INVALID_PARAMETER);
  return qxbytes::LeReader(data.data(), data.size()).Get(kFloatValue);
}

void OrbRegistry::ReadNames(std::vector<std::string>& names) const {
  names.clear();
  Key key;
  if (Key::Open(root_, path_, &key) == ERROR_SUCCESS) names = key.ValueNames();
}

void OrbRegistry::ReadSubKeys(std::vector<std::string>& names) {
  names.clear();
  Key key;
  // Goes through Key::Create like the writers, not Key::Open like ReadNames, so listing can create
  // the key.
  if (Key::Create(root_, path_, &key) == ERROR_SUCCESS) names = key.SubKeys();
}

namespace {

// Common path of the writers: write receives the open key and returns the status that decides
// whether to throw.
template <typename Write>
void WriteValue(HKEY root, const std::string& path, std::string_view name, Write write) {
  Key key;
  if (Key::Create(root, path, &key) != ERROR_SUCCESS) return;  // no right to create: lost
  if (LSTATUS status = write(key); status != ERROR_SUCCESS)
    Raise("Writing registry value", name, status);
}

}  // namespace

void OrbRegistry::WriteString(std::string_view name, std::string_view value) {
  WriteValue(root_, path_, name, [&](Key& key) { return key.SetString(name, value); });
}

void OrbRegistry::WriteInteger(std::string_view name, int32_t value) {
  WriteValue(root_, path_, name,
             [&](Key& key) { return key.SetDword(name, static_cast<uint32_t>(value)); });
}

void OrbRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

void OrbRegistry::WriteFloat(std::string_view name, double value) {
  std::vector<uint8_t> data(kFloatValue.size);
  qxbytes::LeWriter(data.data(), data.size()).Put(kFloatValue, value);
  WriteValue(root_, path_, name, [&](Key& key) { return key.SetBinary(name, data); });
}

bool OrbRegistry::ValueExists(std::string_view name) const {
  Key key;
  return Key::Open(root_, path_, &key) == ERROR_SUCCESS && key.HasValue(name);
}

// The subkey is looked up relative to this key's handle, not to the root.
bool OrbRegistry::KeyExists(std::string_view subKey) const {
  if (!NamesSubKey(subKey)) return false;
  Key key, sub;
  return Key::Open(root_, path_, &key) == ERROR_SUCCESS &&
         Key::Open(key.Handle(), subKey, &sub) == ERROR_SUCCESS;
}

bool OrbRegistry::DeleteValue(std::string_view name) {
  Key key;
  return Key::Open(root_, path_, &key) == ERROR_SUCCESS && key.DeleteValue(name) == ERROR_SUCCESS;
}

bool OrbRegistry::DeleteKey(std::string_view subKey) {
  // A name without a component would empty this key itself.
  if (!NamesSubKey(subKey)) return false;
  Key key;
  if (Key::Open(root_, path_, &key) != ERROR_SUCCESS) return false;
  // RegDeleteTree needs a terminated string, which a string_view does not promise.
  const std::string sub(subKey);
  // Takes everything below the subkey with it.
  return RegDeleteTree(key.Handle(), sub.c_str()) == ERROR_SUCCESS;
}
