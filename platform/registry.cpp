/*
 * A key is opened by loading all of system.reg as UTF-16 lines, finding the key's section and
 * copying its string values into a map under lower-cased names. Later reads use that map alone, so
 * changes made to the file afterwards are not seen. Quoted values are unescaped and hex values
 * decoded, while other kinds are skipped. Path mapping is separate: it swaps the drive letter for
 * the folder its link leads to and leaves the rest for the case resolver.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/utf16.h"

namespace platform {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset. With neither variable usable the result is
// relative to the working folder.
fs::path WinePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return fs::path(prefix);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".wine";
  return fs::path(".wine");
}

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads a Wine-escaped string from text[i] up to the closing delimiter;
// i ends behind the delimiter. False when the string is not closed.
bool ParseEscaped(const std::u16string& text, std::size_t& i, char16_t delimiter, std::u16string& out) {
  out.clear();
  while (i < text.size()) {
    char16_t c = text[i++];
    if (c == delimiter) return true;
    if (c != u'\\' || i >= text.size()) {
      out.push_back(c);
      continue;
    }
    c = text[i++];
    switch (c) {
      case u'a': out.push_back(u'\a'); break;
      case u'b': out.push_back(u'\b'); break;
      case u'e': out.push_back(0x1B); break;
      case u'f': out.push_back(u'\f'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u't': out.push_back(u'\t'); break;
      case u'v': out.push_back(u'\v'); break;
      case u'x': {
        unsigned value = 0;
        int digits = 0;
        // At most four hex digits are taken, so \x00412 gives 'A' followed by a plain '2'. With
        // none, the x itself is kept.
        while (digits < 4 && i < text.size() && HexValue(text[i]) >= 0) {
          value = value * 16 + static_cast<unsigned>(HexValue(text[i++]));
          ++digits;
        }
        out.push_back(digits ? static_cast<char16_t>(value) : u'x');
        break;
      }
      default:
        if (c >= u'0' && c <= u'7') {
          unsigned value = static_cast<unsigned>(c - u'0');
          // Octal escapes take up to three digits: \101 is 1*64 + 0*8 + 1 = 65, 'A'.
          for (int digits = 1; digits < 3 && i < text.size() && text[i] >= u'0' && text[i] <= u'7'; ++digits)
            value = value * 8 + static_cast<unsigned>(text[i++] - u'0');
          out.push_back(static_cast<char16_t>(value));
        } else {
          out.push_back(c);
        }
    }
  }
  return false;
}

// hex(1)/hex(2) data: UTF-16LE bytes, possibly continued over lines ending in '\'.
std::u16string DecodeHexString(const std::u16string& data) {
  std::vector<unsigned> bytes;
  int high = -1;
  for (char16_t c : data) {
    const int v = HexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<unsigned>(high * 16 + v));
      high = -1;
    }
  }
  std::u16string out;
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[k] | (bytes[k + 1] << 8));
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

std::vector<std::u16string> ReadLines(const fs::path& file, bool& opened) {
  std::ifstream in(file, std::ios::binary);
  opened = static_cast<bool>(in);
  std::vector<std::u16string> lines;
  if (!opened) return lines;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::u16string text = FromUtf8(buffer.str());
  std::u16string line;
  for (char16_t c : text) {
    if (c == u'\n') {
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(std::move(line));
      // clear() puts the moved-from string back into a known empty state before it is filled
      // again.
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  // A last line without a newline is kept too.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::OpenLocalMachine(std::u16string_view keyPath, const fs::path& prefix) {
  bool opened = false;
  const std::vector<std::u16string> lines = ReadLines(prefix / "system.reg", opened);
  if (!opened) return std::nullopt;

  // A 32-bit program's HKLM\Software is redirected on a 64-bit prefix.
  std::vector<std::u16string> wanted{std::u16string(keyPath)};
  // The key is looked up as asked first and under Wow6432Node only if that fails; values of the
  // two are not merged.
  const std::u16string software = u"software\\";
  if (keyPath.size() > software.size() && EqualsNoCase(keyPath.substr(0, software.size()), software))
    wanted.push_back(u"Software\\Wow6432Node\\" + std::u16string(keyPath.substr(software.size())));

  for (const std::u16string& target : wanted) {
    bool found = false;
    RegistryKey key;
    key.prefix_ = prefix;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::u16string& line = lines[n];
      if (!line.empty() && line[0] == u'[') {
        // The next header ends the wanted section, so only the first section of that name is read.
        if (found) break;
        std::size_t i = 1;
        std::u16string name;
        // Parsing stops at the closing bracket, so anything behind it on the header line is
        // ignored.
        if (!ParseEscaped(line, i, u']', name)) continue;
        found = EqualsNoCase(name, target);
        continue;
      }
      if (!found || line.empty()) continue;
      std::size_t i = 0;
      std::u16string valueName;
      // The default value is stored under the empty name, which is how ReadString(u"") finds it.
      if (line[0] == u'@') {
        i = 1;
      } else if (line[0] == u'"') {
        i = 1;
        if (!ParseEscaped(line, i, u'"', valueName)) continue;
      } else {
        continue;
      }
      if (i >= line.size() || line[i] != u'=') continue;
      ++i;
      std::u16string rest = line.substr(i);
      std::u16string value;
      // Both prefixes are seven units long; removing them leaves the quoted string for the branch
      // below.
      if (rest.rfind(u"str(2):", 0) == 0 || rest.rfind(u"str(1):", 0) == 0) rest = rest.substr(7);
      if (!rest.empty() && rest[0] == u'"') {
        std::size_t k = 1;
        if (!ParseEscaped(rest, k, u'"', value)) continue;
      } else if (rest.rfind(u"hex(1):", 0) == 0 || rest.rfind(u"hex(2):", 0) == 0) {
        std::u16string data = rest.substr(7);
        // Each trailing backslash joins the following line and advances n, so the outer loop does
        // not read the continuation as a value of its own.
        while (!data.empty() && data.back() == u'\\' && n + 1 < lines.size()) {
          data.pop_back();
          data += lines[++n];
        }
        value = DecodeHexString(data);
      } else {
        continue;  // not a string value
      }
      // The name is lower-cased as in ReadString; a repeated name keeps the last value.
      key.values_[ToLowerCopy(valueName)] = value;
    }
    if (found) return key;
  }
  return std::nullopt;
}

std::optional<std::u16string> RegistryKey::ReadString(std::u16string_view name) const {
  const auto it = values_.find(ToLowerCopy(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::u16string> MapWindowsPath(std::u16string_view windowsPath, const fs::path& prefix) {
  if (windowsPath.size() < 2 || windowsPath[1] != u':') return std::nullopt;
  // The drive is looked up under its lower-case letter, so "C:" and "c:" find the same link.
  const char16_t letter = ToLower(windowsPath[0]);
  if (letter < u'a' || letter > u'z') return std::nullopt;
  const std::string device = std::string(1, static_cast<char>(letter)) + ":";
  std::error_code error;
  fs::path drive = prefix / "dosdevices" / device;
  if (!fs::exists(drive, error)) {
    // Only drive C has a fallback: the prefix's drive_c folder serves when its link is missing or
    // leads nowhere.
    if (letter != u'c' || !fs::is_directory(prefix / "drive_c", error)) return std::nullopt;
    drive = prefix / "drive_c";
  }
  // Following the link gives the real folder; if that fails, the unresolved path is used instead.
  fs::path canonical = fs::weakly_canonical(drive, error);
  if (error) canonical = drive;
  std::u16string result = FromUtf8(canonical.string());
  // Leading separators are dropped and one backslash is put back. With C: leading to /p/drive_c,
  // "C:\Games\a" becomes "/p/drive_c\Games\a", and "C:Games\a" gives the same.
  std::u16string_view rest = windowsPath.substr(2);
  while (!rest.empty() && (rest[0] == u'\\' || rest[0] == u'/')) rest.remove_prefix(1);
  if (!rest.empty()) {
    result.push_back(u'\\');
    result.append(rest);
  }
  return result;
}

}  // namespace platform
