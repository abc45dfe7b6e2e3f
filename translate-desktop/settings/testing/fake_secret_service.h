#pragma once
// Test support: a stand-in for the desktop's Secret Service on a bus of the test's own. It owns
// org.freedesktop.secrets and holds one item (the given attributes and value) in a locked keyring. Unlocking it
// shows a prompt, as the desktop asks for the keyring's password: the prompt completes `prompt_time` after it is
// shown (a person typing the password), or is dismissed then (a person who closes it).
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// NOLINTBEGIN(bugprone-reserved-identifier): GLib's own type names, declared so this header needs no GLib include.
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
// NOLINTEND(bugprone-reserved-identifier)

namespace voxantra::testing {

class FakeSecretService {
 public:
  enum class Prompt { Unlocks, IsDismissed };

  FakeSecretService(const std::string& bus_address, std::map<std::string, std::string> attributes, std::string value,
                    Prompt prompt, std::chrono::milliseconds prompt_time);
  ~FakeSecretService();
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  // Whether it owns the service's name and serves.
  bool ready() const { return ready_; }
  int prompts_shown();
  int prompts_completed();

 private:
  friend struct SecretServiceCalls;
  void run(std::promise<bool>& serving);

  std::string address_;
  std::map<std::string, std::string> attributes_;
  std::string value_;
  Prompt prompt_;
  std::chrono::milliseconds prompt_time_;
  // The service's thread: its loop, its connection and the item's state belong to it.
  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool locked_ = true;
  bool ready_ = false;  // set before the constructor returns
  std::mutex mutex_;    // the counts, read by the test
  int shown_ = 0;
  int completed_ = 0;
  std::thread thread_;
};

}  // namespace voxantra::testing
