#pragma once
// Test support: a session bus of the test's own (dbus-daemon) and a stand-in for the desktop's screenshot portal on
// it. The portal owns org.freedesktop.portal.Desktop, answers Screenshot with its request path and then, by its
// mode, emits the Response signal with a file URI, a cancel, another ending, nothing at all, or the file once the
// test lets the person answer. Its ScreenCast interface opens sessions whose stream is a PipeWire node the test
// names, reached through a connection to the test's own PipeWire daemon.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/testing/child_process.h"

// NOLINTBEGIN(bugprone-reserved-identifier): GLib's own type names, declared so this header needs no GLib include.
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
// NOLINTEND(bugprone-reserved-identifier)

namespace voxantra::testing {

// A private message bus; its address goes into DBUS_SESSION_BUS_ADDRESS for the test's duration.
class PrivateSessionBus {
 public:
  static std::unique_ptr<PrivateSessionBus> start();
  const std::string& address() const { return address_; }

 private:
  PrivateSessionBus(ChildProcess daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}
  ChildProcess daemon_;
  std::string address_;
};

class FakeScreenshotPortal {
 public:
  enum class Mode {
    Picture,  // Response 0 with `uri`
    Cancel,   // Response 1
    Other,    // Response 2
    Silent,   // answers the call, never the request (a picker the learner never finishes)
    Refuse,   // the call fails: the interface has no Screenshot method (no backend for this desktop)
    Held,     // answers with `uri` only when the test calls `answer_held` (the person is still deciding)
  };

  FakeScreenshotPortal(const std::string& bus_address, Mode mode, std::string uri = {});
  ~FakeScreenshotPortal();
  FakeScreenshotPortal(const FakeScreenshotPortal&) = delete;
  FakeScreenshotPortal& operator=(const FakeScreenshotPortal&) = delete;

  bool ready() const { return ready_; }

  struct Call {
    std::string sender;
    std::string handle;  // the request path answered
    std::string token;   // the handle_token option
    bool interactive = false;
  };
  std::vector<Call> calls();
  std::vector<std::string> closed_requests();
  // Answers the held Screenshot requests with the file.
  void answer_held();
  // In Picture mode, each Screenshot is answered with the URI `take` gives at that moment (a fresh picture of a
  // compositor) instead of the fixed one.
  void take_pictures_with(std::function<std::string()> take);

  struct ScreenCastSetup {
    std::uint32_t node = 0;            // the stream's node on the daemon
    std::string pipewire_socket;       // OpenPipeWireRemote hands out a connection to this socket
    std::uint32_t start_response = 0;  // 1: the person declined to share the screen
  };
  void set_screen_cast(ScreenCastSetup setup);
  struct CastSelection {
    std::string restore_token;  // empty when none was given
    std::uint32_t types = 0;
    std::uint32_t persist_mode = 0;
  };
  std::vector<CastSelection> cast_selections();
  std::size_t cast_starts();
  std::vector<std::string> open_sessions();
  std::vector<std::string> sessions_closed_by_client();
  // Ends every open session from the desktop's side (the Closed signal), as when the person stops sharing.
  void close_sessions();

 private:
  void run();
  void on_context(std::function<void()> work);
  friend struct PortalCallbacks;

  std::string address_;
  Mode mode_;
  std::string uri_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable started_;
  bool start_done_ = false;
  bool ready_ = false;
  std::vector<Call> calls_;
  std::vector<std::string> closed_;
  std::vector<std::string> held_;
  std::function<std::string()> take_;
  ScreenCastSetup cast_;
  std::vector<CastSelection> selections_;
  std::size_t starts_ = 0;
  unsigned restore_counter_ = 0;
  std::vector<std::pair<std::string, unsigned>> sessions_;  // path and registration id
  std::vector<std::string> client_closed_;
  std::thread thread_;
};

}  // namespace voxantra::testing
