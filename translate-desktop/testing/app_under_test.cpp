/*
 * Gives a test its own surroundings for the real application: a temporary folder as its profile, a
 * session bus and keyring of its own, fake relay, live and HTTPS servers, and on request an audio
 * sink. SetUp makes the folder, the secrets and the fakes; launch() then brings up bus and
 * keyring, writes a wrapper script and starts the application through the driver or as a plain
 * child. The two shell scripts report back through small files in the folder (services-ready,
 * app.pid, exit-code), which the methods here poll. Events from the page are collected in window
 * variables and read back by script. TearDown ends the processes first and searches the logs for
 * the secrets afterwards.
 */
#include "testing/app_under_test.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "base/json_writer.h"

extern char** environ;

namespace voxantra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string random_hex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += kDigits[device() % 16];
  return out;
}

// A missing or unreadable file gives an empty string, not an error. app_pid() and exit_code() rely
// on this: empty means "not written yet".
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const fs::path& path, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only now still sets the stream's fail state,
  // which the return value tests.
  out.close();
  std::error_code ec;
  fs::permissions(path, perms, ec);
  return static_cast<bool>(out) && !ec;
}

// Whether `pid` is still the process started with `home` as its HOME. A pid read from a file outlives its process:
// the kernel hands it (or a thread id, which /proc and kill() also accept) to someone else, often within minutes on
// a busy machine, and a signal sent by number alone would then end another test's process.
bool process_is_ours(pid_t pid, const std::string& home) {
  // app_pid() answers 0 when there is no pid file, and kill() takes 0 and negative numbers as
  // process groups, so such a number must not pass as a process.
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  std::string line;
  bool leader = false;
  while (std::getline(status, line)) {
    // /proc/<id>/status exists for a thread id too, but its Tgid line then names the process the
    // thread belongs to. Only a process's main thread has Tgid equal to the number asked for.
    if (line.rfind("Tgid:", 0) == 0) leader = std::atol(line.c_str() + 5) == pid;
  }
  if (!leader) return false;
  const std::string environment = read_file(proc + "/environ");  // empty once the process is a zombie
  const std::string wanted = "HOME=" + home;
  // Entries are separated by NUL bytes and compared whole, so a HOME that merely begins with the
  // wanted path does not match. In "A=1\0HOME=/x\0" the first entry ends at 3, the next starts at
  // 4 and ends at 11. The min() covers a last entry without a NUL.
  for (std::size_t at = 0; at < environment.size();) {
    const std::size_t end = std::min(environment.find('\0', at), environment.size());
    if (environment.compare(at, end - at, wanted) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Keeps the variables of `base` not named in `replaced`, then adds `replaced`.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& replaced,
                                            const std::vector<std::string>& dropped) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool skip = false;
    for (const auto& [k, _] : replaced) skip = skip || name == k;
    for (const auto& d : dropped) skip = skip || name == d;
    if (!skip) out.emplace_back(entry);
  }
  // `dropped` filters the inherited variables only: a name that stands in both lists is still
  // added here with its new value. start_services() depends on that for VOX_KEY and
  // VOX_KEYRING_LOCKED.
  for (const auto& [k, v] : replaced) out.push_back(std::string(k).append("=").append(v));
  return out;
}

// A sine tone of 24 kHz 16-bit little-endian mono PCM: what the fake model "says".
std::vector<std::uint8_t> tone_24k(int ms) {
  // 24 samples make a millisecond, two bytes each: 100 ms is 2400 samples or 4800 bytes, the piece
  // size greeting_script() cuts.
  const int samples = 24 * ms;
  std::vector<std::uint8_t> pcm;
  pcm.reserve(static_cast<std::size_t>(samples) * 2);
  for (int i = 0; i < samples; ++i) {
    auto s = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 330.0 * i / 24000.0)));
    pcm.push_back(static_cast<std::uint8_t>(s & 0xff));
    pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
  }
  return pcm;
}

