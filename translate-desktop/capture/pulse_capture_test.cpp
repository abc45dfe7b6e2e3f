// The application capture against the real sound server the test runner starts (PULSE_SERVER): players are
// separate processes, and what the capture hears is judged by its frequency content.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/testing/private_pulse_server.h"
#include "base/testing/log_capture.h"
#include "capture/app_audio_source.h"
#include "capture/process_snapshot.h"
#include "capture/pulse_loopback.h"
#include "capture/testing/child_process.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::LogCapture;

constexpr const char* kPlayer = "/usr/bin/paplay";

// A 48 kHz mono 16-bit WAV file with a sine of `hz` (silence for 0).
void write_tone(const fs::path& path, double hz, double seconds) {
  const std::uint32_t rate = 48000;
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  std::vector<std::int16_t> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate));
  }
  auto le32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t data_bytes = frames * 2;
  out.write("RIFF", 4);
  le32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  le32(out, 16);
  le16(out, 1);
  le16(out, 1);
  le32(out, rate);
  le32(out, rate * 2);
  le16(out, 2);
  le16(out, 16);
  out.write("data", 4);
  le32(out, data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

std::vector<std::int16_t> to_samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Mean power of the signal at `hz` (a single-bin DFT), relative to full scale.
double power_at(const std::vector<std::int16_t>& s, double hz) {
  std::complex<double> acc = 0;
  for (std::size_t n = 0; n < s.size(); ++n) {
    acc += static_cast<double>(s[n]) / 32768.0 * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / 16000.0);
  }
  const double amplitude = 2.0 * std::abs(acc) / static_cast<double>(std::max<std::size_t>(s.size(), 1));
  return amplitude * amplitude;
}

// A process that starts playing only when told to: forked, it waits on a pipe, then becomes the player.
class DeferredPlayer {
 public:
  explicit DeferredPlayer(const fs::path& file) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string path = file.string();
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[1]);
      char c;
      if (read(fds[0], &c, 1) == 1) {
        execl(kPlayer, kPlayer, path.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(fds[0]);
    gate_ = fds[1];
  }
  ~DeferredPlayer() {
    if (gate_ >= 0) close(gate_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  void play() {
    const char c = 1;
    EXPECT_EQ(write(gate_, &c, 1), 1);
  }

 private:
  pid_t pid_ = -1;
  int gate_ = -1;
};

// A process whose children play the given files at once; it ends them when its gate closes.
class PlayerGroup {
 public:
  explicit PlayerGroup(const std::vector<fs::path>& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& f : files) paths.push_back(f.string());
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {  // only async-signal-safe calls from here on
      close(fds[1]);
      pid_t players[8];
      std::size_t started = 0;
      for (std::size_t i = 0; i < paths.size() && i < 8; ++i) {
        const pid_t p = fork();
        if (p == 0) {
          execl(kPlayer, kPlayer, paths[i].c_str(), static_cast<char*>(nullptr));
          _exit(127);
        }
        if (p > 0) players[started++] = p;
      }
      char c;
      while (read(fds[0], &c, 1) > 0) {
      }
      for (std::size_t i = 0; i < started; ++i) {
        kill(players[i], SIGTERM);
        waitpid(players[i], nullptr, 0);
      }
      _exit(0);
    }
    close(fds[0]);
    gate_ = fds[1];
  }
  ~PlayerGroup() {
    if (gate_ >= 0) close(gate_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int gate_ = -1;
};

// The sink input a process plays through, as the server reports it.
std::optional<std::uint32_t> sink_input_of(pid_t pid) {
  auto connection = pulse::Connection::open("capture test");
  if (!connection) return std::nullopt;
  auto inputs = connection.value()->sink_inputs();
  if (!inputs) return std::nullopt;
  for (const auto& input : inputs.value()) {
    auto it = input.properties.find("application.process.id");
    if (it != input.properties.end() && it->second == std::to_string(pid)) return input.index;
  }
  return std::nullopt;
}

// Threads of this process with the given (kernel-shortened) name.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

class PulseCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("PULSE_SERVER")) return;
    dir_ = fs::temp_directory_path() / ("capture-pulse-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    write_tone(dir_ / "440.wav", 440, 30);
    write_tone(dir_ / "1000.wav", 1000, 30);
    write_tone(dir_ / "silence.wav", 0, 30);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER is not set (the test runner starts PulseAudio)";
  }

  static ChildProcess play(const std::string& tone, std::vector<std::string> wrapper = {}) {
    wrapper.push_back(kPlayer);
    wrapper.push_back((dir_ / tone).string());
    auto child = ChildProcess::start(wrapper);
    EXPECT_TRUE(child);
    return std::move(*child);
  }

  static std::unique_ptr<AppAudioSource> capture(std::uint32_t pid, bool include_tree = true,
                                                 InputLevelCell level = make_input_level()) {
    AppCaptureLimits limits;
    limits.data_wait = 100ms;  // so that the ends of the input come quickly
    auto source = start_capture_with(make_pulse_loopback_backend(), limits, system_clock(), 16000, 1, pid, include_tree,
                                     std::move(level));
    EXPECT_TRUE(source);
    return source ? std::move(source).value() : nullptr;
  }

  struct Heard {
    std::vector<std::int16_t> samples;
    bool ended = false;
  };
  // Pulls chunks until `samples` samples came, the input ended, or `limit` passed.
  static Heard listen(AppAudioSource& source, std::size_t samples, std::chrono::milliseconds limit = 15s) {
    Heard heard;
    std::vector<std::uint8_t> bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < samples * 2 && std::chrono::steady_clock::now() < end && !heard.ended) {
      boost::asio::io_context io;
      boost::asio::co_spawn(io, source.next_chunk(), [&](const std::exception_ptr&, std::optional<PcmChunk> chunk) {
        if (!chunk) heard.ended = true;
        if (chunk) bytes.insert(bytes.end(), chunk->begin(), chunk->end());
      });
      io.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()) + 1ms);
    }
    heard.samples = to_samples(bytes);
    return heard;
  }

  static inline fs::path dir_;
};

