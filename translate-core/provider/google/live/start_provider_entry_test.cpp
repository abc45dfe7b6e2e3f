// start_provider called exactly as the session engine calls it: inside a co_await, with the default options (the
// endpoint and the trust store from the environment). Built with AddressSanitizer even in the plain build: GCC 12
// destroys a braced temporary of a co_await expression twice, which only a sanitizer reports reliably.
#include "provider/google/live/start_provider.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/run_coroutine.h"
#include "provider/google/protocol/client_messages.h"
#include "provider/google/testing/fake_live_server.h"
#include "provider/google/testing/silent_audio_source.h"

// Leaks at exit of the libraries' singletons are not what this executable looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks this name up.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace voxantra::testing {
namespace {

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(StartProviderEntry, DefaultOptionsInsideACoAwait) {
  FakeLiveServer server;
  const auto ca_file = std::filesystem::path(::testing::TempDir()) / "start_provider_entry_ca.pem";
  std::ofstream(ca_file) << server.ca_pem();
  ScopedVariable host(kLiveHostVariable, server.host_port());
  ScopedVariable trust("SSL_CERT_FILE", ca_file.string());

  boost::asio::io_context io;
  LiveProvider provider("test-key");
  SilentAudioSource source;  // the input ends at once: the session ends after its opening
  LiveSessionConfig config;
  config.system_prompt = "You are a tutor.";
  config.voice = "Kore";
  std::vector<EngineEvent> events;
  std::optional<SessionResult> result;
  run_coroutine(io, [&]() -> boost::asio::awaitable<void> {
    result.emplace(co_await start_provider(
        provider, source, config, [&](EngineEvent e) { events.push_back(std::move(e)); }, make_stop_flag()));
  }());

  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->ok()) << result->error().display();
  EXPECT_EQ(result->value(), std::nullopt);
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(server.wait_for([](const auto& c) { return c.size() == 1 && c[0].ended; }));
  EXPECT_EQ(server.connections()[0].setup, build_setup_message("You are a tutor.", "Kore", std::nullopt));
  std::filesystem::remove(ca_file);
}

}  // namespace
}  // namespace voxantra::testing
