#include "audio/pulse/playback_stream.h"

#include <atomic>

#include "audio/pulse/pulse_internal.h"

namespace voxantra::pulse {

struct PlaybackStream::Impl {
  std::shared_ptr<Connection> connection;
  pa_stream* stream = nullptr;
  std::uint16_t channels = 1;
  // Written under the mainloop lock, read by the write callback, which runs with that lock held.
  PlaybackFill* fill = nullptr;
  std::atomic<bool> failed{false};  // set by the state callback

  Connection::Impl& conn() { return connection->impl(); }
};

namespace {

void on_state(pa_stream* s, void* userdata) {
  auto* impl = static_cast<PlaybackStream::Impl*>(userdata);
  // The server killed the stream (its sink went away) or the connection ended: libpulse fails every stream.
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) impl->failed.store(true);
  impl->conn().signal();
}

// The server wants `wanted` more bytes. Fills the server's own buffers in place: no allocation here. Without a fill
// nothing is written: silence written then would stand in front of the first samples of the fill set later (the
// server asks for a whole buffer as soon as the stream connects), and set_fill answers the request instead.
void on_write(pa_stream* s, std::size_t wanted, void* userdata) {
  auto* impl = static_cast<PlaybackStream::Impl*>(userdata);
  if (!impl->fill) return;
  const std::size_t frame_bytes = sizeof(float) * impl->channels;
  while (wanted >= frame_bytes) {
    void* buffer = nullptr;
    std::size_t bytes = wanted;
    if (pa_stream_begin_write(s, &buffer, &bytes) < 0 || !buffer) return;
    std::size_t frames = std::min(bytes, wanted) / frame_bytes;
    if (frames == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    auto* out = static_cast<float*>(buffer);
    impl->fill->fill(out, frames, impl->channels);
    if (pa_stream_write(s, out, frames * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    wanted -= frames * frame_bytes;
  }
}

void on_success(pa_stream*, int, void* userdata) { static_cast<PlaybackStream::Impl*>(userdata)->conn().signal(); }

}  // namespace

PlaybackStream::PlaybackStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PlaybackStream::~PlaybackStream() {
  MainloopLock lock(impl_->conn().mainloop);
  impl_->fill = nullptr;
  close_stream(impl_->stream);
}

Result<std::unique_ptr<PlaybackStream>, std::string> PlaybackStream::create(std::shared_ptr<Connection> connection,
                                                                            const PlaybackOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->connection = std::move(connection);
  impl->channels = options.channels;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = options.rate;
  spec.channels = static_cast<std::uint8_t>(options.channels);
  if (!pa_sample_spec_valid(&spec)) return make_err("invalid sample spec " + std::to_string(options.rate) + " Hz");

  std::unique_ptr<PlaybackStream> self(new PlaybackStream(std::move(impl)));
  Impl& i = *self->impl_;
  MainloopLock lock(i.conn().mainloop);
  i.stream = pa_stream_new(i.conn().context, options.stream_name.c_str(), &spec, nullptr);
  if (!i.stream) return make_err(i.conn().failed("new playback stream"));
  pa_stream_set_state_callback(i.stream, on_state, &i);
  pa_stream_set_write_callback(i.stream, on_write, &i);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t{options.target_latency_ms} * 1000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_VARIABLE_RATE);
  const char* device = options.sink ? options.sink->c_str() : nullptr;
  if (pa_stream_connect_playback(i.stream, device, &attr, flags, nullptr, nullptr) < 0) {
    return make_err(i.conn().failed("connect the playback stream"));
  }
  if (auto ready = wait_until_ready(i.conn(), i.stream, "connect the playback stream"); !ready) {
    return make_err(std::move(ready).error());
  }
  return self;
}

bool PlaybackStream::failed() const { return impl_->failed.load() || !impl_->connection->alive(); }

void PlaybackStream::set_fill(PlaybackFill* fill) {
  MainloopLock lock(impl_->conn().mainloop);
  impl_->fill = fill;
  if (!fill || pa_stream_get_state(impl_->stream) != PA_STREAM_READY) return;
  // What the server asked for while no fill was set is written now, from the new fill.
  const std::size_t writable = pa_stream_writable_size(impl_->stream);
  if (writable > 0 && writable != static_cast<std::size_t>(-1)) on_write(impl_->stream, writable, impl_.get());
}

Status<std::string> PlaybackStream::play() {
  MainloopLock lock(impl_->conn().mainloop);
  return impl_->conn().wait(pa_stream_cork(impl_->stream, 0, on_success, impl_.get()), "start the playback stream");
}

void PlaybackStream::halt() {
  MainloopLock lock(impl_->conn().mainloop);
  impl_->fill = nullptr;
  // Fire and forget: the stream is about to be closed, nobody waits for the answers.
  if (pa_operation* op = pa_stream_flush(impl_->stream, nullptr, nullptr)) pa_operation_unref(op);
  if (pa_operation* op = pa_stream_cork(impl_->stream, 1, nullptr, nullptr)) pa_operation_unref(op);
}

Status<std::string> PlaybackStream::set_rate(std::uint32_t rate) {
  MainloopLock lock(impl_->conn().mainloop);
  return impl_->conn().wait(pa_stream_update_sample_rate(impl_->stream, rate, on_success, impl_.get()),
                            "change the playback rate");
}

}  // namespace voxantra::pulse