TEST_F(PulseCapture, EachCaptureHearsOnlyItsOwnProcess) {
  auto low = play("440.wav");
  auto high = play("1000.wav");
  auto level = make_input_level();
  auto hear_low = capture(static_cast<std::uint32_t>(low.pid()), true, level);
  auto hear_high = capture(static_cast<std::uint32_t>(high.pid()));
  const auto a = listen(*hear_low, 16000);
  const auto b = listen(*hear_high, 16000);
  ASSERT_GE(a.samples.size(), 16000u);
  ASSERT_GE(b.samples.size(), 16000u);
  EXPECT_GT(power_at(a.samples, 440), 100 * power_at(a.samples, 1000));
  EXPECT_GT(power_at(b.samples, 1000), 100 * power_at(b.samples, 440));
  EXPECT_GT(power_at(a.samples, 440), 0.01);  // the tone's amplitude is 12000/32768
  EXPECT_GT(level->load(), 0.5f);
}

TEST_F(PulseCapture, ChildProcessesAreIncludedWhenTheTreeIsAsked) {
  auto wrapped = play("440.wav", {"/usr/bin/timeout", "60"});  // the player is the child of `timeout`
  auto tree = capture(static_cast<std::uint32_t>(wrapped.pid()), true);
  auto alone = capture(static_cast<std::uint32_t>(wrapped.pid()), false);
  const auto heard = listen(*tree, 16000);
  ASSERT_GE(heard.samples.size(), 16000u);
  EXPECT_GT(power_at(heard.samples, 440), 0.01);
  const auto nothing = listen(*alone, 16000, 1500ms);
  EXPECT_FALSE(nothing.ended);
  EXPECT_TRUE(nothing.samples.empty());
}

TEST_F(PulseCapture, SeveralSinkInputsOfTheTreeAreMixed) {
  PlayerGroup group({dir_ / "440.wav", dir_ / "1000.wav"});
  ASSERT_GT(group.pid(), 0);
  auto source = capture(static_cast<std::uint32_t>(group.pid()));
  // Skip the start, when only one of the two players may be running yet.
  listen(*source, 8000);
  const auto heard = listen(*source, 16000);
  ASSERT_GE(heard.samples.size(), 16000u);
  EXPECT_GT(power_at(heard.samples, 440), 0.01);
  EXPECT_GT(power_at(heard.samples, 1000), 0.01);
  EXPECT_LT(power_at(heard.samples, 700), 0.001);
}

TEST_F(PulseCapture, ASinkInputThatStartsLaterIsPickedUp) {
  DeferredPlayer player(dir_ / "1000.wav");
  ASSERT_GT(player.pid(), 0);
  LogCapture log;
  auto source = capture(static_cast<std::uint32_t>(player.pid()));
  ASSERT_TRUE(log.wait_for("info Pulse loopback: capture loop started, src=16000Hz ch=1 bytes_per_frame=2"));
  player.play();
  const auto heard = listen(*source, 16000);
  ASSERT_GE(heard.samples.size(), 16000u);
  EXPECT_GT(power_at(heard.samples, 1000), 0.01);
}

