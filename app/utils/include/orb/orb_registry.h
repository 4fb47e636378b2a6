#pragma once
// OrbRegistry: the program's way to keep settings. One object is bound to one registry root
// and one key path; every operation opens the key afresh and closes it before it returns, so
// an object holds no registry handle between calls and may live as long as its owner.
//
// Reads fall back to the caller's default when the key cannot be opened or the value is
// missing; writes create the key (with missing parents) on demand and do nothing when it
// cannot be created. A value of the wrong type, and a write that fails once the key is open,
// raise OrbRegistryError (the key is closed first).
//
// Texts are UTF-8, as the registry stores them. GUI thread only: an object must not be
// shared between threads.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qxreg/registry.h"

class OrbRegistryError : public std::runtime_error {
 public:
  OrbRegistryError(const std::string& message, LSTATUS status)
      : std::runtime_error(message), status_(status) {}
  LSTATUS status() const { return status_; }

 private:
  LSTATUS status_;
};

class OrbRegistry {
 public:
  // root: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT; keyPath relative to it,
  // components separated by '\' (a trailing '\' is allowed).
  OrbRegistry(HKEY root, std::string keyPath);

  HKEY RootKey() const { return root_; }
  const std::string& KeyPath() const { return path_; }

  // A plain or expandable string value (not expanded).
  std::string ReadString(std::string_view name, std::string_view def) const;
  // A 32-bit integer value.
  int32_t ReadInteger(std::string_view name, int32_t def) const;
  // A 32-bit integer value; anything but 0 reads as true.
  bool ReadBool(std::string_view name, bool def) const;
  // A double kept as 8 bytes of binary data.
  double ReadFloat(std::string_view name, double def) const;
  // Replaces the list with the names of the key's values; empty when the key does not open.
  void ReadNames(std::vector<std::string>& names) const;
  // Opens the key, creating it when missing, and replaces the list with its subkeys' names.
  void ReadSubKeys(std::vector<std::string>& names);

  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value);  // the integer 1 or 0
  void WriteFloat(std::string_view name, double value);

  bool ValueExists(std::string_view name) const;
  // A non-empty subkey name of this key.
  bool KeyExists(std::string_view subKey) const;
  // False when the key or the value is missing.
  bool DeleteValue(std::string_view name);
  // Deletes the subkey with everything below it. False when the key or the subkey is missing,
  // when the deletion fails, and for an empty name (which names no subkey).
  bool DeleteKey(std::string_view subKey);

 private:
  HKEY root_;
  std::string path_;
};