// Run by start_services() as the leader of a process group. The steps depend on each other: the
// bus socket must exist (waited for up to 200 x 0.05 s = 10 s) before the keyring can join the
// bus, and the keyring must own its bus name (up to 30 s) before a key can be stored. Exit code 3
// means that the keyring did not appear, 4 that the key could not be stored. services-ready is
// written last, and the closing wait keeps the shell alive as long as its daemons, so an early end
// of the shell means a failed start.
constexpr const char* kServicesScript = R"SH(
set -u
# A locked keyring here is one that cannot ask: without a display its prompter (started by the bus) cannot open, so
# the keyring refuses at once instead of waiting for a person at a prompt nobody sees.
no_display=""
if [ -n "${VOX_KEYRING_LOCKED:-}" ]; then no_display="env -u DISPLAY -u WAYLAND_DISPLAY"; fi
$no_display dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$VOX_DIR/dbus.log" 2>&1 &
i=0
while [ ! -S "$XDG_RUNTIME_DIR/bus" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
if [ -n "${VOX_KEYRING_LOCKED:-}" ]; then
  $no_display gnome-keyring-daemon --foreground --components=secrets >"$VOX_DIR/keyring.log" 2>&1 &
else
  (printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$VOX_DIR/keyring.log" 2>&1) &
fi
gdbus wait --session --timeout 30 org.freedesktop.secrets || exit 3
if [ -n "${VOX_KEY:-}" ]; then
  printf %s "$VOX_KEY" | secret-tool store --label=Voxantra service com.voxantra.kyvelmora username apiKey || exit 4
fi
: >"$VOX_DIR/services-ready"
wait
)SH";

// Runs a command line and answers its standard output (empty when it failed).
std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose() gives the command's wait status. Output read before a failure is thrown away, so
  // callers need only test for an empty string.
  return ::pclose(pipe) == 0 ? out : std::string();
}

}  // namespace

// The strings leaked_lines() searches for: three for each of the three secrets, nine in all. The
// relay session id is not among them. SetUp must have filled the secrets first, as a value shorter
// than 24 characters makes the subtraction wrap and substr throw.
std::vector<std::string> Sentinels::needles() const {
  std::vector<std::string> out;
  for (const std::string* s : {&api_key, &live_key, &resumption_handle}) {
    out.push_back(*s);
    // The halves catch a secret that was logged shortened or cut. For a 32-character key the
    // unique part starts at index 8, and a line that holds just its first or last 12 digits still
    // counts as a leak.
    const std::string unique = s->substr(s->size() - 24);  // each ends in 24 random digits
    out.push_back(unique.substr(0, 12));
    out.push_back(unique.substr(12));
  }
  return out;
}

// launch() starts the driver itself, because the application's environment names the folder and
// the fakes, which exist only after SetUp. The flag is set in the constructor since the base SetUp
// runs before the rest of this one.
AppUnderTest::AppUnderTest() { driver_in_setup_ = false; }
AppUnderTest::~AppUnderTest() = default;

void AppUnderTest::SetUp() {
  webdriver::Session::SetUp();
  // A skip or a fatal failure in the base SetUp does not end this function by itself. Returning
  // here leaves dir_ empty, which TearDown and app_pid() check for.
  if (IsSkipped() || HasFatalFailure()) return;

  // mkdtemp() writes the chosen name over the X's, so this must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/vox-app-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir_ = tmpl;

  // Random for each test: 24 hex digits are 96 bits, so a match in the logs is no coincidence and
  // cannot stem from another run.
  sentinels_.api_key = "vxa_lve_" + random_hex(24);
  sentinels_.live_key = "live-" + random_hex(24);
  sentinels_.resumption_handle = "resume-" + random_hex(24);
  sentinels_.relay_session_id = "relay-session-" + random_hex(8);

  relay_ = std::make_unique<FakeRelay>();
  // The handler holds a copy of the secrets as they are now; a later change to sentinels_ would
  // not reach its replies.
  relay_->server().on("POST", "/v1/connect", [s = sentinels_](const RecordedRequest&) {
    return FakeRelay::connect_reply(s.relay_session_id, s.live_key);
  });
  FakeServerOptions live_options;
  // The same key the relay hands out in its connect reply, which ties the two fakes together: the
  // application has to carry the key from one to the other.
  live_options.expected_key = sentinels_.live_key;
  live_ = std::make_unique<FakeLiveServer>(live_options);
  service_ = std::make_unique<FakeHttpsServer>();

  // One trust file with every fake's CA, as SSL_CERT_FILE.
  ca_file_ = dir_ + "/test-ca.pem";
  ASSERT_TRUE(write_file(ca_file_, relay_->ca_pem() + "\n" + live_->ca_pem() + "\n" + service_->ca_pem() + "\n"));
}

