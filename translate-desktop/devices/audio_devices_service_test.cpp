// The device lists the page polls, through the router: tasks answered from another thread, so the window's thread
// never waits for the sound server or the X server, not even for one that never answers.
#include "devices/audio_devices_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/pulse/testing/private_pulse_server.h"
#include "audio/pulse/testing/silent_pulse_server.h"
#include "commands/router_test_support.h"

namespace voxantra {
namespace {

struct Answered {
  Reply reply = make_err(std::string("no answer"));
  bool before_return = false;  // the responder ran inside the router call
  std::thread::id thread;
};

// Invokes `command` and waits (a guard, not a timing check) for its answer.
Answered invoke_watching(App& app, const std::string& command) {
  std::promise<Answered> done;
  auto answered = done.get_future();
  std::atomic<bool> returned{false};
  const bool handled = invoke_handler(app, Invocation{command, json::object(), false}, [&](Reply reply) {
    Answered a{std::move(reply), !returned.load(), std::this_thread::get_id()};
    done.set_value(std::move(a));
  });
  returned = true;
  EXPECT_TRUE(handled);
  if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {};
  return answered.get();
}

TEST(AudioDeviceCommands, AnswerOffTheCallingThreadEvenWhenTheSoundServerNeverAnswers) {
  testing::SilentPulseServer server;
  ASSERT_TRUE(server.listening());
  testing::PulseServerOverride env(server.address());
  App app = testing::make_test_app();
  for (const std::string command : {"get_mic_devices", "get_app_audio_sessions"}) {
    const Answered a = invoke_watching(app, command);
    ASSERT_TRUE(a.reply.ok()) << command << ": " << a.reply.error();
    EXPECT_TRUE(a.reply.value().is_array()) << command;
    EXPECT_FALSE(a.before_return) << command << " ran inside the router call";
    EXPECT_NE(a.thread, std::this_thread::get_id()) << command;
  }
  EXPECT_EQ(json::write_compact(invoke_watching(app, "get_mic_devices").reply.value()), "[]");
}

TEST(AudioDeviceCommands, ListTheSoundServersMicrophones) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  App app = testing::make_test_app();
  const Answered a = invoke_watching(app, "get_mic_devices");
  ASSERT_TRUE(a.reply.ok()) << a.reply.error();
  EXPECT_EQ(json::write_compact(a.reply.value()), R"([{"id":"t_mic","name":"Sine source at 440 Hz"}])");
}

}  // namespace
}  // namespace voxantra
