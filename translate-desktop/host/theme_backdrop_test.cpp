#include "host/theme_backdrop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/brotli_fixture.h"

namespace voxantra {
namespace {

// The backdrop of a theme from a table holding `backdrops` (none: no such asset).
std::optional<std::string> backdrop_from(const std::optional<std::string>& backdrops, std::string_view theme) {
  const std::vector<std::uint8_t> css = brotli("body{}");
  const std::vector<std::uint8_t> body = brotli(backdrops.value_or(""));
  AssetEntry with[2] = {{"/assets/app.css", css}, {"/backdrops.json", body}};
  AssetEntry without[1] = {{"/assets/app.css", css}};
  if (backdrops) return theme_backdrop(EmbeddedAssetTable(with), theme);
  return theme_backdrop(EmbeddedAssetTable(without), theme);
}

TEST(ThemeBackdrop, OnlyAPlainColourOfTheThemeIsTaken) {
  const std::string table = R"({"midnight":"#0d1838","classic":"#FFFFFF","odd":"red","short":"#12345",)"
                            R"("bad":"#12345g","number":5,"script":"#000000; } window { x"})";
  struct Case {
    std::optional<std::string> backdrops;
    std::string_view theme;
    std::optional<std::string> color;
  };
  for (const Case& c : std::initializer_list<Case>{
           {table, "midnight", "#0d1838"},
           {table, "classic", "#FFFFFF"},
           {table, "ocean", std::nullopt},  // not in the table
           {table, "odd", std::nullopt},
           {table, "short", std::nullopt},
           {table, "bad", std::nullopt},
           {table, "number", std::nullopt},
           {table, "script", std::nullopt},
           {std::string("[\"#0d1838\"]"), "midnight", std::nullopt},   // not an object
           {std::string("{\"midnight\":"), "midnight", std::nullopt},  // unreadable
           {std::nullopt, "midnight", std::nullopt},                   // a build without the table
       }) {
    EXPECT_EQ(backdrop_from(c.backdrops, c.theme), c.color) << c.theme << " in " << c.backdrops.value_or("none");
  }
}

// The page's build writes the table the host reads: every theme the page offers has its colour there.
TEST(ThemeBackdrop, ThePackedPageHasAColourForEveryTheme) {
  if (!std::filesystem::is_regular_file(std::filesystem::path(VOX_UI_DIST) / "index.html")) {
    GTEST_SKIP() << "the UI was not built (scripts/ui.sh build)";
  }
  for (std::string_view theme : {"luxury", "midnight", "ocean", "forest", "classic"}) {
    EXPECT_TRUE(theme_backdrop(embedded_assets(), theme).has_value()) << theme;
  }
  EXPECT_EQ(theme_backdrop(embedded_assets(), "classic"), "#ffffff");
}

}  // namespace
}  // namespace voxantra
