/*
 * Checks registry lookups against Wine prefixes built in temporary folders, each a system.reg text
 * with a drive_c tree and a dosdevices link. OpenLocalMachine finds a key in the prefix,
 * ReadString fetches its values by name, and MapWindowsPath turns a stored drive path into one on
 * the host. WinePrefix is checked apart, by changing the environment of the process and putting it
 * back.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/utf16.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteText;

// Spelled SOFTWARE here and Software in the files below, so the lookup has to ignore case.
constexpr const char16_t* kMstsKey = u"SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0";

void MakePrefix(const fs::path& prefix, const std::string& body) {
  WriteText(prefix / "system.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n" + body);
  fs::create_directories(prefix / "drive_c" / "Games" / "MSTS");
  fs::create_directories(prefix / "dosdevices");
  // The target is relative to dosdevices, so the C drive leads to this prefix's own drive_c
  // wherever the temporary folder lies.
  fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
}

TEST(Registry, ReadsAStringValueOfTheMstsKey) {
  TempDir dir;
  MakePrefix(dir.path(),
             "[Software\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0] 1700000000\n"
             "#time=1d9a\n"
             "\"Path\"=\"C:\\\\Games\\\\MSTS\"\n"
             "\"Quoted\"=\"say \\\"hi\\\" \\x0416\\x436\"\n"
             "\"Expand\"=str(2):\"%ProgramFiles%\"\n"
             "\"Hex\"=hex(2):41,00,\\\n  42,00,00,00\n"
             "\"Number\"=dword:00000001\n"
             "@=\"default\"\n"
             "\n[Software\\\\Other] 1700000000\n\"Path\"=\"other\"\n");
  const auto key = platform::RegistryKey::OpenLocalMachine(kMstsKey, dir.path());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString(u"path"), u"C:\\Games\\MSTS");
  // The escapes have four and three hex digits: one ends at the next backslash, the other at the
  // closing quote.
  EXPECT_EQ(key->ReadString(u"Quoted"), u"say \"hi\" Жж");
  EXPECT_EQ(key->ReadString(u"Expand"), u"%ProgramFiles%");
  // The bytes are UTF-16 with the low byte first, continued on a second line; the closing zero
  // unit is dropped.
  EXPECT_EQ(key->ReadString(u"Hex"), u"AB");
  EXPECT_EQ(key->ReadString(u""), u"default");
  // The value exists but is a number, which reads the same as a missing one.
  EXPECT_FALSE(key->ReadString(u"Number"));
  EXPECT_FALSE(key->ReadString(u"Missing"));

  const auto mapped = platform::MapWindowsPath(*key->ReadString(u"Path"), dir.path());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(platform::ToUtf8(*mapped), (fs::canonical(dir.path()) / "drive_c").string() + "\\Games\\MSTS");
  // The prefix links no D drive, and the share in the next check has no drive letter at all.
  EXPECT_FALSE(platform::MapWindowsPath(u"D:\\x", dir.path()));
  EXPECT_FALSE(platform::MapWindowsPath(u"\\\\server\\share", dir.path()));
}

TEST(Registry, A64BitPrefixKeepsTheKeyUnderWow6432Node) {
  TempDir dir;
  MakePrefix(dir.path(),
             "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0] 1\n"
             "\"Path\"=\"C:\\\\Games\\\\MSTS\"\n");
  // The caller asks for the plain key and need not know where the prefix keeps it.
  const auto key = platform::RegistryKey::OpenLocalMachine(kMstsKey, dir.path());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString(u"Path"), u"C:\\Games\\MSTS");
}

TEST(Registry, MissingPrefixFileOrKeyIsKeyMissing) {
  TempDir dir;
  EXPECT_FALSE(platform::RegistryKey::OpenLocalMachine(kMstsKey, dir.path() / "none"));
  MakePrefix(dir.path(), "[Software\\\\Microsoft\\\\Other] 1\n\"Path\"=\"x\"\n");
  EXPECT_FALSE(platform::RegistryKey::OpenLocalMachine(kMstsKey, dir.path()));
}

TEST(Registry, PrefixComesFromTheEnvironment) {
  // The old value is copied before setenv can invalidate the pointer from getenv. After that the
  // pointer only tells whether the variable was set.
  struct Restore {
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* prefix = std::getenv("WINEPREFIX");
    std::string saved = prefix ? prefix : "";
    ~Restore() {
      ::setenv("HOME", home.c_str(), 1);
      if (prefix) ::setenv("WINEPREFIX", saved.c_str(), 1); else ::unsetenv("WINEPREFIX");
    }
  } restore;
  ::setenv("WINEPREFIX", "/some/prefix", 1);
  EXPECT_EQ(platform::WinePrefix(), fs::path("/some/prefix"));
  ::unsetenv("WINEPREFIX");
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(platform::WinePrefix(), fs::path("/home/user/.wine"));
}

}  // namespace
