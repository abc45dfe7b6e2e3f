// The speech commands through the router, against the fake HTTPS server and the fake speech-to-text provider: what
// the player and the stored audio get, the WAV file and the paths it may go to, and transcription sessions with
// their events, stops and microphones.
#include "speech/speech_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/player/fake_output.h"
#include "audio/pulse/testing/private_pulse_server.h"
#include "audio/pulse/testing/silent_pulse_server.h"
#include "base/chosen_paths.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/thread_watch.h"
#include "commands/async_runtime.h"
#include "commands/router_test_support.h"
#include "net/testing/fake_https_server.h"
#include "provider/soniox/testing/fake_stt_server.h"
#include "provider/soniox/wav_file.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using testing::args;

// Records every event with its payload.
class RecordingEmitter final : public EventEmitter {
 public:
  // Appending and notifying under the same mutex means wait_for cannot miss an event that arrives
  // between its check and its sleep.
  bool emit(std::string_view event, json::Value payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
    changed_.notify_all();
    return true;
  }
  std::size_t count(std::string_view event) {
    std::lock_guard lock(mutex_);
    return std::count_if(events_.begin(), events_.end(), [&](const auto& e) { return e.first == event; });
  }
  // A payload that is not a string is returned as the text "null", so a null and an object look
  // alike here.
  std::vector<std::string> texts(std::string_view event) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload.is_string() ? payload.as_string() : "null");
    return out;
  }
  // Counts events since the emitter was created, not since this call: a test that has already seen
  // four must wait for five to catch the next one. Returns false when the limit passes first.
  bool wait_for(std::string_view event, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return static_cast<std::size_t>(
                 std::count_if(events_.begin(), events_.end(), [&](const auto& e) { return e.first == event; })) >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json::Value>> events_;
};

// A microphone that hands out 320 bytes every 10 ms, with an empty chunk between two (as the real one does when it
// has nothing buffered). Counts the microphones open at any time.
class FakeMicrophone final : public AudioSource {
 public:
  // The count rises here and falls in the destructor, so zero means that every microphone made so
  // far has been destroyed.
  explicit FakeMicrophone(std::shared_ptr<std::atomic<int>> open) : open_(std::move(open)) { ++*open_; }
  ~FakeMicrophone() override { --*open_; }
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    // Odd calls wait and return sound, even calls return an empty chunk at once. The source never
    // returns nullopt, so a session does not end because the microphone ran dry.
    if (++calls_ % 2 == 0) co_return PcmChunk{};
    // as_tuple delivers a cancelled wait as a value instead of an exception, so the coroutine goes
    // on to return its chunk.
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(10));
    (void)co_await t.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    // At two bytes a sample, 320 bytes of 16 kHz mono last 10 ms, which matches the wait above.
    co_return PcmChunk(320, 5);
  }
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

 private:
  std::shared_ptr<std::atomic<int>> open_;
  std::uint64_t calls_ = 0;
  StopFlag stop_ = make_stop_flag();
};

// Installs a SpeechService whose settings, microphones and events all lead back to the fixture.
// Tests then invoke commands through the router and look at the recorded events, the open
// microphones, the application state and the files in a temporary folder.
class SpeechTest : public testing::RouterTest {
 protected:
  std::shared_ptr<RecordingEmitter> events = std::make_shared<RecordingEmitter>();
  std::shared_ptr<std::atomic<int>> open_mics = std::make_shared<std::atomic<int>>(0);
  // Holds what the opener was given, which is the device name after the command has interpreted
  // it, not the name the test sent.
  std::vector<std::optional<std::string>> devices_asked;
  // Read through a callback at each command, so a test can change a host or certificate without
  // installing the service again.
  SpeechSettings settings;
  fs::path dir;

