#pragma once
// Test support: a "sound server" that accepts every connection on its socket and then never says a word, as a hung
// server does. Point PULSE_SERVER at `address()`; the connections are held open until the object goes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace voxantra::testing {

class SilentPulseServer {
 public:
  SilentPulseServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vox-silent-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    socket_ = dir_ / "native";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener_, 16) != 0) {
      return;
    }
    if (::pipe2(quit_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~SilentPulseServer() {
    if (thread_.joinable()) {
      (void)::write(quit_[1], "q", 1);
      thread_.join();
    }
    for (int fd : held_) ::close(fd);
    for (int fd : {listener_, quit_[0], quit_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  SilentPulseServer(const SilentPulseServer&) = delete;
  SilentPulseServer& operator=(const SilentPulseServer&) = delete;

  bool listening() const { return thread_.joinable(); }
  std::string address() const { return "unix:" + socket_.string(); }
  int accepted() const { return accepted_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      held_.push_back(fd);  // read from by nobody: the client's greeting is never answered
      accepted_.fetch_add(1);
    }
  }

  std::filesystem::path dir_;
  std::filesystem::path socket_;
  int listener_ = -1;
  int quit_[2] = {-1, -1};
  std::vector<int> held_;  // the accept thread's own until it is joined
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace voxantra::testing
