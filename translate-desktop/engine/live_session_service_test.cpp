// The live session service inside a whole session: the images and texts that reach the model, and what the session
// leaves in the state's slots when it ends.
#include "engine/live_session_service.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include "engine/testing/engine_harness.h"
#include "provider/google/testing/fake_live_server.h"

namespace voxantra::testing {
namespace {

namespace asio = boost::asio;

// A session against a fake model that speaks one turn; the learner stops it when the turn is done.
// The model answers once the client has sent what `ready` waits for.
struct OneTurnSession {
  explicit OneTurnSession(std::function<bool(const RecordedConnection&)> ready = [](const RecordedConnection&) {
    return true;
  }) {
    ConnectionScript s;
    s.steps = {ServerStep::wait_until(std::move(ready)), ServerStep::output_transcription("Hi."),
               ServerStep::turn_complete()};
    server.add_connection(s);
    h.services->provider_options = [host = server.host_port(), ca = server.ca_pem()] {
      ProviderOptions o;
      o.endpoint.host = host;
      o.endpoint.ca_pem = ca;
      return o;
    };
    h.services->greeting_image = [] { return std::optional<std::string>("R1JFRVQ="); };
    h.page->on_emit = [this](std::string_view name) {
      if (name == "translation-done") h.stop_session();
    };
  }
  std::vector<RecordedImage> images() const { return server.connections().at(0).images; }

  FakeLiveServer server;
  EngineHarness h;
};

template <class T>
class DeadSender final : public ChannelSender<T> {
 public:
  bool try_send(T) override { return false; }
};

TEST(LiveSessionService, WaitingCaptureFirstThenGreetingAndSlotsEmptyAfterwards) {
  OneTurnSession s([](const RecordedConnection& c) { return c.images.size() >= 2; });
  s.h.state.pending_capture.set(SharedImage{"UEVORA==", std::string("Look at this."), true});
  ImageSender stale_images = std::make_shared<DeadSender<SharedImage>>();
  TextSender stale_texts = std::make_shared<DeadSender<std::string>>();
  s.h.state.image_sender.set(stale_images);  // left by an earlier session
  s.h.state.text_sender.set(stale_texts);
  s.h.run();

  EXPECT_EQ(s.images(), (std::vector<RecordedImage>{{"UEVORA==", "image/jpeg", std::string("Look at this.")},
                                                    {"R1JFRVQ=", "image/jpeg", std::string(kGreetingInstruction)}}));
  EXPECT_FALSE(s.h.state.pending_capture.get().has_value());
  EXPECT_FALSE(s.h.state.image_sender.get().has_value());
  EXPECT_FALSE(s.h.state.text_sender.get().has_value());
}

TEST(LiveSessionService, WithoutGreetingPictureTheSessionRunsAsUsual) {
  OneTurnSession s;
  s.h.services->greeting_image = [] { return std::optional<std::string>(); };
  s.h.run();
  EXPECT_TRUE(s.images().empty());
  EXPECT_EQ(s.h.page->without_levels().back(), (PageEvent{"engine-state", "\"Idle\""}));
}

TEST(LiveSessionService, WatcherFeedsTheSessionAndAnImageSentAsItEndsWaitsForTheNext) {
  OneTurnSession s([](const RecordedConnection& c) {
    return c.images.size() >= 2 && std::find(c.texts.begin(), c.texts.end(), "What is this?") != c.texts.end();
  });
  std::optional<ScreenWatch> given;
  bool cancelled = false;
  const TranslateState& state = s.h.state;
  s.h.services->screen_watcher = [&](ScreenWatch watch) -> asio::awaitable<void> {
    given = watch;
    // Typed text and a frame of the watcher's own go in while the session runs.
    (void)(*state.text_sender.get())->try_send("What is this?");
    (void)watch.images->try_send(SharedImage{"RlJBTUU=", std::string("screen"), false});
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    try {
      co_await forever.async_wait(asio::use_awaitable);
    } catch (...) {
      // The client has ended and the senders are still published: a command's image sent now must not be lost.
      cancelled = true;
      (void)(*state.image_sender.get())->try_send(SharedImage{"TEFURQ==", std::string("late"), true});
      (void)(*state.image_sender.get())->try_send(SharedImage{"RlJBTUUy", std::string("screen"), false});
      throw;
    }
  };
  s.h.run();

  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->period, std::chrono::milliseconds(2000));
  EXPECT_EQ(given->auto_share_screen, s.h.state.auto_share_screen);
  EXPECT_TRUE(cancelled);
  const auto recorded = s.server.connections().at(0);
  EXPECT_NE(std::find(recorded.texts.begin(), recorded.texts.end(), "What is this?"), recorded.texts.end());
  EXPECT_EQ(recorded.images.back(), (RecordedImage{"RlJBTUU=", "image/jpeg", std::string("screen")}));
  EXPECT_EQ(s.h.state.pending_capture.get(),
            std::optional<SharedImage>(SharedImage{"TEFURQ==", std::string("late"), true}));
  EXPECT_FALSE(s.h.state.image_sender.get().has_value());
}

TEST(LiveSessionService, ClientThatFailsAtOnceStillWithdrawsEverything) {
  EngineHarness h;
  h.services->provider_options = [] {
    ProviderOptions o;
    o.endpoint.host = "bad host name";  // the client cannot even form its address
    return o;
  };
  h.state.pending_capture.set(SharedImage{"UEVORA==", std::string("Look."), true});
  h.run();
  const auto events = h.page->without_levels();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "engine-error");
  EXPECT_EQ(events.back(), (PageEvent{"engine-state", "\"Idle\""}));
  EXPECT_FALSE(h.state.image_sender.get().has_value());
  EXPECT_FALSE(h.state.text_sender.get().has_value());
  // The capture never reached a model: it waits for the next session.
  EXPECT_EQ(h.state.pending_capture.get(),
            std::optional<SharedImage>(SharedImage{"UEVORA==", std::string("Look."), true}));
}

}  // namespace
}  // namespace voxantra::testing
