// The program's few machine-wide values (first-run help boxes, effect preset
// slots, the author and copyright of exports), kept as text values under one
// base key. On this platform the store is a text file "registry.txt" in the
// user's configuration folder:
//   KORVAN_CONFIG_DIR when set, else $XDG_CONFIG_HOME/korvan/,
//   else $HOME/.config/korvan/.
// Every write replaces the whole file atomically, so a failed write leaves the
// previous store as it was. A damaged store reads as missing values. A value
// the user's store lacks is read from the program folder's Drivers/registry.txt
// (what the installed tree sets for every user, such as the preset files).
#pragma once

#include <string>

namespace korvan {

// The key every value lies under; a value's full key is this + "\\" + subkey.
inline constexpr const char* kRegistryBaseKey =
    "Software\\Korvan Technologies, Inc.\\Korvan Zeduzu RI";

// Size of the buffer a value is read into, its terminating zero included:
// texts longer than 259 characters count as missing.
inline constexpr size_t kRegistryValueBuffer = 260;

// 1 exactly when the stored text reads as the integer 1 (leading blanks, a
// sign and the leading digits, as a decimal number); `defaultFlag` when the
// key or value is missing or does not fit the buffer.
bool ReadRegistryFlag(const std::string& subkey, const std::string& valueName, bool defaultFlag);

// The stored text, or `defaultText` when the key or value is missing or does
// not fit the buffer.
std::string ReadRegistryString(const std::string& subkey, const std::string& valueName,
                               const std::string& defaultText);

// Stores "1" (flag set) or "0"; true when the value was set.
bool WriteRegistryFlag(const std::string& subkey, const std::string& valueName, bool flag);

// Stores `text` up to its first zero byte, as a C string would be; true when the
// value was set.
bool WriteRegistryString(const std::string& subkey, const std::string& valueName,
                         const std::string& text);

// Folder that holds the store ("" when no folder can be named), and the store
// file itself.
std::string RegistryFolder();
std::string RegistryFilePath();

// The machine-wide values the program folder ships with, in the same form:
// read where the user's store has no value of that name, never written.
std::string MachineRegistryFilePath();

}  // namespace korvan