  void SetUp() override {
    // Remembered paths are kept outside the fixture, so those of an earlier test would otherwise
    // still count as picked.
    chosen_paths::forget_all();
    std::string tmpl = (fs::temp_directory_path() / "speech-XXXXXX").string();
    // mkdtemp replaces the X characters in place and therefore needs the string's writable buffer.
    dir = ::mkdtemp(tmpl.data());
    app.events = events;
    settings.provider_key = "provider-key";
    // A port where nothing is expected to listen: a test that does not set up its own server gets
    // a refused connection rather than reaching a real service.
    settings.tts_host = "127.0.0.1:1";
    settings.stt_host = "127.0.0.1:1";
    install();
  }
  void TearDown() override {
    chosen_paths::forget_all();
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // Both callbacks capture the fixture by pointer, so the fixture has to outlive any command that
  // may still call them.
  void install() {
    SpeechOptions options;
    options.settings = [this] { return settings; };
    options.open_mic = [this](const std::optional<std::string>& device,
                              const InputLevelCell&) -> Result<AudioSourcePtr, CoreError> {
      // Recorded before the name is checked, so refused devices are listed too.
      devices_asked.push_back(device);
      // Only the default device and this exact name open. Any other name, including one that
      // differs in case, gives the audio error.
      if (device && *device != "Built-in Mic") {
        return make_err(CoreError::audio("Device '" + *device + "' not found"));
      }
      return AudioSourcePtr(std::make_unique<FakeMicrophone>(open_mics));
    };
    app.services->set_service(Service::Speech, std::make_shared<SpeechService>(std::move(options)));
  }
  // Marks the path as picked by the user but creates nothing; the test decides what, if anything,
  // exists there.
  std::string chosen(const std::string& name) {
    std::string p = (dir / name).string();
    chosen_paths::remember(p);
    return p;
  }
  static json::Value tts_args(const std::string& text) {
    json::Value a = json::object();
    a.add("text", text);
    a.add("language", "en");
    a.add("voice", "Maya");
    a.add("apiKey", "x");
    return a;
  }
  static json::Value save_args(const std::string& dest) {
    json::Value a = json::object();
    a.add("dest", dest);
    a.add("voice", "Maya");
    return a;
  }
  // A missing device is sent as an explicit JSON null, not by leaving the key out.
  static json::Value stt_args(std::optional<std::string> device) {
    json::Value a = json::object();
    a.add("apiKey", "x");
    a.add("language", "en");
    a.add("deviceName", device ? json::Value(*device) : json::Value(nullptr));
    return a;
  }
  // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
  static std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Follows one utterance from the provider's answer to the player, the stored audio and the WAV
// file, and shows that a successful save uses up the stored audio.
TEST_F(SpeechTest, ReadAloudPlaysStoresAndSavesOnce) {
  testing::FakeHttpsServer server;
  settings.tts_host = "127.0.0.1:" + std::to_string(server.port());
  settings.ca_pem = server.ca_pem();
  const std::string pcm(48000, '\x10');  // one second at 24 kHz mono
  server.queue("POST", "/tts", testing::HttpReply::text(200, pcm, "application/octet-stream"));
  auto player = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
  ASSERT_TRUE(player.ok()) << player.error();
  app.state.audio_player.set(player.value());

  EXPECT_EQ(invoke_text("tts_play", tts_args("Hi \"there\"\n")), R"("ok")");
  const auto request = server.requests().at(0);
  // The call itself passed "x" as its apiKey, so this value proves that the key from the settings
  // is the one sent.
  EXPECT_EQ(request.header("Authorization"), std::optional<std::string>("Bearer provider-key"));
  EXPECT_NE(request.body.find(R"("voice":"Maya")"), std::string::npos);
  // A second of audio at 24 kHz mono (not 16 or 48 kHz, which would queue 1.5 or 0.5 s).
  const auto queued = player.value()->buffered_ms();
  // The limits allow 300 ms of drift either way around 1000 ms, while the 1500 and 500 ms of a
  // wrong rate both fall outside.
  EXPECT_GT(queued, 700u);
  EXPECT_LT(queued, 1300u);

  const std::string dest = chosen("speech.wav");
  // The answer is the destination path as a JSON string, so the expected text is built with the
  // same escaping.
  EXPECT_EQ(invoke_text("save_tts_as", save_args(dest)), json::write_compact(json::Value(dest)));
  const auto wav = build_tts_wav(std::vector<std::uint8_t>(pcm.begin(), pcm.end()));
  EXPECT_EQ(file_bytes(dest), std::string(wav.begin(), wav.end()));
  // The path is still picked and writable; what is missing now is the audio, which the first save
  // took.
  EXPECT_EQ(invoke_text("save_tts_as", save_args(dest)), "error: No TTS audio available. Generate TTS first.");
}

// A clip shorter than the amount that starts the output by itself (a one-word answer) is played all the same: the
// end of the clip starts the output.
TEST_F(SpeechTest, AShortClipIsPlayed) {
  testing::FakeHttpsServer server;
  settings.tts_host = "127.0.0.1:" + std::to_string(server.port());
  settings.ca_pem = server.ca_pem();
  // 2880 bytes are 1440 two-byte samples, and 1440 / 24000 s gives the 60 ms named below.
  server.queue("POST", "/tts", testing::HttpReply::text(200, std::string(2880, '\x10'), "application/octet-stream"));
  auto host = std::make_shared<testing::FakeOutputHost>();
  auto player = AudioPlayer::create(host);
  ASSERT_TRUE(player.ok()) << player.error();
  app.state.audio_player.set(player.value());
  EXPECT_EQ(invoke_text("tts_play", tts_args("Yes")), R"("ok")");
  // An assertion that stops the test, because the next line dereferences the sink.
  ASSERT_NE(host->sink(), nullptr) << "the 60 ms clip waits for more speech";
  EXPECT_TRUE(host->sink()->playing);
}

TEST_F(SpeechTest, AFailedSynthesisPlaysNothingAndKeepsTheStoredAudio) {
  testing::FakeHttpsServer server;
  settings.tts_host = "127.0.0.1:" + std::to_string(server.port());
  settings.ca_pem = server.ca_pem();
  server.queue("POST", "/tts", testing::HttpReply::text(401, "bad key"));
  // Stands for an earlier utterance. Both failures below must leave these two bytes in place, so
  // that the user can still save it.
  app.state.last_tts_audio.set(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(invoke_text("tts_play", tts_args("hello")),
            "error: TTS failed: Soniox TTS error (401 Unauthorized): bad key");
  EXPECT_EQ(app.state.last_tts_audio.get(), (std::vector<std::uint8_t>{1, 2}));
  // The second failure happens before any HTTP answer. Its wording depends on the system, so only
  // the prefix is compared, together with the absence of the key.
  settings.tts_host = "127.0.0.1:1";
  const std::string refused = invoke_text("tts_play", tts_args("hello"));
  EXPECT_EQ(refused.rfind("error: TTS failed: ", 0), 0u) << refused;
  EXPECT_EQ(refused.find("provider-key"), std::string::npos);
  EXPECT_EQ(app.state.last_tts_audio.get(), (std::vector<std::uint8_t>{1, 2}));
}

// Tries each kind of unsuitable destination first and a proper one last, all with the same stored
// audio.
TEST_F(SpeechTest, SavingGoesOnlyToAPickedRegularFileAndLosesNothing) {
  app.state.last_tts_audio.set(std::vector<std::uint8_t>{1, 2, 3, 4});
  // The path is picked first and then becomes a folder, so the permission check passes and the
  // write itself has to fail.
  const std::string folder = chosen("a-folder");
  fs::create_directory(folder);
  const std::string target = (dir / "target.wav").string();
  { std::ofstream(target) << "keep me"; }
  const std::string link = chosen("link.wav");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string unpicked = (dir / "unpicked.wav").string();
  // Picked, but its parent folder is never created.
  const std::string missing_folder = chosen("missing/out.wav");

  // The first three paths were picked and fail with the system's own error; the last exists
  // nowhere in the picked list and is refused before that. The link leads straight to a regular
  // file, so error 40 comes from declining to follow it, not from a loop.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {missing_folder, "error: Failed to write: No such file or directory (os error 2)"},
      {folder, "error: Failed to write: Is a directory (os error 21)"},
      {link, "error: Failed to write: Too many levels of symbolic links (os error 40)"},
      {unpicked, "error: Failed to write: path not permitted"},
  };
  for (const auto& [dest, answer] : refused) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(invoke_text("save_tts_as", save_args(dest)), answer);
    // A refusal must keep the audio; otherwise the next case would answer that there is none
    // instead of its own error.
    EXPECT_TRUE(app.state.last_tts_audio.get().has_value());
  }
  // The file behind the link was neither truncated nor replaced.
  EXPECT_EQ(file_bytes(target), "keep me");
  EXPECT_FALSE(fs::exists(unpicked));

  const std::string good = chosen("good.wav");
  EXPECT_EQ(invoke_text("save_tts_as", save_args(good)), json::write_compact(json::Value(good)));
  // A 44-byte WAV header plus the 4 stored bytes.
  EXPECT_EQ(fs::file_size(good), 48u);
  EXPECT_FALSE(app.state.last_tts_audio.get().has_value());
  // Looks at the folder after the refused saves and the good one, so a leftover from either kind
  // is found.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "a temporary file was left";
  }
}

