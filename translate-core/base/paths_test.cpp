#include "base/paths.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace voxantra::paths {
namespace {

// A path from the file dialogs reaches the page as Unicode text and comes back to a command byte for byte.
TEST(PagePath, EveryPathRoundTripsThroughUnicodeText) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/home/ana/Lesson 1 caf\xC3\xA9.html", "/home/ana/Lesson 1 caf\xC3\xA9.html"},  // UTF-8 stays as it is
      {"/tmp/caf\xE9.txt", "file:///tmp/caf%E9.txt"},                                  // Latin-1
      {"/tmp/50% \xFF", "file:///tmp/50%25%20%FF"},
      {"file:///x", "file://file%3A///x"},  // a path that looks like one of ours is encoded too
  };
  for (const auto& c : cases) {
    const std::string text = page_text_of_path(c.path);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(utf8::is_valid(text));
    EXPECT_EQ(path_of_page_text(text), c.path);
  }
  EXPECT_EQ(path_of_page_text("file:///bad%zz"), "file:///bad%zz");
}

}  // namespace
}  // namespace voxantra::paths
