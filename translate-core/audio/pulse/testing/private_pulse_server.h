#pragma once
// Test support: a sound server of the test's own, on a socket of its own, that the test can kill and start again on
// the same socket (a server restart as a user meets it). It has a null sink "t_sink" and a 440 Hz sine source
// "t_mic". It is PulseAudio, or, when the test run uses PipeWire (VOX_PIPEWIRE_SERVER names the program that runs
// one: scripts/pipewire-server.sh), PipeWire with its pulse server. PulseServerOverride points this process's
// PULSE_SERVER at it for a scope.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace voxantra::testing {

inline constexpr const char* kPulseServerBinary = "/usr/bin/pulseaudio";
inline constexpr const char* kPipeWirePulseBinary = "/usr/bin/pipewire-pulse";

// The program that runs a PipeWire server when the test run uses PipeWire; none when it uses PulseAudio.
inline std::optional<std::string> pipewire_server_program() {
  const char* program = std::getenv("VOX_PIPEWIRE_SERVER");
  if (!program || !*program) return std::nullopt;
  return std::string(program);
}

inline bool sound_server_is_pipewire() { return pipewire_server_program().has_value(); }

class PrivatePulseServer {
 public:
  // The server's sockets and log live in a fresh folder of the temporary folder, removed with the object.
  PrivatePulseServer() : pipewire_(pipewire_server_program()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vox-pulse-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir_ = pattern;
    socket_ = pipewire_ ? dir_ / "pulse" / "native" : dir_ / "native";
  }
  ~PrivatePulseServer() {
    kill();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  static bool available() {
    if (auto program = pipewire_server_program()) {
      return access(program->c_str(), R_OK) == 0 && access(kPipeWirePulseBinary, X_OK) == 0;
    }
    return access(kPulseServerBinary, X_OK) == 0;
  }
  std::string address() const { return "unix:" + socket_.string(); }
  // The server's process, which leads a process group of its own (PipeWire's server is three processes).
  pid_t pid() const { return pid_; }
  // The server's own folder (its runtime folder), for files a test hands to it.
  const std::filesystem::path& folder() const { return dir_; }

  // Starts the server and waits (at most 20 s) until it accepts connections.
  bool start() {
    kill();
    if (dir_.empty()) return false;
    const std::string log = (dir_ / "server.log").string();
    const std::vector<std::string> argv =
        pipewire_ ? std::vector<std::string>{"/bin/bash", *pipewire_, dir_.string(), "t_sink", "t_mic"}
                  : std::vector<std::string>{kPulseServerBinary,
                                             "-n",
                                             "--daemonize=no",
                                             "--exit-idle-time=-1",
                                             "--use-pid-file=no",
                                             "--disallow-exit",
                                             "-L",
                                             "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
                                             "-L",
                                             "module-null-sink sink_name=t_sink rate=48000",
                                             "-L",
                                             "module-sine-source source_name=t_mic rate=48000 frequency=440"};
    std::vector<char*> args;
    args.reserve(argv.size());
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A process group of its own: PipeWire's server is three processes, and a kill ends them all at once.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Its own runtime folder and no session bus: a second server on the bus of the test run would not start.
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + dir_.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) {
        env_text.emplace_back(*e);
      }
    }
    std::vector<char*> env;
    env.reserve(env_text.size());
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    for (int k = 0; k < 400; ++k) {
      if (accepts()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Kills the server at once (no goodbye to its clients) and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  bool accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
  }

  std::optional<std::string> pipewire_;
  std::filesystem::path dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

// Sets PULSE_SERVER for a scope and puts back what was there.
class PulseServerOverride {
 public:
  explicit PulseServerOverride(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) saved_ = old;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~PulseServerOverride() {
    if (saved_) {
      setenv("PULSE_SERVER", saved_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }
  PulseServerOverride(const PulseServerOverride&) = delete;
  PulseServerOverride& operator=(const PulseServerOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace voxantra::testing
