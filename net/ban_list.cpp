// The ban list, its text form and its file.
#include "net/ban_list.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/utf16.h"

// Keeps the banned addresses in memory and carries them to and from a text file. The BanList
// functions work on whatever list they are given and take no lock; the helpers from AddressBanned
// on lock banListMutex and then call them on the global list. That mutex is not recursive, so a
// helper must not call another while holding it. LoadBanListFile fills the list, BanAddress and
// UnbanAt change it, and StoreBanListFile writes it back or, guided by emptiedByOperator, deletes
// the file.
std::unique_ptr<BanList> banList;
std::mutex banListMutex;

namespace {

constexpr std::uint32_t kMaxOctet = 255;

// The operator removed the last address: the file goes at the session's close.
bool emptiedByOperator = false;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A decimal number at text[at]; false above 255. at moves past its digits.
bool ReadOctet(const std::vector<std::uint8_t>& text, std::size_t end, std::size_t& at, std::uint32_t& value) {
  if (at >= end || !IsDigit(text[at])) return false;
  value = 0;
  while (at < end && IsDigit(text[at])) {
    // Cannot overflow: value is at most 255 here, so the result is at most 2559 before the range
    // check rejects it.
    value = value * 10 + (text[at] - '0');
    if (value > kMaxOctet) return false;
    ++at;
  }
  return true;
}

bool ParseLine(const std::vector<std::uint8_t>& text, std::size_t start, std::size_t end, std::uint32_t& address) {
  if (std::count(text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(end),
                 '.') < 3) {
    return false;
  }
  std::size_t at = start;
  while (at < end && text[at] < 33) ++at;
  std::uint32_t octets[4] = {};
  if (!ReadOctet(text, end, at, octets[0])) return false;
  // Anything between a number and the next dot is skipped, and text after the fourth number is
  // ignored, so "10 x.0.0.1 note" gives 10.0.0.1. This also lets a trailing CR pass.
  for (int i = 1; i < 4; ++i) {
    while (at < end && text[at] != '.') ++at;
    if (at >= end) return false;
    ++at;
    if (!ReadOctet(text, end, at, octets[i])) return false;
  }
  address = octets[0] | octets[1] << 8 | octets[2] << 16 | octets[3] << 24;
  return true;
}

std::string AddressLine(std::uint32_t address) {
  std::string line;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) line += '.';
    line += std::to_string((address >> (8 * i)) & 0xFF);
  }
  line += "\r\n";
  return line;
}

}  // namespace

void BanListInit(BanList& list) {
  list.addresses.clear();
  list.addresses.reserve(kBanListGrowStep);
  list.capacity = kBanListGrowStep;
}

void BanListFree(BanList& list) {
  list.addresses.clear();
  list.addresses.shrink_to_fit();
  list.capacity = 0;
}

bool BanListContains(const BanList* list, std::uint32_t address) {
  if (list == nullptr) return false;
  return std::find(list->addresses.begin(), list->addresses.end(), address) != list->addresses.end();
}

void BanListAdd(BanList& list, std::uint32_t address) {
  // This capacity is the list's own count, separate from the vector's: the 129th address raises it
  // from 128 to 256, and after BanListFree the first raises it from 0 to 128.
  if (list.addresses.size() >= list.capacity) {
    list.capacity += kBanListGrowStep;
    list.addresses.reserve(list.capacity);
  }
  list.addresses.push_back(address);
}

void BanListRemoveAt(BanList& list, std::uint32_t index) {
  if (index >= list.addresses.size()) return;
  list.addresses.erase(list.addresses.begin() + index);
}

bool BanListSave(const BanList& list, const std::u16string& path) {
  std::string text;
  for (const std::uint32_t address : list.addresses) text += AddressLine(address);
  // The new file is complete before it replaces the old one.
  return platform::ReplaceFileContents(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void BanListParse(BanList& list, const std::vector<std::uint8_t>& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n') ++end;
    std::uint32_t address = 0;
    if (ParseLine(text, start, end, address)) BanListAdd(list, address);
    // Steps over the LF; after a last line without one, start passes the size and the loop ends.
    start = end + 1;
  }
}

std::u16string FormatAddressByte(std::uint8_t byte) { return platform::FromUtf8(std::to_string(byte)); }

bool AddressBanned(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(banListMutex);
  return BanListContains(banList.get(), address);
}

bool BanListPresent() {
  std::lock_guard<std::mutex> lock(banListMutex);
  return banList != nullptr;
}

void BanAddress(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(banListMutex);
  if (!banList) {
    banList = std::make_unique<BanList>();
    BanListInit(*banList);
  }
  // An address banned twice has two entries and stays banned until both are removed.
  BanListAdd(*banList, address);
  emptiedByOperator = false;
}

void UnbanAt(const std::vector<std::uint32_t>& indices) {
  std::lock_guard<std::mutex> lock(banListMutex);
  if (!banList) return;
  std::vector<std::uint32_t> sorted = indices;
  // Removing from the highest index down keeps the remaining indices valid. Duplicates must go
  // too: with {1, 3, 3}, a second removal at 3 would take the entry that had moved there.
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const std::uint32_t index : sorted) BanListRemoveAt(*banList, index);
  if (banList->addresses.empty()) {
    banList.reset();
    emptiedByOperator = true;
  }
}

void LoadBanListFile() {
  // Read before locking, so threads checking an address do not wait for the disk.
  const std::optional<std::vector<std::uint8_t>> text = platform::ReadFileBytes(kBanListFile);
  std::lock_guard<std::mutex> lock(banListMutex);
  banList.reset();
  emptiedByOperator = false;
  if (!text) return;
  auto list = std::make_unique<BanList>();
  BanListInit(*list);
  BanListParse(*list, *text);
  // An empty result is not published, which keeps the rule that a present list has at least one
  // address.
  if (!list->addresses.empty()) banList = std::move(list);
}

void StoreBanListFile() {
  std::lock_guard<std::mutex> lock(banListMutex);
  if (banList) {
    BanListSave(*banList, kBanListFile);
  } else if (emptiedByOperator) {
    if (const std::optional<std::filesystem::path> file = platform::ResolveCasePath(kBanListFile)) {
      std::error_code error;
      std::filesystem::remove(*file, error);
    }
    // The deletion is tried once; a later close without a list leaves the file alone.
    emptiedByOperator = false;
  }
}

void SaveBanListAtExit() {
  std::lock_guard<std::mutex> lock(banListMutex);
  // With no list the file is left untouched here; deleting it is StoreBanListFile's part.
  if (banList) BanListSave(*banList, kBanListFile);
  banList.reset();
}
