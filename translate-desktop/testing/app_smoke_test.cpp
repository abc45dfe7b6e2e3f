// The whole application as a new user meets it: a fresh profile with a stored key, Start and Stop pressed in the
// page, the session carried by the fake relay and the fake live model.
#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "testing/app_under_test.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;

class AppSmoke : public AppUnderTest {};

TEST_F(AppSmoke, StartAndStopFromThePage) {
  live().add_connection(greeting_script());
  ASSERT_TRUE(launch());
  // The stored key got the page past the key gate; Start is ready once the first device poll has answered.
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  EXPECT_FALSE(wait_for("document.querySelector('#options-api-key')", 1));

  execute("document.querySelector('.start-btn').click();");
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60))
      << json::write_compact(json::Value(events_seen("engine-state"))) << log_text();
  // The relay was asked with the user's key; the live model got the relay's key and hears the microphone.
  ASSERT_TRUE(relay().server().wait_for([](const auto& r) { return !r.empty(); }, 30s));
  EXPECT_EQ(relay().connects().at(0).header("Authorization").value_or(""), "Bearer " + sentinels().api_key);
  EXPECT_TRUE(live().wait_for([](const auto& c) { return !c.empty() && c[0].audio.size() >= 16000; },
                              60s))  // half a second of speech
      << log_text();

  execute("document.querySelector('.start-btn').click();");
  EXPECT_TRUE(wait_for_engine_state("Idle", 60)) << json::write_compact(json::Value(events_seen("engine-state")));
  EXPECT_TRUE(relay().server().wait_for(
      [](const auto& r) {
        for (const auto& q : r) {
          if (q.path == "/v1/disconnect") return true;
        }
        return false;
      },
      30s));
  ASSERT_EQ(relay().disconnects().size(), 1u);
  EXPECT_NE(relay().disconnects()[0].body.find(sentinels().relay_session_id), std::string::npos)
      << relay().disconnects()[0].body;
}

}  // namespace
}  // namespace voxantra::testing
