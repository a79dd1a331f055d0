// Fuzz target of the ban list reader: the input is a "banlist.txt". Every
// address it gives must be written as a line that reads back to the same
// address, in the same order.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/ban_list.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BanList list;
  BanListInit(list);
  BanListParse(list, std::vector<std::uint8_t>(data, data + size));
  for (std::uint32_t address : list.addresses) BanListContains(&list, address);

  const std::filesystem::path file = fuzzsupport::WorkFolder() / "banlist.txt";
  if (!BanListSave(list, platform::FromFsPath(file))) fuzzsupport::Fail("the ban list does not save");
  std::ifstream in(file, std::ios::binary);
  BanList back;
  BanListInit(back);
  BanListParse(back, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  if (back.addresses != list.addresses) fuzzsupport::Fail("the saved ban list reads back to other addresses");
  BanListFree(list);
  BanListFree(back);
  return 0;
}