TEST_F(SpeechTest, TranscriptionSessionFromStartToStop) {
  testing::LogCapture log;
  // The most detailed level is switched on so that the search for secrets at the end also covers
  // trace lines.
  logging::set_level(spdlog::level::trace);
  testing::FakeSttServer provider;
  testing::SttScript script;
  // The first words are held back until 640 bytes have come in, two chunks of the fake microphone,
  // so a transcript proves that sound was flowing.
  script.steps = {testing::SttStep::wait_for_audio(640), testing::SttStep::final_tokens({"How"}),
                  testing::SttStep::final_tokens({" are", " you"})};
  provider.add_connection(script);
  settings.stt_host = provider.host_port();
  settings.ca_pem = provider.ca_pem();

  EXPECT_EQ(invoke_text("start_stt", stt_args(std::nullopt)), R"("started")");
  ASSERT_TRUE(events->wait_for("stt-transcript", 2));
  // Each event carries the whole text so far, not just the new tokens: "How" is followed by "How
  // are you".
  EXPECT_EQ(events->texts("stt-transcript"), (std::vector<std::string>{"How", "How are you"}));
  EXPECT_EQ(invoke_text("stop_stt"), "null");
  ASSERT_TRUE(events->wait_for("stt-stopped", 1));
  EXPECT_EQ(events->count("engine-error"), 0u);
  // The provider may see the end of the audio after the page has its "stt-stopped", so the frames
  // are read only once that end has arrived.
  ASSERT_TRUE(provider.wait_for([](const auto& c) { return c.size() == 1 && c[0].audio_ended; }));
  const auto frames = provider.connections()[0].frames;
  ASSERT_GE(frames.size(), 3u);
  // All frames but the last must be full chunks. The microphone's empty chunks must not be sent,
  // because an empty frame is what closes the audio.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i], (testing::SttFrame{false, 320}));
  EXPECT_EQ(frames.back(), (testing::SttFrame{true, 0}));
  EXPECT_EQ(provider.connections()[0].config.find("provider-key") != std::string::npos, true);
  // The microphone is released in the background, so its count is polled for up to two seconds.
  for (int i = 0; i < 200 && *open_mics != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(*open_mics, 0) << "the microphone stayed open";
  logging::set_level(spdlog::level::info);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("provider-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
  }
}

// The test script's sound server: its sine source reaches the provider as sound.
TEST_F(SpeechTest, TheRealMicrophoneReachesTheProvider) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set";
  testing::FakeSttServer provider;
  settings.stt_host = provider.host_port();
  settings.ca_pem = provider.ca_pem();
  // With open_mic left empty, the service's constructor fills in the sound server's opener,
  // bypassing the fixture's fake.
  SpeechOptions options;  // the sound server's microphones
  options.settings = [this] { return settings; };
  app.services->set_service(Service::Speech, std::make_shared<SpeechService>(std::move(options)));

  EXPECT_EQ(invoke_text("start_stt", stt_args("ci_mic")), R"("started")");
  ASSERT_TRUE(provider.wait_for([](const auto& c) { return !c.empty() && c[0].audio.size() >= 16000; }));
  EXPECT_EQ(invoke_text("stop_stt"), "null");
  ASSERT_TRUE(events->wait_for("stt-stopped", 1));
  const auto rec = provider.connections()[0];
  // Silence would be all zero bytes, so one other value shows that real samples got through.
  EXPECT_TRUE(std::any_of(rec.audio.begin(), rec.audio.end(), [](std::uint8_t b) { return b != 0; }));
  // The last frame is left out because it is the empty one that ends the audio.
  for (std::size_t i = 0; i + 1 < rec.frames.size(); ++i) EXPECT_GT(rec.frames[i].length, 0u);
}