TEST_F(PulseCapture, ASinkInputMovedToAnotherSinkIsFollowed) {
  const std::string sink = "capture_test_" + std::to_string(getpid());
  auto loader = ChildProcess::start({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=" + sink});
  ASSERT_TRUE(loader);
  const auto module = loader->read_line();
  loader->stop();
  ASSERT_TRUE(module && !module->empty());

  auto player = play("440.wav");
  auto source = capture(static_cast<std::uint32_t>(player.pid()));
  ASSERT_GE(listen(*source, 8000).samples.size(), 8000u);
  const auto input = sink_input_of(player.pid());
  ASSERT_TRUE(input);
  auto mover = ChildProcess::start({"/usr/bin/pactl", "move-sink-input", std::to_string(*input), sink});
  ASSERT_TRUE(mover);
  mover->stop();
  listen(*source, 100000, 500ms);  // drop what was heard around the move
  const auto after = listen(*source, 16000);
  ASSERT_GE(after.samples.size(), 16000u);
  EXPECT_GT(power_at(after.samples, 440), 0.01);

  auto unloader = ChildProcess::start({"/usr/bin/pactl", "unload-module", *module});
  if (unloader) unloader->stop();
}

TEST_F(PulseCapture, AProcessThatPlaysNothingGivesSilenceNotAnError) {
  LogCapture log;
  auto idle = ChildProcess::start({"/bin/sleep", "60"});
  ASSERT_TRUE(idle);
  auto quiet = play("silence.wav");
  auto level = make_input_level();
  auto hear_idle = capture(static_cast<std::uint32_t>(idle->pid()));
  auto hear_quiet = capture(static_cast<std::uint32_t>(quiet.pid()), true, level);

  const auto zeros = listen(*hear_quiet, 16000);
  ASSERT_GE(zeros.samples.size(), 16000u);
  EXPECT_TRUE(std::all_of(zeros.samples.begin(), zeros.samples.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(level->load(), 0.0f);

  // Many data waits pass without an end: a silent target is a healthy capture.
  const auto none = listen(*hear_idle, 16000, 1500ms);
  EXPECT_FALSE(none.ended);
  EXPECT_TRUE(none.samples.empty());
  EXPECT_FALSE(hear_idle->capture_ended());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("capture failed"), std::string::npos) << line;
}

TEST_F(PulseCapture, DroppingTheSourceEndsItsCaptureThread) {
  auto player = play("440.wav");
  auto source = capture(static_cast<std::uint32_t>(player.pid()));
  ASSERT_GE(listen(*source, 1600).samples.size(), 1600u);
  EXPECT_EQ(threads_named("app-audio-captu"), 1);
  source.reset();
  EXPECT_EQ(threads_named("app-audio-captu"), 0);
}

TEST_F(PulseCapture, AnUnknownProcessEndsTheCaptureWithItsText) {
  std::uint32_t pid = 4'000'000;
  while (process_exists(pid)) ++pid;
  LogCapture log;
  auto source = capture(pid);
  ASSERT_TRUE(log.wait_for("error AppAudioSource capture failed: No such process (pid " + std::to_string(pid) + ")"));
  const auto heard = listen(*source, 16000);
  EXPECT_TRUE(heard.ended);
  EXPECT_EQ(log.count("warning AppAudioSource: no data for ~9 s, capture likely dead — ending session"), 1u);
}

TEST_F(PulseCapture, WithoutAServerTheAttemptsAreRetriedThenTheCaptureFails) {
  const std::string saved = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", ("unix:" + (dir_ / "no-such-socket").string()).c_str(), 1);
  LogCapture log;
  auto idle = ChildProcess::start({"/bin/sleep", "60"});
  ASSERT_TRUE(idle);
  auto source = capture(static_cast<std::uint32_t>(idle->pid()));
  const bool failed = log.wait_for(
      "error AppAudioSource capture failed: capture failed after 3 attempts: connect to the sound server: "
      "Connection refused");
  setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_TRUE(failed);
  EXPECT_EQ(log.count("info Pulse loopback: retrying pid=" + std::to_string(idle->pid()) + " in 200ms (attempt 2)"),
            1u);
}

// The sound server dies during a capture and does not come back: the capture fails with its text and the input
// ends, rather than waiting for ever.
TEST_F(PulseCapture, ADeadServerEndsTheCaptureAndItsInput) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  LogCapture log;
  auto player = play("440.wav");
  auto source = capture(static_cast<std::uint32_t>(player.pid()));
  ASSERT_GE(listen(*source, 3200).samples.size(), 3200u);
  server.kill();
  const auto rest = listen(*source, 1'000'000, 20s);
  EXPECT_TRUE(rest.ended);
  EXPECT_TRUE(source->capture_ended());
  EXPECT_EQ(log.count("warning AppAudioSource: no data for ~9 s, capture likely dead — ending session"), 1u);
  bool failure_logged = false;
  for (const auto& line : log.lines()) failure_logged |= line.rfind("error AppAudioSource capture failed: ", 0) == 0;
  EXPECT_TRUE(failure_logged);
}

}  // namespace
}  // namespace voxantra
