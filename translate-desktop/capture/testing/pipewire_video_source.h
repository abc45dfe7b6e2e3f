#pragma once
// Test support: a PipeWire daemon of the test's own (its socket in a private folder) and a small video producer on
// it that paints every frame one colour. The producer also does the session manager's part: it links the screen
// stream of the application to itself whenever that stream appears.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/testing/child_process.h"

namespace voxantra::testing {

class PrivatePipeWire {
 public:
  // Nothing when the pipewire program is missing or its socket does not appear.
  static std::unique_ptr<PrivatePipeWire> start();
  ~PrivatePipeWire();
  const std::string& socket() const { return socket_; }

 private:
  PrivatePipeWire(ChildProcess daemon, std::string folder, std::string socket)
      : daemon_(std::move(daemon)), folder_(std::move(folder)), socket_(std::move(socket)) {}
  ChildProcess daemon_;
  std::string folder_;
  std::string socket_;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

class VideoProducer {
 public:
  // A BGRx node of `width` × `height` on the daemon behind `socket`; nothing when it cannot connect.
  static std::unique_ptr<VideoProducer> start(const std::string& socket, std::uint32_t width, std::uint32_t height,
                                              Rgb colour);
  ~VideoProducer();
  // The node's id on the daemon, once it has one (waits for it, at most a few seconds).
  std::optional<std::uint32_t> node_id();
  void set_colour(Rgb colour);
  struct Impl;

 private:
  explicit VideoProducer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxantra::testing
