#include "shell/dotenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace voxantra::dotenv {
namespace {

TEST(Dotenv, ParsesTheUsualForms) {
  auto vars = parse("# comment\n\nA=1\nexport B = two words # note\nC='lit $x #'\nD=\"a\\nb\"\nE=\n");
  ASSERT_TRUE(vars.ok()) << vars.error();
  EXPECT_EQ(vars->at("A"), "1");
  EXPECT_EQ(vars->at("B"), "two words");
  EXPECT_EQ(vars->at("C"), "lit $x #");
  EXPECT_EQ(vars->at("D"), "a\nb");
  EXPECT_EQ(vars->at("E"), "");
}

TEST(Dotenv, MalformedLinesFailWithTheirNumber) {
  EXPECT_EQ(parse("A=1\nnot a pair\n").error(), "line 2: expected KEY=VALUE");
  EXPECT_FALSE(parse("A=\"open\n").ok());
  EXPECT_FALSE(parse("1A=x\n").ok());
}

TEST(Dotenv, LoadsFromAParentAndKeepsExistingValues) {
  auto root = std::filesystem::path(testing::TempDir()) / "dotenv_test";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "a" / "b");
  std::ofstream(root / ".env") << "VOX_DOTENV_NEW=from-file\nVOX_DOTENV_SET=from-file\n";
  ::setenv("VOX_DOTENV_SET", "kept", 1);
  ::unsetenv("VOX_DOTENV_NEW");
  ASSERT_TRUE(load(root / "a" / "b").ok());
  EXPECT_STREQ(std::getenv("VOX_DOTENV_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("VOX_DOTENV_SET"), "kept");
}

}  // namespace
}  // namespace voxantra::dotenv
