// The ban list: the banned IPv4 addresses (first octet in the low byte), one
// global list that is absent while empty, and its file "banlist.txt" in the
// working folder: 8-bit text, one address a line as four decimal octets
// joined by ".", each line ended by CR LF.
//
// The list is read when the program starts, extended by the ban command,
// shrunk in the ban window, and written back when a session closes and when
// the program ends. The file is deleted only when the operator emptied the
// list: a file that gave no address (unreadable, or no valid line) is kept.
//
// The GUI thread changes the list; the server and the players' threads ask
// it at every connection and login. Every use goes under banListMutex, which
// the helpers below take themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr std::uint32_t kBanListGrowStep = 128;

struct BanList {
  std::vector<std::uint32_t> addresses;  // count = addresses.size()
  std::uint32_t capacity = 0;            // 128 at creation, grown by 128
};

// Capacity 128, count 0.
void BanListInit(BanList& list);
// Frees the addresses.
void BanListFree(BanList& list);
// False for no list; a linear search.
bool BanListContains(const BanList* list, std::uint32_t address);
// Appends (duplicates are not checked), growing by 128 entries when full.
void BanListAdd(BanList& list, std::uint32_t address);
// Removes the entry at index, keeping the order; nothing past the end.
void BanListRemoveAt(BanList& list, std::uint32_t index);
// Creates or replaces the file, one line per address; false (the previous
// file kept) when it cannot be written whole.
bool BanListSave(const BanList& list, const std::u16string& path);
// Appends every address of the file's text: lines end at LF; a line is taken
// when, after leading characters below 33, it starts with a digit and holds
// four decimal numbers of at most 255, each of the last three after the next
// "." of the line. Every other line is skipped.
void BanListParse(BanList& list, const std::vector<std::uint8_t>& text);
// The decimal text of one octet.
std::u16string FormatAddressByte(std::uint8_t byte);

inline constexpr char16_t kBanListFile[] = u"banlist.txt";

// The session's list; none while empty.
extern std::unique_ptr<BanList> banList;
extern std::mutex banListMutex;

// Any thread.
bool AddressBanned(std::uint32_t address);
bool BanListPresent();
// GUI thread: the ban command adds the address (making the list when absent).
void BanAddress(std::uint32_t address);
// GUI thread, the ban window's delete: removes the entries at the indices
// (each an index of the list as it stood); an emptied list is freed.
void UnbanAt(const std::vector<std::uint32_t>& indices);

// Program start: reads the file of the working folder; a list that holds no
// address stays none.
void LoadBanListFile();
// A session's close: writes the list, or deletes the file when the
// operator emptied the list; a list that was never there leaves the file be.
void StoreBanListFile();
// Program end: writes the list when there is one, and frees it.
void SaveBanListAtExit();
