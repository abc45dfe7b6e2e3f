#pragma once
// The microphone list the page asks for every few seconds, kept by one long-lived connection to the sound server:
// the server's source events mark the list stale, and only then does the next request read it again. A request on
// an unchanged list costs a copy. Requests may block (at most the connection's time limits): callers keep them off
// the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/mic/real_microphone_source.h"

namespace voxantra {

namespace pulse {
class Connection;
}

class MicDeviceList {
 public:
  MicDeviceList();
  ~MicDeviceList();
  MicDeviceList(const MicDeviceList&) = delete;
  MicDeviceList& operator=(const MicDeviceList&) = delete;

  // The capture devices of the sound server, in its order (monitors of sinks left out); empty when it cannot be
  // reached.
  std::vector<MicDevice> devices();
  // How many times the list was read from the server (diagnostics and tests).
  std::uint64_t reads() const { return reads_.load(); }

 private:
  std::mutex mutex_;  // one request at a time
  std::shared_ptr<pulse::Connection> connection_;
  // Counted up by the server's source events (on its mainloop thread); the list is current while it equals seen_.
  std::shared_ptr<std::atomic<std::uint64_t>> changes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t seen_ = 0;
  std::vector<MicDevice> cached_;
  std::atomic<std::uint64_t> reads_{0};
};

}  // namespace voxantra
