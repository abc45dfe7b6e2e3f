#pragma once
// Test support: a session bus of the test's own (dbus-daemon) and a stand-in for the desktop's screenshot portal on
// it. The portal owns org.freedesktop.portal.Desktop, answers Screenshot with its request path and then, by its
// mode, emits the Response signal with a file URI, a cancel, another ending, or nothing at all.
#include <condition_variable>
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

 private:
  void run();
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
  std::thread thread_;
};

}  // namespace voxantra::testing
