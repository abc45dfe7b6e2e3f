#pragma once
// A TCP relay on 127.0.0.1 that holds every byte for a fixed time in each direction before passing it on, as a
// network path with latency would. Put between a client and a fake server, it widens the windows in which real
// networks reorder what the two sides see (a close crossing a write, a lookup or handshake that takes a while).
// The far side's certificate still matches: the relay listens on 127.0.0.1 too. Runs on its own thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace voxantra::testing {

class LatencyProxy {
 public:
  LatencyProxy(std::uint16_t target_port, std::chrono::milliseconds one_way_delay);
  ~LatencyProxy();
  LatencyProxy(const LatencyProxy&) = delete;
  LatencyProxy& operator=(const LatencyProxy&) = delete;

  std::uint16_t port() const;
  std::string host_port() const;  // "127.0.0.1:{port}"

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace voxantra::testing