TEST_F(SpeechTest, DeviceNamesAndMicrophoneErrors) {
  // A provider that refuses the connection: every session still ends with its own "stt-stopped".
  for (const auto& device : std::vector<std::optional<std::string>>{std::nullopt, "", "default", "Built-in Mic"}) {
    EXPECT_EQ(invoke_text("start_stt", stt_args(device)), R"("started")");
  }
  // The empty name and "default" both reach the opener as no name at all, while a real name is
  // passed on unchanged.
  EXPECT_EQ(devices_asked,
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, "Built-in Mic"}));
  ASSERT_TRUE(events->wait_for("stt-stopped", 4));
  // Checked without a further wait, so each session has to report its error before its
  // "stt-stopped".
  EXPECT_EQ(events->count("engine-error"), 4u);
  EXPECT_EQ(events->texts("engine-error")[0].rfind("STT error: ", 0), 0u);

  // An unknown device: the error, and the session that was running is told to stop all the same.
  testing::FakeSttServer silent_provider;
  testing::SttScript silent;
  silent.silent = true;
  silent_provider.add_connection(silent);
  settings.stt_host = silent_provider.host_port();
  settings.ca_pem = silent_provider.ca_pem();
  EXPECT_EQ(invoke_text("start_stt", stt_args(std::nullopt)), R"("started")");
  // Waiting for sound makes sure the session is really running before the next start tries to
  // replace it.
  ASSERT_TRUE(silent_provider.wait_for([](const auto& c) { return !c.empty() && c[0].audio.size() >= 640; }));
  // Only the lower-case "default" means the default device. "Default" is taken as a device name,
  // which the opener does not know.
  EXPECT_EQ(invoke_text("start_stt", stt_args("Default")),
            "error: Mic error: Audio hardware error: Device 'Default' not found");
  // The fifth in total: four came from the refused sessions, and this one belongs to the session
  // that was replaced.
  ASSERT_TRUE(events->wait_for("stt-stopped", 5));
  for (int i = 0; i < 200 && *open_mics != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(*open_mics, 0);
  // No session is left, yet stopping answers null, however often it is called.
  EXPECT_EQ(invoke_text("stop_stt"), "null");
  EXPECT_EQ(invoke_text("stop_stt"), "null");
}

