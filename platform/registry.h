// The registry, read only, from a Wine prefix: HKEY_LOCAL_MACHINE is the
// prefix's system.reg. Windows path values map to Linux paths through the
// prefix's dosdevices drive links.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $WINEPREFIX, else ~/.wine.
std::filesystem::path WinePrefix();

class RegistryKey {
 public:
  // Opens a key under HKEY_LOCAL_MACHINE of the prefix; nullopt when the
  // prefix, its system.reg or the key is missing. Key names ignore case.
  static std::optional<RegistryKey> OpenLocalMachine(std::u16string_view keyPath,
                                                     const std::filesystem::path& prefix = WinePrefix());

  // A string value (REG_SZ or REG_EXPAND_SZ, unescaped); nullopt when missing.
  // An empty name reads the key's default value.
  std::optional<std::u16string> ReadString(std::u16string_view name) const;

  const std::filesystem::path& Prefix() const { return prefix_; }

 private:
  std::filesystem::path prefix_;
  std::map<std::u16string, std::u16string> values_;  // lower-cased name -> value
};

// Maps a Windows path ("C:\Program Files\...") to a Linux one through
// prefix/dosdevices/<drive>:, keeping the rest as written (backslashes and
// case are left to the case resolver). nullopt when the drive is not mapped.
std::optional<std::u16string> MapWindowsPath(std::u16string_view windowsPath,
                                             const std::filesystem::path& prefix = WinePrefix());

}  // namespace platform
