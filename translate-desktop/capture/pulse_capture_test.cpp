// The application capture against the real sound server the test runner starts (PULSE_SERVER): players are
// separate processes, and what the capture hears is judged by its frequency content.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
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
// A player on PipeWire's own interface (no libpulse): its process id is on its client only.
constexpr const char* kNativePlayer = "/usr/bin/pw-play";

// A 48 kHz 16-bit WAV file with a sine of `hz` (silence for 0) at `amplitude` of full scale on each of `channels`.
void write_tone(const fs::path& path, double hz, double seconds, double amplitude = 12000.0 / 32767.0,
                std::uint16_t channels = 1) {
  const std::uint32_t rate = 48000;
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  std::vector<std::int16_t> samples(std::size_t{frames} * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto s =
        static_cast<std::int16_t>(std::lround(32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate)));
    for (std::uint16_t c = 0; c < channels; ++c) samples[std::size_t{i} * channels + c] = s;
  }
  auto le32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t data_bytes = frames * 2 * channels;
  out.write("RIFF", 4);
  le32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  le32(out, 16);
  le16(out, 1);
  le16(out, channels);
  le32(out, rate);
  le32(out, rate * 2 * channels);
  le16(out, static_cast<std::uint16_t>(2 * channels));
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

// A process whose children play the given files at once, each with its player (paplay unless named); it ends them
// when its gate closes.
class PlayerGroup {
 public:
  explicit PlayerGroup(const std::vector<fs::path>& files, const std::vector<std::string>& programs_of_files = {}) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& f : files) paths.push_back(f.string());
    std::vector<std::string> programs = programs_of_files;
    programs.resize(paths.size(), kPlayer);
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
          execl(programs[i].c_str(), programs[i].c_str(), paths[i].c_str(), static_cast<char*>(nullptr));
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

// A chosen process without a sound stream is reported once its time is up; one that plays (silence too) is not.
TEST_F(PulseCapture, AProcessWithoutASoundStreamIsReportedOnce) {
  auto idle = ChildProcess::start({"/bin/sleep", "60"});
  ASSERT_TRUE(idle);
  auto quiet = play("silence.wav");
  AppCaptureLimits limits;
  limits.data_wait = 100ms;
  limits.no_stream_notice = 1000ms;
  auto open = [&](pid_t pid) {
    auto source = start_capture_with(make_pulse_loopback_backend(), limits, system_clock(), 16000, 1,
                                     static_cast<std::uint32_t>(pid), true, make_input_level());
    EXPECT_TRUE(source);
    return std::move(source).value();
  };
  auto hear_idle = open(idle->pid());
  auto hear_quiet = open(quiet.pid());
  ASSERT_GE(listen(*hear_quiet, 32000).samples.size(), 32000u);  // two seconds: past the notice's time
  std::optional<std::string> notice;
  for (int k = 0; k < 200 && !notice; ++k) {
    notice = hear_idle->take_notice();
    if (!notice) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(notice, "The chosen application has played no sound for 1 s: the lesson hears nothing from it");
  EXPECT_FALSE(hear_idle->take_notice());
  EXPECT_FALSE(hear_quiet->take_notice());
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

// The level a capture hears is the program's own, on either server: the sink's channels come as they are and are
// mixed down here (the servers' own mix-downs differ by 3 dB, and a loud stereo program clipped on PipeWire).
struct LevelCase {
  const char* name;
  std::uint16_t channels;
  double amplitude;  // of full scale, on every channel
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class PulseCaptureLevel : public PulseCapture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PulseCaptureLevel, PeakWithinOneDecibelOfTheProgramAndNothingAtFullScale) {
  const LevelCase& c = GetParam();
  const fs::path file = dir_ / (std::string(c.name) + ".wav");
  write_tone(file, 440, 30, c.amplitude, c.channels);
  auto player = ChildProcess::start({kPlayer, file.string()});
  ASSERT_TRUE(player);
  auto source = capture(static_cast<std::uint32_t>(player->pid()));
  listen(*source, 8000);  // past the start of the stream and the resampler's settling
  const auto heard = listen(*source, 16000);
  ASSERT_GE(heard.samples.size(), 16000u);
  int peak = 0;
  double squares = 0;
  std::size_t at_full_scale = 0;
  for (const std::int16_t s : heard.samples) {
    peak = std::max(peak, std::abs(static_cast<int>(s)));
    squares += static_cast<double>(s) * s;
    if (s >= 32767 || s <= -32767) ++at_full_scale;
  }
  const double expected = 32767.0 * c.amplitude;
  const double db = 20.0 * std::log10(std::max(peak, 1) / expected);
  std::printf("%s on %s: peak %d (%+.2f dB), rms %.0f, %zu of %zu samples at full scale\n", c.name,
              testing::sound_server_is_pipewire() ? "PipeWire" : "PulseAudio", peak, db,
              std::sqrt(squares / static_cast<double>(heard.samples.size())), at_full_scale, heard.samples.size());
  EXPECT_NEAR(db, 0.0, 1.0) << "peak " << peak << " for a program at " << expected;
  EXPECT_EQ(at_full_scale, 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, PulseCaptureLevel,
                         ::testing::Values(LevelCase{"mono_half", 1, 0.5}, LevelCase{"mono_loud", 1, 0.9},
                                           LevelCase{"stereo_half", 2, 0.5}, LevelCase{"stereo_loud", 2, 0.9}),
                         [](const ::testing::TestParamInfo<LevelCase>& row) { return std::string(row.param.name); });

// Every player of the chosen tree is heard, whichever interface it plays through: libpulse puts the process id on the
// stream, PipeWire's own interface only on the stream's client. The native player needs PipeWire.
struct TargetCase {
  const char* name;
  std::vector<std::string> players;  // the first plays 440 Hz, the second 1000 Hz
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class PulseCaptureTarget : public PulseCapture, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(PulseCaptureTarget, EveryPlayerOfTheTreeIsHeard) {
  const TargetCase& c = GetParam();
  const bool native = std::find(c.players.begin(), c.players.end(), kNativePlayer) != c.players.end();
  if (native && !testing::sound_server_is_pipewire()) {
    GTEST_SKIP() << "a native PipeWire player needs PipeWire";
  }
  const std::vector<fs::path> all = {dir_ / "440.wav", dir_ / "1000.wav"};
  PlayerGroup group(std::vector<fs::path>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.players.size())),
                    c.players);
  ASSERT_GT(group.pid(), 0);
  auto source = capture(static_cast<std::uint32_t>(group.pid()));
  listen(*source, 8000, 8s);  // the start, when not every player may be running yet
  const auto heard = listen(*source, 16000, 8s);
  ASSERT_GE(heard.samples.size(), 16000u) << "nothing heard from " << c.name;
  // Heard at all (a player not captured gives nothing at its tone): a native player starved of the processor plays
  // with gaps, so the level is not judged here.
  EXPECT_GT(power_at(heard.samples, 440), 0.001);
  if (c.players.size() > 1) {
    EXPECT_GT(power_at(heard.samples, 1000), 0.001);
  }
}

INSTANTIATE_TEST_SUITE_P(Players, PulseCaptureTarget,
                         ::testing::Values(TargetCase{"libpulse", {kPlayer}}, TargetCase{"native", {kNativePlayer}},
                                           TargetCase{"libpulse_and_native", {kPlayer, kNativePlayer}}),
                         [](const ::testing::TestParamInfo<TargetCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace voxantra