// Starts and stops from two threads: each start ends with exactly one "stt-stopped" and no microphone stays open.
TEST_F(SpeechTest, ManyStartsAndStopsFromTwoThreads) {
  // Starts and stops run in equal number but without any coordination, so a stop may find no
  // session, a new one or one that is already ending.
  constexpr int kStarts = 250;
  std::atomic<int> started{0};
  std::thread starter([&] {
    for (int i = 0; i < kStarts; ++i) {
      if (invoke_text("start_stt", stt_args(std::nullopt)) == R"("started")") ++started;
    }
  });
  std::thread stopper([&] {
    for (int i = 0; i < kStarts; ++i) (void)invoke_text("stop_stt");
  });
  starter.join();
  stopper.join();
  EXPECT_EQ(started.load(), kStarts);
  // Starts that no stop hit are ended by the next start or by the refused connection, so every one
  // of them gets here.
  ASSERT_TRUE(events->wait_for("stt-stopped", kStarts, std::chrono::seconds(60)));
  // The wait above ends at the 250th event. This pause gives a surplus one time to appear before
  // the exact count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events->count("stt-stopped"), static_cast<std::size_t>(kStarts));
  for (int i = 0; i < 500 && *open_mics != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(*open_mics, 0);
}

// Opening the microphone waits on the sound server, and one that accepts the connection and never answers holds each
// open for its limit. As many starts as the shared run time has threads wait on such a server at once: a ticker on
// the run time ticks meanwhile, and each start then answers the microphone's error.
TEST_F(SpeechTest, OpeningTheMicrophoneHoldsUpNothingOnTheSharedRunTime) {
  testing::SilentPulseServer server;
  ASSERT_TRUE(server.listening());
  testing::PulseServerOverride env(server.address());
  SpeechOptions options;  // the sound server's microphones
  options.settings = [this] { return settings; };
  app.services->set_service(Service::Speech, std::make_shared<SpeechService>(std::move(options)));
  struct Ticker {
    std::atomic<int> ticks{0};
    std::atomic<bool> done{false};
  };
  // Shared with the detached coroutine, which may still be finishing its last wait when the test
  // returns.
  auto ticker = std::make_shared<Ticker>();
  boost::asio::co_spawn(
      app.services->runtime().executor(),
      [ticker]() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor);
        while (!ticker->done) {
          tick.expires_after(std::chrono::milliseconds(10));
          co_await tick.async_wait(boost::asio::use_awaitable);
          ++ticker->ticks;
        }
      },
      boost::asio::detached);

  // With one start fewer than there are threads, a blocking open would still leave a thread for
  // the ticker and go unnoticed.
  const std::size_t starts = AsyncRuntime::default_thread_count();
  std::vector<std::unique_ptr<testing::Answers>> answers;
  for (std::size_t i = 0; i < starts; ++i) {
    // Held by pointer so that the objects stay in place when the vector grows.
    answers.push_back(std::make_unique<testing::Answers>());
    ASSERT_TRUE(
        invoke_handler(app, Invocation{"start_stt", stt_args(std::nullopt), false}, answers.back()->responder()));
  }
  const auto answered = [&] {
    return std::any_of(answers.begin(), answers.end(), [](const auto& a) { return a->count() > 0; });
  };
  // One accepted connection is enough to show that an open is now waiting on the silent server.
  ASSERT_TRUE(testing::wait_until([&] { return server.accepted() >= 1; }));
  const int before = ticker->ticks;
  // Five more ticks take about 50 ms. If the opens blocked the run time, an answer would come
  // first, end the wait and fail the next check.
  ASSERT_TRUE(testing::wait_until([&] { return ticker->ticks >= before + 5 || answered(); }));
  EXPECT_FALSE(answered()) << "the run time stood still until the microphone gave up";
  for (auto& a : answers) {
    ASSERT_TRUE(testing::wait_until([&] { return a->count() > 0; }));
    EXPECT_EQ(a->first().error(), "Mic error: Audio hardware error: No input device");
  }
  // The ticker checks this once per tick, so its coroutine ends shortly afterwards instead of
  // keeping the run time busy.
  ticker->done = true;
}

}  // namespace
}  // namespace voxantra
