// The ban list: its text form line by line, its growth and removals, and
// the life of "banlist.txt" across the program's start, a session's close
// and the program's end.
#include "net/ban_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/utf16.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return a | b << 8 | c << 16 | static_cast<std::uint32_t>(d) << 24;
}

TEST(BanList, LinesThatHoldAnAddressAndLinesThatDoNot) {
  struct Case {
    const char* line;
    bool taken;
    std::uint32_t address;
  };
  for (const Case& c : {Case{"10.0.0.1", true, Address(10, 0, 0, 1)},
                        Case{"  \t192.168.1.20 # office", true, Address(192, 168, 1, 20)},
                        Case{"255.255.255.255", true, 0xFFFFFFFFu},
                        Case{"1. 2.3.4", false, 0},   // an octet must start right after its dot
                        Case{"1x.2.3.4", true, Address(1, 2, 3, 4)},  // up to the next dot is passed over
                        Case{"1.2.3", false, 0},
                        Case{"x.1.2.3", false, 0},
                        Case{"1.2.3.256", false, 0},
                        Case{"300.1.2.3", false, 0},
                        Case{"", false, 0}}) {
    SCOPED_TRACE(c.line);
    BanList list;
    BanListInit(list);
    BanListParse(list, Text(std::string(c.line) + "\r\n"));
    ASSERT_EQ(list.addresses.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_EQ(list.addresses[0], c.address);
    }
  }
}

TEST(BanList, ReadsEveryLineAndSavesTheSameBytes) {
  testsupport::TempDir dir;
  BanList list;
  BanListInit(list);
  const std::string text = "10.0.0.1\r\n192.168.1.20\r\n";
  BanListParse(list, Text(text + "1.2.3\r\nx.1.2.3\r\n7.7.7.7"));  // the last line has no line end
  ASSERT_EQ(list.addresses.size(), 3u);
  EXPECT_EQ(list.addresses[0], Address(10, 0, 0, 1));
  EXPECT_EQ(list.addresses[1], Address(192, 168, 1, 20));
  BanListRemoveAt(list, 2);
  BanListRemoveAt(list, 5);  // past the end: nothing
  const fs::path file = dir.path() / "banlist.txt";
  ASSERT_TRUE(BanListSave(list, platform::FromUtf8(file.string())));
  EXPECT_EQ(testsupport::ReadBytes(file), Text(text));
  EXPECT_EQ(testsupport::ReadBytes(file).size(), 24u);
  EXPECT_EQ(FormatAddressByte(192), u"192");
  EXPECT_TRUE(BanListContains(&list, Address(10, 0, 0, 1)));
  EXPECT_FALSE(BanListContains(&list, Address(10, 0, 0, 2)));
  EXPECT_FALSE(BanListContains(nullptr, Address(10, 0, 0, 1)));
}

TEST(BanList, GrowsBy128AndKeepsItsOrder) {
  BanList list;
  BanListInit(list);
  EXPECT_EQ(list.capacity, 128u);
  for (std::uint32_t i = 0; i < 128; ++i) BanListAdd(list, i);
  EXPECT_EQ(list.capacity, 128u);
  BanListAdd(list, 128);
  EXPECT_EQ(list.capacity, 256u);
  BanListAdd(list, 5);  // duplicates are not checked
  EXPECT_EQ(list.addresses.size(), 130u);
  BanListRemoveAt(list, 0);
  EXPECT_EQ(list.addresses.front(), 1u);
  EXPECT_EQ(list.addresses.back(), 5u);
}

// Runs in a folder of its own: the file lives in the working folder.
class BanListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    SaveBanListAtExit();
    fs::current_path(old_);
  }
  fs::path File() const { return dir_.path() / "banlist.txt"; }

  testsupport::TempDir dir_;
  fs::path old_;
};

TEST_F(BanListFile, AnEmptyOrMissingFileGivesNoListAndIsKept) {
  LoadBanListFile();
  EXPECT_FALSE(BanListPresent());
  StoreBanListFile();
  EXPECT_FALSE(fs::exists(File()));
  // A file without a valid line is not the operator's empty list: it stays.
  testsupport::WriteText(File(), "not an address\r\n");
  LoadBanListFile();
  EXPECT_FALSE(BanListPresent());
  StoreBanListFile();
  SaveBanListAtExit();
  EXPECT_EQ(testsupport::ReadBytes(File()), Text("not an address\r\n"));
}

TEST_F(BanListFile, BansAreWrittenAtTheCloseAndTheFileGoesWhenTheOperatorEmptiesTheList) {
  testsupport::WriteText(File(), "10.0.0.1\r\n");
  LoadBanListFile();
  EXPECT_TRUE(AddressBanned(Address(10, 0, 0, 1)));
  BanAddress(Address(127, 0, 0, 2));
  StoreBanListFile();
  EXPECT_EQ(testsupport::ReadBytes(File()), Text("10.0.0.1\r\n127.0.0.2\r\n"));

  UnbanAt({1, 0});
  EXPECT_FALSE(BanListPresent());
  EXPECT_FALSE(AddressBanned(Address(10, 0, 0, 1)));
  StoreBanListFile();
  EXPECT_FALSE(fs::exists(File()));

  // A ban made with no list makes one; the program's end writes it.
  BanAddress(Address(1, 2, 3, 4));
  SaveBanListAtExit();
  EXPECT_FALSE(BanListPresent());
  EXPECT_EQ(testsupport::ReadBytes(File()), Text("1.2.3.4\r\n"));
}

}  // namespace
