/*
 * Records audio from a Pulse source and hands each block to a caller's function on the mainloop
 * thread. `create` builds the stream corked, hooks the callbacks up to the heap-held Impl and
 * waits until the server reports it ready; `start` then uncorks it. Callbacks and callers share
 * the Impl under the mainloop lock, and the callbacks signal the mainloop so that waits under that
 * lock wake up.
 */
#include "audio/pulse/record_stream.h"

#include "audio/pulse/pulse_internal.h"

namespace voxantra::pulse {

// The callbacks get a raw pointer to this object, so it must stay at one address until the stream
// is closed. The shared connection keeps the mainloop alive at least as long.
struct RecordStream::Impl {
  std::shared_ptr<Connection> connection;
  pa_stream* stream = nullptr;
  DataFn on_data;
  ErrorFn on_error;
  bool running = false;  // stream errors are reported only once it ran; earlier ones fail `create`

  Connection::Impl& conn() { return connection->impl(); }
};

namespace {

void on_state(pa_stream* s, void* userdata) {
  auto* impl = static_cast<RecordStream::Impl*>(userdata);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED && impl->running && impl->on_error) {
    // Cleared before the call, so a failure is reported once.
    impl->running = false;
    try {
      impl->on_error(impl->conn().last_error());
    } catch (...) {
    }
  }
  impl->conn().signal();
}

void on_read(pa_stream* s, std::size_t, void* userdata) {
  auto* impl = static_cast<RecordStream::Impl*>(userdata);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means the queue is empty, and then there is nothing to drop.
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    if (data) {  // null data with a length is a hole: nothing was recorded there
      try {
        impl->on_data(data, bytes);
      } catch (...) {
      }
    }
    // Holes must be dropped too, or the next peek returns the same one again.
    pa_stream_drop(s);
  }
}

void on_success(pa_stream*, int, void* userdata) { static_cast<RecordStream::Impl*>(userdata)->conn().signal(); }

}  // namespace

RecordStream::RecordStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RecordStream::~RecordStream() {
  // The lock ends with this body, before `impl_` gives up its share of the connection and its
  // mainloop.
  MainloopLock lock(impl_->conn().mainloop);
  close_stream(impl_->stream);
}

Result<std::unique_ptr<RecordStream>, std::string> RecordStream::create(std::shared_ptr<Connection> connection,
                                                                        const RecordOptions& options, DataFn on_data,
                                                                        ErrorFn on_error) {
  // The choice of `spec.format` below knows just these two and would take anything else for I16.
  if (options.format != SampleFormat::F32 && options.format != SampleFormat::I16) {
    return make_err("unsupported capture format " + std::string(format_name(options.format)));
  }
  auto impl = std::make_unique<Impl>();
  impl->connection = std::move(connection);
  impl->on_data = std::move(on_data);
  impl->on_error = std::move(on_error);
  pa_sample_spec spec{};
  spec.format = options.format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
  spec.rate = options.rate;
  spec.channels = static_cast<std::uint8_t>(options.channels);
  if (!pa_sample_spec_valid(&spec)) return make_err(std::string("invalid capture sample spec"));

  // From here on the stream is owned by the RecordStream, so every failure path below disconnects it.
  std::unique_ptr<RecordStream> self(new RecordStream(std::move(impl)));
  Impl& i = *self->impl_;
  // Declared after `self`, so an early return unlocks before the destructor of `self` locks again.
  MainloopLock lock(i.conn().mainloop);
  i.stream = pa_stream_new(i.conn().context, options.stream_name.c_str(), &spec, nullptr);
  if (!i.stream) return make_err(i.conn().failed("new capture stream"));
  pa_stream_set_state_callback(i.stream, on_state, &i);
  pa_stream_set_read_callback(i.stream, on_read, &i);
  // libpulse accepts this only before the stream is connected.
  if (options.monitor_sink_input && pa_stream_set_monitor_stream(i.stream, *options.monitor_sink_input) < 0) {
    return make_err(i.conn().failed("monitor a sink input"));
  }
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // At the defaults, 10 ms of 16000 Hz mono F32 is 160 frames of 4 bytes, so 640 bytes.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t{options.fragment_ms} * 1000, &spec));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  const char* device = options.source ? options.source->c_str() : nullptr;
  if (pa_stream_connect_record(i.stream, device, &attr, flags) < 0) {
    return make_err(i.conn().failed("connect the capture stream"));
  }
  if (auto ready = wait_until_ready(i.conn(), i.stream, "connect the capture stream"); !ready) {
    return make_err(std::move(ready).error());
  }
  i.running = true;
  return self;
}

Status<std::string> RecordStream::start() {
  MainloopLock lock(impl_->conn().mainloop);
  return impl_->conn().wait(pa_stream_cork(impl_->stream, 0, on_success, impl_.get()), "start the capture stream");
}

}  // namespace voxantra::pulse
