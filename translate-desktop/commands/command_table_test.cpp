// The table against the protocol's golden listing, and exact name matching.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace voxantra {
namespace {

std::vector<std::string> golden_lines() {
  std::ifstream in(VOX_COMMAND_GOLDEN);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(CommandTable, EqualsTheGoldenListingEntryForEntry) {
  auto golden = golden_lines();
  auto table = command_table();
  ASSERT_EQ(golden.size(), 108u);
  ASSERT_EQ(table.size(), golden.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(describe(table[i]), golden[i]) << "entry " << i;
  }
}

// Sixteen tasks: the session, speech, sign-in and update commands, the screenshot and the snip, the image file
// (decoding a large photo must not hold the window's thread), the three secure settings (a credential store that
// never answers must not hold it either) and the two device lists the page polls (the sound server or the X server
// may be slow to answer).
TEST(CommandTable, HasNinetyTwoCallsAndSixteenTasks) {
  auto table = command_table();
  auto tasks = std::count_if(table.begin(), table.end(), [](const CommandSpec& c) { return c.mode == Mode::Task; });
  EXPECT_EQ(tasks, 16);
  EXPECT_EQ(table.size() - static_cast<std::size_t>(tasks), 92u);
}

TEST(CommandTable, EveryEntryHasExactlyOneBodyAndTasksGoThroughServices) {
  // Also checked at compile time, except in builds where the compiler cannot fold it.
  for (const auto& c : command_table()) {
    EXPECT_NE(c.body.call == nullptr, c.body.service == Service::None) << c.name;
    if (c.mode == Mode::Task) {
      EXPECT_EQ(c.body.call, nullptr) << c.name;
    }
  }
}

TEST(NameMatching, EveryNameSelectsItsOwnEntry) {
  for (const CommandSpec& c : command_table()) {
    const CommandSpec* found = find_command(std::string(c.name));  // a copy: bytes count, not addresses
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->name, c.name);
  }
}

TEST(NameMatching, NearMissesAreDeclined) {
  const std::string with_nul("set_volume\0", 11);
  for (std::string_view name : std::initializer_list<std::string_view>{
           "Set_volume", "set_volume ", " set_volume", "set_vol", "SET_VOLUME", "set_volumE", "set-volume",
           std::string_view(with_nul), "set_volume\n", "set_volumes", "diag_lo", "diag_logg", "eq_reset_", "eq_rese"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
}

TEST(NameMatching, EveryPrefixAndEveryCaseChangeIsDeclined) {
  for (const CommandSpec& c : command_table()) {
    std::string name(c.name);
    for (std::size_t n = 0; n < name.size(); ++n) {
      // A prefix selects nothing, unless it is another command's whole name (save_translations).
      std::string prefix = name.substr(0, n);
      const CommandSpec* found = find_command(prefix);
      if (found) {
        EXPECT_EQ(found->name, prefix) << name << " cut to " << n;
      }
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (!std::islower(static_cast<unsigned char>(name[i]))) continue;
      std::string changed = name;
      changed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(changed[i])));
      EXPECT_EQ(find_command(changed), nullptr) << changed;
    }
  }
}

TEST(NameMatching, LengthsWithoutCommandsAreDeclined) {
  std::map<std::size_t, int> per_length;
  for (const CommandSpec& c : command_table()) ++per_length[c.name.size()];
  EXPECT_EQ(per_length.begin()->first, 8u);
  EXPECT_EQ(per_length.rbegin()->first, 31u);
  EXPECT_EQ(per_length.count(23), 0u);
  EXPECT_EQ(per_length.count(30), 0u);
  EXPECT_EQ(per_length[16], 13);
  for (auto [length, count] : per_length) EXPECT_LE(count, 13) << length;

  for (std::size_t length : {0u, 1u, 7u, 23u, 30u, 32u, 200u}) {
    EXPECT_EQ(find_command(std::string(length, 'a')), nullptr) << length;
  }
  EXPECT_EQ(find_command("spectral_enhancer_set_frequencyX"), nullptr);  // the longest name plus one byte
}

}  // namespace
}  // namespace voxantra
