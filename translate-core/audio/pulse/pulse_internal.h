#pragma once
// Private to the Pulse backend files: the libpulse handles behind Connection, the mainloop lock and the wait for an
// operation. Nothing outside audio/pulse includes this header.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "audio/pulse/pulse_connection.h"

namespace voxantra::pulse {

struct Connection::Impl {
  pa_threaded_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  std::atomic<bool> alive{false};
  std::function<void(SinkInputChange, std::uint32_t)> on_sink_input;
  std::function<void()> on_source;
  pa_subscription_mask_t subscribed = PA_SUBSCRIPTION_MASK_NULL;  // what the watches above asked for together
  PulseLimits limits;

  ~Impl();
  // The server library's text for the context's last error.
  std::string last_error() const;
  // "{step}: {last_error}"
  std::string failed(std::string_view step) const;
  // With the mainloop lock held: waits until `op` is no longer running, at most `limits.operation`; unrefs it (a
  // request still running at the limit is cancelled). The error names `step`.
  Status<std::string> wait(pa_operation* op, std::string_view step);
  // With the mainloop lock held: waits until `done()` holds or `limit` has passed; false at the limit. The
  // callbacks that change what `done` looks at signal the mainloop.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  void signal() { pa_threaded_mainloop_signal(mainloop, 0); }
};

// Holds the mainloop lock for a scope.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* m_;
};

SampleFormat to_sample_format(pa_sample_format_t f);

// With the mainloop lock held: waits until a connecting stream is ready, at most `limits.stream_ready`; the error
// names `step`.
Status<std::string> wait_until_ready(Connection::Impl& connection, pa_stream* stream, std::string_view step);

// With the mainloop lock held: detaches our callbacks, disconnects and releases the stream (none is fine). No callback
// of it runs afterwards.
void close_stream(pa_stream*& stream);

}  // namespace voxantra::pulse
