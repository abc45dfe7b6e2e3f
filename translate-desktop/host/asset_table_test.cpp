/*
 * Tests the lookup-key rules, the refusal of data that is not exactly one whole brotli stream, and
 * the table packed into the executable. The first two use hand-written paths and a small local
 * table. The third walks the UI build directory named by VOX_UI_DIST and compares each file with
 * embedded_assets(), so directory and executable must come from the same build.
 */
#include "host/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/brotli_fixture.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;

TEST(AssetKey, NormalisesRequestPaths) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "/index.html"},
           {"/", "/index.html"},
           {"/index.html/", "/index.html"},
           {"/index%2Ehtml", "/index.html"},
           {"/assets//app.css", "/assets/app.css"},
           {"/assets\\app.css", "/assets/app.css"},
           {"/a%20b", "/a b"},
           {"/%FF", "/\xEF\xBF\xBD"},  // invalid UTF-8 is replaced, not refused
           {"/%zz", "/%zz"},           // not an escape
           {"/assets/", "/assets"},
       }) {
    EXPECT_EQ(asset_key_for_path(c.path), c.key) << c.path;
  }
}

TEST(AssetTable, DecodesAndRefusesDamagedStreams) {
  auto good = brotli("body { color: red }");
  // Cut to half its length, the input runs out before the stream does, so the decoder asks for
  // more and load gives none.
  auto truncated = good;
  truncated.resize(truncated.size() / 2);
  // A whole stream with one byte behind it: the decoder reports success with a byte left over,
  // which counts as damage.
  auto trailing = good;
  trailing.push_back(0);
  std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff, 0x00};
  const AssetEntry entries[] = {{"/a.css", good}, {"/b.css", truncated}, {"/c.css", trailing}, {"/d.css", garbage}};
  EmbeddedAssetTable table{entries};
  auto a = table.load("/a.css");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(a->begin(), a->end()), "body { color: red }");
  EXPECT_FALSE(table.load("/b.css"));
  EXPECT_FALSE(table.load("/c.css"));
  EXPECT_FALSE(table.load("/d.css"));
  EXPECT_FALSE(table.load("/A.css"));  // case-sensitive
}

// Every file of the UI build comes back byte for byte from the table packed into this executable.
TEST(EmbeddedAssets, RoundTripEveryPackedFile) {
  fs::path dist = VOX_UI_DIST;
  if (!fs::is_regular_file(dist / "index.html")) GTEST_SKIP() << "the UI was not built (scripts/ui.sh build)";
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::string key = "/";
    // generic_string gives forward slashes on every platform, as the table's keys have.
    key += fs::relative(e.path(), dist).generic_string();
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto packed = embedded_assets().load(key);
    ASSERT_TRUE(packed) << key;
    EXPECT_EQ(*packed, expected) << key;
  }
  // Each file was found above, so equal counts also rule out packed entries that have no file in
  // the build.
  EXPECT_EQ(embedded_assets().entries().size(), files);
  EXPECT_GT(files, 60u);  // page shell, script, stylesheet, icons and the formula fonts
}

}  // namespace
}  // namespace voxantra
