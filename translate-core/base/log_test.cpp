/*
 * Checks that log lines reach an added sink under their target's name, and that URLs lose their
 * query and fragment.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace voxantra::logging {
namespace {

TEST(Log, TargetsShareSinksAndNameTheLine) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  add_sink(sink);
  VOX_LOG_INFO(target::kConfig, "hello {}", 1);
  // Stays hidden only while VOXANTRA_LOG does not ask for trace.
  VOX_LOG_TRACE(target::kConfig, "not shown by default");
  // The sink keeps a reference to out, so it must leave the shared registry before out is
  // destroyed.
  remove_sink(sink);
  VOX_LOG_INFO(target::kConfig, "after removal");
  auto text = out.str();
  EXPECT_NE(text.find("didivaziv_ezeruda_viz::config: hello 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("not shown"), std::string::npos);
  EXPECT_EQ(text.find("after removal"), std::string::npos);
}

TEST(Log, UrlWithoutQueryDropsTheKey) {
  EXPECT_EQ(url_without_query("wss://h/p?key=SECRET&x=1"), "wss://h/p");
  EXPECT_EQ(url_without_query("https://h/p#frag"), "https://h/p");
  EXPECT_EQ(url_without_query("https://h/p"), "https://h/p");
}

}  // namespace
}  // namespace voxantra::logging