// The order matters. The application goes before the bus and keyring it uses, the logs are
// searched once the processes have been ended, and the choice to keep the folder comes after that
// search, so a leak keeps the folder too.
void AppUnderTest::TearDown() {
  if (!session_.empty()) {
    webdriver::request("DELETE", session_, {}, 15);
    session_.clear();
  }
  // The application is the wrapper's child, not the driver's: end it by its own id if it is still there.
  if (pid_t app = app_pid(); app_running()) {
    ::kill(app, SIGTERM);
    for (int i = 0; i < 100 && app_running(); ++i) std::this_thread::sleep_for(50ms);
    if (app_running()) ::kill(app, SIGKILL);
  }
  // Copies are direct children of the test, so their numbers stay theirs until waitpid() collects
  // them and need no check against /proc.
  for (pid_t copy : copies_) {
    ::kill(copy, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(copy, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    // If the loop above has already collected the copy, this call returns -1 (no such child) and
    // not 0, so SIGKILL is not sent to a number that may have a new owner.
    if (::waitpid(copy, nullptr, WNOHANG) == 0) {
      ::kill(copy, SIGKILL);
      ::waitpid(copy, nullptr, 0);
    }
  }
  copies_.clear();
  // The wrapper gets no signal: it ends by itself after the application and is collected here,
  // with up to 5 s (100 x 50 ms) to do so.
  if (plain_wrapper_ > 0) {
    for (int i = 0; i < 100 && ::waitpid(plain_wrapper_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    plain_wrapper_ = 0;
  }
  webdriver::Session::TearDown();
  stop_services();
  if (scan_logs_for_secrets_ && !dir_.empty()) {
    const std::vector<std::string> leaked = leaked_lines();
    // The streamed part of EXPECT_TRUE is evaluated only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(leaked.empty()) << leaked.size() << " log lines hold a secret, the first: " << leaked.front();
  }
  // The sink lives in the PulseAudio server, not in the test's folder, and would outlast the test
  // if it were not unloaded.
  if (!speaker_module_.empty()) (void)run_output("pactl unload-module " + speaker_module_);
  if (HasFailure()) keep_folder_ = true;
  if (!dir_.empty()) {
    if (keep_folder_) {
      std::printf("app folder kept for a look: %s (app.log holds the application's output)\n", dir_.c_str());
    } else {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }
}

// Shared by the application, its copies and the services, so that they meet on one bus and in one
// profile. HOME also serves as the mark by which process_is_ours() knows the application, and the
// bus address must name the same socket the services script waits for, $XDG_RUNTIME_DIR/bus.
std::vector<std::pair<std::string, std::string>> AppUnderTest::profile_variables() const {
  return {
      {"HOME", dir_ + "/home"},
      {"XDG_CONFIG_HOME", dir_ + "/home/.config"},
      {"XDG_DATA_HOME", dir_ + "/home/.local/share"},
      {"XDG_CACHE_HOME", dir_ + "/home/.cache"},
      {"XDG_STATE_HOME", dir_ + "/home/.local/state"},
      {"XDG_RUNTIME_DIR", dir_ + "/run"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/run/bus"},
  };
}

std::vector<std::string> AppUnderTest::app_environment(const LaunchOptions& options) const {
  std::vector<std::pair<std::string, std::string>> vars = profile_variables();
  vars.insert(vars.end(), {
                              {"SSL_CERT_FILE", ca_file_},
                              {"VOXANTRA_RELAY_URL", relay_->server_url()},
                              {"VOXANTRA_LIVE_HOST", live_->host_port()},
                              {"VOXANTRA_SERVICE_URL", service_->base_url() + "/"},
                              {"VOXANTRA_LOG", options.log_level},
                              {"GDK_BACKEND", "x11"},
                          });
  // A test's own variables win over the defaults above: a VOXANTRA_LOG given here overwrites the
  // value from log_level, while an unknown name is appended.
  for (const auto& [k, v] : options.env) {
    bool replaced = false;
    for (auto& [name, value] : vars) {
      if (name == k) {
        value = v;
        replaced = true;
      }
    }
    if (!replaced) vars.emplace_back(k, v);
  }
  // Inherited values of these would work against the ones set above: a Wayland display against the
  // x11 backend, a certificate directory against the single trust file. A test can still set one
  // through options.env, since dropping touches inherited variables only.
  return merged_environment(vars, {"WAYLAND_DISPLAY", "APPDATA", "SSL_CERT_DIR"});
}

bool AppUnderTest::start_services(bool store_key, bool keyring_unlocked) {
  std::vector<std::pair<std::string, std::string>> vars = profile_variables();
  vars.emplace_back("VOX_DIR", dir_);
  // The script stores whatever key it is given and gives up if that fails, so a locked keyring
  // gets no key even when store_key is set.
  if (store_key && keyring_unlocked) vars.emplace_back("VOX_KEY", sentinels_.api_key);
  if (!keyring_unlocked) vars.emplace_back("VOX_KEYRING_LOCKED", "1");
  // Dropping both names keeps a value from the developer's own shell from switching on a branch of
  // the script that was not asked for.
  std::vector<std::string> env = merged_environment(vars, {"VOX_KEY", "VOX_KEYRING_LOCKED"});
  std::vector<char*> envp;
  envp.reserve(env.size());
  // envp points into the strings of env, so env must stay alive and unchanged until posix_spawn
  // has returned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so the bus, keyring and their helpers end together
  const char* argv[] = {"/bin/sh", "-c", kServicesScript, nullptr};
  const int spawned = posix_spawn(&services_, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), envp.data());
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    // Back to 0 so that stop_services() has nothing to signal. posix_spawn returns its error
    // number instead of setting errno, hence strerror(spawned).
    services_ = 0;
    ADD_FAILURE() << "could not start the private bus and keyring: " << std::strerror(spawned);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(dir_ + "/services-ready")) return true;
    int status = 0;
    // The status printed is the raw wait status, with the exit code in its second byte: exit 3 (no
    // keyring) reads as 768, exit 4 (key not stored) as 1024.
    if (::waitpid(services_, &status, WNOHANG) == services_) {
      ADD_FAILURE() << "the private bus and keyring ended early (status " << status
                    << "): " << read_file(dir_ + "/keyring.log") << read_file(dir_ + "/dbus.log");
      services_ = 0;
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "the private bus and keyring did not come up in 60 s";
  return false;
}

void AppUnderTest::stop_services() {
  // With services_ at 0 the negated number would still be 0, which kill() takes as the caller's
  // own group: the test run would end itself.
  if (services_ <= 0) return;
  ::kill(-services_, SIGTERM);
  for (int i = 0; i < 60; ++i) {
    if (::waitpid(services_, nullptr, WNOHANG) == services_) break;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(-services_, SIGKILL);  // whatever of the group is left (the keyring's helpers)
  ::waitpid(services_, nullptr, WNOHANG);
  services_ = 0;
}

// Needs SetUp's folder and fakes. The services come before the application because it meets the
// bus and the stored key as it starts. With through_driver false it returns once the pid is known,
// without a page or recorded events.
bool AppUnderTest::launch(const LaunchOptions& options) {
  for (const char* sub :
       {"/home/.config", "/home/.local/share", "/home/.local/state", "/home/.cache", "/run", "/work"}) {
    fs::create_directories(dir_ + sub);
  }
  fs::permissions(dir_ + "/run", fs::perms::owner_all);
  if (!start_services(options.store_api_key, options.keyring_unlocked)) return false;
  if (options.own_speaker) {
    speaker_ = "vox_speaker_" + random_hex(8);
    // pactl prints the new module's index and a newline. The trim leaves the bare number, as in
    // "23", which TearDown puts into its unload command; empty output means that the command
    // failed.
    std::string module = run_output("pactl load-module module-null-sink sink_name=" + speaker_ + " rate=48000");
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    if (module.empty()) {
      ADD_FAILURE() << "could not make a null sink in the test run's PulseAudio";
      return false;
    }
    speaker_module_ = module;
  }

  // The driver starts this wrapper as the browser; it runs the application, sends its output to app.log and keeps
  // its pid and exit code.
  const std::string wrapper = dir_ + "/voxantra-under-test";
  // The application runs as a child, not by exec, so that the script outlives it and can note its
  // exit code. Both files are written under another name and moved into place, so a polling reader
  // sees a whole number or no file. The loop is there because a trapped signal makes `wait` return
  // early: while `kill -0` still finds the child, the script waits again.
  std::ostringstream sh;
  sh << "#!/bin/sh\n"
     << "\"" << VOX_VOXANTRA_BIN << "\" \"$@\" >>\"" << dir_ << "/app.log\" 2>&1 &\n"
     << "child=$!\n"
     << "echo \"$child\" >\"" << dir_ << "/app.pid.tmp\" && mv \"" << dir_ << "/app.pid.tmp\" \"" << dir_
     << "/app.pid\"\n"
     << "trap 'kill -TERM \"$child\" 2>/dev/null' TERM INT HUP\n"
     << "while :; do\n"
     << "  wait \"$child\"; rc=$?\n"
     << "  kill -0 \"$child\" 2>/dev/null || break\n"
     << "done\n"
     << "echo \"$rc\" >\"" << dir_ << "/exit-code.tmp\" && mv \"" << dir_ << "/exit-code.tmp\" \"" << dir_
     << "/exit-code\"\n"
     << "exit \"$rc\"\n";
  if (!write_file(wrapper, sh.str(), fs::perms::owner_all)) {
    ADD_FAILURE() << "could not write " << wrapper;
    return false;
  }

  if (!options.through_driver) {
    // Kept for relaunch_plain(), which starts the wrapper again with exactly this environment.
    plain_env_ = app_environment(options);
    return start_plain(wrapper, plain_env_);
  }
  launched_at_ = std::chrono::steady_clock::now();
  if (!start_driver(app_environment(options), dir_ + "/work", dir_ + "/driver.log")) return false;
  if (!start_app(wrapper)) return false;
  if (!wait_for("window.__voxantra && document.readyState === 'complete'", 60)) {
    ADD_FAILURE() << "the page did not load; app.log:\n" << log_text();
    return false;
  }
  // Comes after the page has loaded because it registers a listener through window.__voxantra.
  // States sent before this point are not recorded.
  record_events("engine-state");
  return true;
}

bool AppUnderTest::start_plain(const std::string& wrapper, std::vector<std::string> env) {
  std::vector<char*> envp;
  envp.reserve(env.size());
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string work = dir_ + "/work";
  // Changes the directory in the child alone; the test process stays where it is. It is the same
  // folder the driver is given.
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  const char* argv[] = {wrapper.c_str(), nullptr};
  pid_t pid = 0;
  launched_at_ = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, wrapper.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << wrapper << ": " << std::strerror(spawned);
    return false;
  }
  plain_wrapper_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Any pid file counts as a start, so one from an earlier run must be gone by now; stop_plain()
    // removes it.
    if (app_pid() != 0) return true;
    std::this_thread::sleep_for(2ms);
  }
  ADD_FAILURE() << "the application did not start in 30 s";
  return false;
}

bool AppUnderTest::stop_plain() {
  if (plain_wrapper_ <= 0) return false;
  if (pid_t app = app_pid(); app_running()) {
    ::kill(app, SIGTERM);
    for (int i = 0; i < 200 && app_running(); ++i) std::this_thread::sleep_for(50ms);
    if (app_running()) ::kill(app, SIGKILL);
  }
  // The wrapper ends once the application has.
  for (int i = 0; i < 200 && ::waitpid(plain_wrapper_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  plain_wrapper_ = 0;
  std::error_code ec;
  // Left in place, the old files would make the next start_plain() return at once with the old pid
  // and exit_code() report the previous run.
  fs::remove(dir_ + "/app.pid", ec);
  fs::remove(dir_ + "/exit-code", ec);
  return true;
}

// Works only after a launch with through_driver false: otherwise stop_plain() answers false and
// nothing is started. Folder, services and fakes stay as they are, so the application meets its
// own earlier profile.
bool AppUnderTest::relaunch_plain() { return stop_plain() && start_plain(dir_ + "/voxantra-under-test", plain_env_); }

// True once the expression has held at every poll, about 100 ms apart, for hold_ms on end; a false
// or throwing poll starts the count again. With hold_ms 2000, true from 500 ms on gives success at
// the first poll from 2500 ms, but a false one at 1500 ms resets it. The script limit is 10 s
// longer than timeout_s so that the page's own deadline answers first.
bool AppUnderTest::wait_for_steady(const std::string& expression, int hold_ms, int timeout_s) {
  json::Value r = execute_async(
      "const done = arguments[arguments.length - 1];"
      "const until = Date.now() + " +
          std::to_string(timeout_s * 1000) +
          ";"
          "let since = null;"
          "const poll = () => { let ok = false; try { ok = !!(" +
          expression +
          "); } catch (e) {}"
          "  const now = Date.now(); if (!ok) since = null; else if (since === null) since = now;"
          "  if (ok && now - since >= " +
          std::to_string(hold_ms) +
          ") done(true);"
          "  else if (now > until) done(false); else setTimeout(poll, 100); };"
          "poll();",
      timeout_s + 10);
  return r.is_bool() && r.as_bool();
}

bool AppUnderTest::wait_for_start_ready(int timeout_s) {
  return wait_for_steady("document.querySelector('.start-btn') && !document.querySelector('.start-btn').disabled", 2000,
                         timeout_s);
}

// Calls a command as the page would and waits for its promise. A rejection becomes ok = false with
// the error's text. An undefined result is turned into null, since an undefined property would be
// lost on the way back as JSON.
Invoked AppUnderTest::invoke(const std::string& command, const json::Value& args, int timeout_s) {
  json::Value r = execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__voxantra.invoke(" +
          json::quote(command) + ", " + json::write_compact(args) +
          ")"
          "  .then((v) => done({ok: true, value: v === undefined ? null : v}),"
          "        (e) => done({ok: false, error: String(e)}));",
      timeout_s);
  Invoked out;
  // Anything but an object did not come from the two handlers above, so it is reported as an error
  // of the call itself, with the raw answer for the log.
  if (!r.is_object()) {
    out.error = "no answer from the page: " + json::write_compact(r);
    return out;
  }
  const json::Value* ok = r.find("ok");
  out.ok = ok && ok->is_bool() && ok->as_bool();
  if (const json::Value* v = r.find("value")) out.value = *v;
  if (const json::Value* e = r.find("error"); e && e->is_string()) out.error = e->as_string();
  return out;
}

// The batch is encoded twice: once to JSON text and once more as a script string literal, because
// the page's function is handed text and not an object.
void AppUnderTest::deliver(const std::string& event, const json::Value& payload) {
  json::Value batch = json::array();
  json::Value message = json::object();
  message.add("kind", "event").add("event", event).add("payload", payload);
  batch.as_array().push_back(std::move(message));
  execute("window.__voxantraDeliver(" + json::quote(json::write_compact(batch)) + ");");
}

// A second call for the same name adds no second listener, so payloads are not counted twice. Each
// one goes to the list of its name and to one common log, which keeps the order across names.
void AppUnderTest::record_events(const std::string& event) {
  execute(
      "window.__voxTestEvents = window.__voxTestEvents || {};"
      "const name = " +
      json::quote(event) +
      ";"
      "if (!window.__voxTestEvents[name]) { window.__voxTestEvents[name] = [];"
      "  window.__voxTestLog = window.__voxTestLog || [];"
      "  window.__voxantra.listen(name, (e) => { window.__voxTestEvents[name].push(e.payload);"
      "    window.__voxTestLog.push(name + ' ' + JSON.stringify(e.payload)); }); }");
}

std::vector<std::string> AppUnderTest::event_log() {
  json::Value r = execute("return window.__voxTestLog || [];");
  std::vector<std::string> out;
  if (!r.is_array()) return out;
  for (const auto& v : r.as_array()) out.push_back(v.is_string() ? v.as_string() : json::write_compact(v));
  return out;
}

std::vector<json::Value> AppUnderTest::events_seen(const std::string& event) {
  json::Value r = execute("return (window.__voxTestEvents || {})[" + json::quote(event) + "] || [];");
  if (!r.is_array()) return {};
  return r.as_array();
}

// Looks at the last recorded state only, so a state that comes and goes between two polls is
// missed; events_seen() has the whole sequence.
bool AppUnderTest::wait_for_engine_state(const std::string& state, int timeout_s) {
  return wait_for(
      "(() => { const s = (window.__voxTestEvents || {})['engine-state'] || [];"
      "  return s.length > 0 && s[s.length - 1] === " +
          json::quote(state) + "; })()",
      timeout_s);
}

json::Value AppUnderTest::start_arguments() const {
  json::Value a = json::object();
  a.add("targetLang", "English")
      .add("sourceLang", "English")
      .add("mode", "agent")
      .add("agentMode", "talk")
      .add("voice", "Puck")
      .add("serverUrl", "wss://relay.invalid")  // the app's relay setting replaces it
      .add("apiKey", sentinels_.api_key)
      .add("platform", "desktop")
      .add("inputMode", "Microphone");
  return a;
}

// Starts the binary directly, without the wrapper, so its exit status comes from waitpid() and
// app.pid keeps naming the first instance. It shares that one's profile and bus unless env
// overrides them, and needs the folders launch() makes.
pid_t AppUnderTest::start_copy(const std::vector<std::pair<std::string, std::string>>& env,
                               const std::string& log_name) {
  LaunchOptions options;
  options.env = env;
  std::vector<std::string> environment = app_environment(options);
  std::vector<char*> envp;
  envp.reserve(environment.size());
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = dir_ + "/" + log_name;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the open above: stderr becomes a duplicate of the already redirected stdout, so
  // both go to one file in order.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string binary = VOX_VOXANTRA_BIN;
  char* argv[] = {binary.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start a copy of the application: " << std::strerror(spawned);
    return 0;
  }
  copies_.push_back(pid);
  return pid;
}

std::optional<int> AppUnderTest::copy_exit_code(pid_t pid, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // Once collected, the number may be given to another process, so TearDown must no longer
      // signal it.
      std::erase(copies_, pid);
      // Follows the shell's convention for a death by signal: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

pid_t AppUnderTest::app_pid() const {
  if (dir_.empty()) return 0;
  const std::string text = read_file(dir_ + "/app.pid");
  return text.empty() ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
}

bool AppUnderTest::app_running() const { return !dir_.empty() && process_is_ours(app_pid(), dir_ + "/home"); }

// Answers from the file the wrapper writes after the application has ended; nullopt means that it
// is not there yet. The file is read before the clock, so a zero timeout still looks once.
std::optional<int> AppUnderTest::exit_code(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string text = read_file(dir_ + "/exit-code");
    if (!text.empty()) return std::atoi(text.c_str());
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

int AppUnderTest::app_thread_count() const {
  const pid_t pid = app_pid();
  // Without this check a stale pid file could lead to counting the threads of an unrelated
  // process.
  if (!app_running()) return 0;
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

void AppUnderTest::route_playback_to_speaker() const {
  // The quotes belong to the pattern: they keep pid 12 from matching a stream of pid 123.
  const std::string pid = "application.process.id = \"" + std::to_string(app_pid()) + "\"";
  std::istringstream lines(run_output("pactl list sink-inputs"));
  std::string input;
  for (std::string line; std::getline(lines, line);) {
    // "Sink Input #" is 12 characters long, so "Sink Input #42" leaves "42". The number is
    // remembered until a line of the same block names the application's pid.
    if (line.starts_with("Sink Input #")) input = line.substr(12);
    if (!input.empty() && line.find(pid) != std::string::npos) {
      (void)run_output("pactl move-sink-input " + input + " " + speaker_);
      input.clear();
    }
  }
}

std::vector<std::int16_t> AppUnderTest::record_speaker(std::chrono::milliseconds duration) const {
  if (speaker_.empty()) return {};
  // The player opens the server's default sink by name; its stream is moved to this test's own.
  route_playback_to_speaker();
  const std::string file = dir_ + "/speaker.raw";
  const double seconds = static_cast<double>(duration.count()) / 1000.0;
  (void)run_output("timeout " + std::to_string(seconds) + " parec --raw --format=s16le --channels=1 --rate=16000 -d " +
                   speaker_ + ".monitor >'" + file + "'; true");
  const std::string bytes = read_file(file);
  // Two bytes make a sample, so one second at 16000 Hz is 32000 bytes. The division drops an odd
  // last byte, left when the recording is cut off in mid-sample.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Loudness as a share of full scale, from 0 to 1: a constant 16384 gives 0.5, and the fake model's
// tone with its peak of 8000 about 0.17. No samples count as silence, which also avoids a division
// by zero.
double AppUnderTest::rms(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (auto s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

std::string AppUnderTest::log_text() const { return read_file(dir_ + "/app.log") + read_file(dir_ + "/driver.log"); }

std::vector<std::string> AppUnderTest::leaked_lines() const {
  std::vector<std::string> out;
  std::istringstream lines(log_text());
  const std::vector<std::string> needles = sentinels_.needles();
  for (std::string line; std::getline(lines, line);) {
    for (const auto& n : needles) {
      if (line.find(n) != std::string::npos) {
        out.push_back(line);
        // One hit is enough: a line with a whole secret also contains both its halves and would
        // otherwise be listed three times.
        break;
      }
    }
  }
  return out;
}

ConnectionScript AppUnderTest::greeting_script(int audio_ms) const {
  ConnectionScript script;
  script.steps.push_back(ServerStep::output_transcription("Hello! Let us begin."));
  const auto pcm = tone_24k(audio_ms);
  // In pieces of 100 ms, as the model streams them.
  for (std::size_t at = 0; at < pcm.size(); at += 4800) {
    // The last piece may be shorter: 250 ms is 12000 bytes and goes out as 4800, 4800 and 2400.
    const std::size_t n = std::min<std::size_t>(4800, pcm.size() - at);
    script.steps.push_back(ServerStep::model_audio(std::span(pcm).subspan(at, n)));
  }
  script.steps.push_back(ServerStep::turn_complete());
  // The handle is one of the secrets leaked_lines() looks for, so each session that plays this
  // script to its end also tests that the application keeps it out of the logs.
  script.steps.push_back(ServerStep::resumption_update(sentinels_.resumption_handle));
  return script;
}

}  // namespace voxantra::testing
