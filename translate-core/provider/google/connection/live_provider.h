#pragma once
// LiveProvider: the live model client's entry object for the session engine. A run opens connections one after the
// other: failed attempts of a retryable kind are retried with back-off, a connection that ends with a resumption
// handle is resumed with it after a short pause, a refused resumption falls back once to a fresh session, and the
// run ends with the newest handle or the error. The newest handle a connection received is offered to the next
// connection however that one ended (a retryable failure included).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "audio/audio_source.h"
#include "provider/google/connection/connection_limits.h"
#include "provider/google/connection/live_client.h"
#include "provider/google/connection/live_session_inputs.h"
#include "session/live_session_config.h"

namespace voxantra {

class LiveProvider {
 public:
  explicit LiveProvider(std::string key) : key_(std::move(key)) {}
  ~LiveProvider();  // overwrites the key
  LiveProvider(const LiveProvider&) = delete;
  LiveProvider& operator=(const LiveProvider&) = delete;

  const std::string& key() const { return key_; }

  // A receiver already in the slot is dropped (its channel closes for its senders) and replaced.
  void set_image_receiver(ImageReceiver receiver);
  void set_text_receiver(TextReceiver receiver);
  // Leaves the slot empty.
  ImageReceiver take_image_receiver();
  TextReceiver take_text_receiver();

 private:
  std::string key_;
  std::mutex image_mutex_;
  ImageReceiver image_;
  std::mutex text_mutex_;
  TextReceiver text_;
};

struct ProviderLimits {
  std::uint32_t max_attempts = 3;                  // per series; a resumed session starts a new series
  std::chrono::milliseconds first_backoff{1'000};  // doubled after every further failed attempt
  std::chrono::milliseconds resume_pause{2'000};

  // The wait after failed attempt `attempt` (1-based): 1 s, 2 s, ...
  std::chrono::milliseconds backoff(std::uint32_t attempt) const { return first_backoff * (1u << (attempt - 1)); }
};

// One connection attempt: open, run the session over it, close.
using LiveConnector =
    std::function<boost::asio::awaitable<SessionResult>(const LiveClient& client, LiveSessionInputs& inputs)>;
// A wait of the run (back-off, pause before resuming).
using ProviderSleep = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

struct ProviderOptions {
  LiveEndpoint endpoint = LiveEndpoint::from_environment();
  ConnectionLimits connection;
  ProviderLimits limits;
  // Empty: connect_live with the session runner.
  LiveConnector connect;
  // Empty: a timer on the run's executor.
  ProviderSleep sleep;
  std::shared_ptr<Clock> clock = system_clock();
};

// The run of one live session, with the per-connection session loop given as `runner`. Nothing happens (no log,
// no connection) until the result is awaited; the provider and the source must outlive the run. Success carries the
// newest resumption handle (or the configuration's when the server gave none).
//
// No coroutine of this client takes a defaulted class argument, and callers pass named objects: GCC 12 destroys a
// braced temporary that lives in a co_await expression twice (a default argument `= {}` is one). Entries without
// options are plain functions that build the defaults themselves.
boost::asio::awaitable<SessionResult> start_provider_with(LiveProvider& provider, AudioSource& source,
                                                          LiveSessionConfig config, EventCallback callback,
                                                          StopFlag stop_flag, LiveSessionRunner runner,
                                                          ProviderOptions options);

}  // namespace voxantra
