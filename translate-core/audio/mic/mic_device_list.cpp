/*
 * Answers device requests from a cached list that is stale whenever the change counter differs
 * from `seen_`. `devices()` connects if needed, reads the sources only when stale, and answers an
 * empty list on failure.
 */
#include "audio/mic/mic_device_list.h"

#include "audio/pulse/pulse_connection.h"
#include "base/log.h"

namespace voxantra {
namespace {

constexpr const char* kClientName = "Voxantra device list";

}  // namespace

MicDeviceList::MicDeviceList() = default;
MicDeviceList::~MicDeviceList() = default;

std::vector<MicDevice> MicDeviceList::devices() {
  std::lock_guard lock(mutex_);
  if (!connection_ || !connection_->alive()) {
    connection_.reset();
    auto opened = pulse::Connection::open(kClientName);
    if (!opened) {
      VOX_LOG_DEBUG(logging::target::kMicSource, "device list: {}", opened.error());
      return {};
    }
    // The callback shares ownership of the counter instead of using `this`, so it does not depend
    // on this object's lifetime.
    auto changes = changes_;
    if (auto watched = (*opened)->watch_sources([changes] { changes->fetch_add(1); }); !watched) {
      VOX_LOG_DEBUG(logging::target::kMicSource, "device list: {}", watched.error());
      return {};
    }
    // Kept only once the watch is in place; an unwatched connection would leave the cache stale
    // unnoticed.
    connection_ = std::move(opened).value();
    // At counter 0 this wraps to the largest value, which still differs.
    seen_ = changes_->load() - 1;  // a new connection reads the list once
  }
  const std::uint64_t changes = changes_->load();  // read first: an event during the read makes the next one read
  if (changes == seen_) return cached_;
  auto sources = connection_->sources();
  reads_.fetch_add(1);
  if (!sources) {
    VOX_LOG_DEBUG(logging::target::kMicSource, "device list: {}", sources.error());
    connection_.reset();  // tried afresh at the next request
    return {};
  }
  cached_.clear();
  for (const auto& s : *sources) {
    if (!s.is_monitor && !s.name.empty()) cached_.push_back(MicDevice::of(s.name, s.description));
  }
  seen_ = changes;
  return cached_;
}

}  // namespace voxantra
