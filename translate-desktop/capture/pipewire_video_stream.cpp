/*
 * Receives a screen's video from PipeWire on a loop thread of its own and turns the newest frame
 * into an RGBA image on request. open connects and offers the pixel formats that can be converted;
 * the callbacks then record the agreed format, keep one buffer back and note when the stream is
 * lost. latest copies that buffer under the loop's lock, which is what keeps the callbacks from
 * changing it meanwhile. The notify function is called for the first frame and for the loss, each
 * at most once.
 */
#include "capture/pipewire_video_stream.h"

// PipeWire's parameter builders are C macros (statement expressions, compound literals).
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace voxantra {

// The listeners hold a raw pointer to this object, so it must stay at one address while they are
// registered; moving the unique_ptr that owns it does not move the object.
struct PipeWireVideoStream::Impl {
  VideoStreamLimits limits;
  std::uint32_t node_id = 0;
  // Called from the loop's thread inside a callback, so it must return quickly and must not
  // destroy the stream, which would stop the loop from its own thread.
  std::function<void()> notify;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_stream* stream = nullptr;
  spa_hook core_listener{};
  spa_hook registry_listener{};
  spa_hook stream_listener{};
  // Touched on the loop's thread, or under its lock.
  spa_video_info_raw format{};
  bool have_format = false;
  pw_buffer* held = nullptr;
  std::atomic<bool> lost{false};
  std::atomic<bool> got_frame{false};

  void mark_lost() {
    // An error state, a vanished node and a dead daemon can all report the same loss; the exchange
    // lets only the first of them notify.
    if (!lost.exchange(true) && notify) notify();
  }
  void release_held() {
    // The buffer has to go back to the stream, or the producer has one fewer to fill.
    if (held && stream) pw_stream_queue_buffer(stream, held);
    held = nullptr;
  }
  // Must run without the loop's lock, because stopping the loop waits for its thread. After that
  // the objects go in reverse order of dependence: stream and registry before the core, then the
  // context, and the loop last.
  ~Impl() {
    notify = nullptr;                     // destroying the stream disconnects it: that is no loss to report
    if (loop) pw_thread_loop_stop(loop);  // no callback runs after this
    if (stream) {
      // The stream disposes of its own buffers, so the held one is forgotten rather than queued.
      held = nullptr;
      pw_stream_destroy(stream);
    }
    if (registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }
};

namespace {

void ensure_pipewire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Only the first data block is examined, the same one that latest reads.
bool usable(const pw_buffer* b) {
  if (!b || !b->buffer || b->buffer->n_datas < 1) return false;
  const spa_data& d = b->buffer->datas[0];
  return d.data && d.chunk && d.chunk->size > 0 && !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
}

void on_process(void* data) {
  auto* self = static_cast<PipeWireVideoStream::Impl*>(data);
  // The newest usable buffer is kept; a cursor-only or damaged one goes straight back.
  while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream)) {
    if (!usable(b)) {
      pw_stream_queue_buffer(self->stream, b);
      continue;
    }
    self->release_held();
    self->held = b;
    if (!self->got_frame.exchange(true) && self->notify) self->notify();
  }
}

void on_remove_buffer(void* data, pw_buffer* b) {
  auto* self = static_cast<PipeWireVideoStream::Impl*>(data);
  // The stream is about to free this buffer; a pointer left in held would let latest read released
  // memory.
  if (self->held == b) self->held = nullptr;
}

void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
  auto* self = static_cast<PipeWireVideoStream::Impl*>(data);
  if (id != SPA_PARAM_Format || !param) return;
  // The held frame was laid out for the previous format, and reading it with the new size or
  // channel order would give a wrong picture.
  self->release_held();
  spa_video_info_raw info{};
  // When parsing fails this becomes false, and latest returns nothing until a readable format
  // arrives.
  self->have_format = spa_format_video_raw_parse(param, &info) >= 0;
  self->format = info;
  std::uint8_t buffer[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(
      spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                 SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
                                 SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
  pw_stream_update_params(self->stream, params, 1);
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* self = static_cast<PipeWireVideoStream::Impl*>(data);
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
    self->release_held();
    self->mark_lost();
  }
}

void on_core_error(void* data, uint32_t id, int, int res, const char*) {
  auto* self = static_cast<PipeWireVideoStream::Impl*>(data);
  if (id == PW_ID_CORE && res == -EPIPE) self->mark_lost();  // the daemon has gone
}

void on_global_remove(void* data, uint32_t id) {
  auto* self = static_cast<PipeWireVideoStream::Impl*>(data);
  if (id == self->node_id) self->mark_lost();  // the screen's node ended with its session
}

const pw_stream_events& stream_events() {
  // PipeWire keeps a pointer to the table instead of copying it, so the table must outlive every
  // listener; hence the static, here and in the two functions below.
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_state_changed;
    e.param_changed = on_param_changed;
    e.remove_buffer = on_remove_buffer;
    e.process = on_process;
    return e;
  }();
  return events;
}

const pw_core_events& core_events() {
  static const pw_core_events events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = on_core_error;
    return e;
  }();
  return events;
}

const pw_registry_events& registry_events() {
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = on_global_remove;
    return e;
  }();
  return events;
}

// Byte positions of red, green and blue in one 4-byte pixel of `format`; false for any other format.
bool channel_order(spa_video_format format, int& r, int& g, int& b) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    // For example, the bytes 10, 20, 30 of a BGRx pixel are read as red 30, green 20, blue 10.
    case SPA_VIDEO_FORMAT_BGRA: r = 2, g = 1, b = 0; return true;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: r = 0, g = 1, b = 2; return true;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB: r = 1, g = 2, b = 3; return true;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR: r = 3, g = 2, b = 1; return true;
    default: return false;
  }
}

}  // namespace

PipeWireVideoStream::PipeWireVideoStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because Impl is a complete type only in this file, and the unique_ptr needs that
// to delete it.
PipeWireVideoStream::~PipeWireVideoStream() = default;

// Takes over fd: it is closed here on failures before the connection is tried, and from
// pw_context_connect_fd on PipeWire closes it. A negative fd means the user's default PipeWire
// daemon.
Result<std::unique_ptr<PipeWireVideoStream>, std::string> PipeWireVideoStream::open(int fd, std::uint32_t node_id,
                                                                                    std::function<void()> notify,
                                                                                    VideoStreamLimits limits) {
  ensure_pipewire();
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->node_id = node_id;
  impl->notify = std::move(notify);
  impl->loop = pw_thread_loop_new("screen-stream", nullptr);
  if (!impl->loop) {
    if (fd >= 0) ::close(fd);
    return make_err(std::string("cannot create the PipeWire loop"));
  }
  impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  if (!impl->context) {
    if (fd >= 0) ::close(fd);
    return make_err(std::string("cannot create the PipeWire context"));
  }
  if (pw_thread_loop_start(impl->loop) < 0) {
    if (fd >= 0) ::close(fd);
    return make_err(std::string("cannot start the PipeWire loop"));
  }
  // The loop's thread is already running, so everything up to the unlock happens under its lock;
  // no callback can run before its listener and the fields it uses are in place.
  pw_thread_loop_lock(impl->loop);
  impl->core =
      fd >= 0 ? pw_context_connect_fd(impl->context, fd, nullptr, 0) : pw_context_connect(impl->context, nullptr, 0);
  if (!impl->core) {
    // Saved first, since unlocking may overwrite errno. The unlock must precede the return, which
    // destroys impl and so waits for the loop's thread.
    const int err = errno;
    pw_thread_loop_unlock(impl->loop);
    return make_err(std::string("cannot connect to PipeWire: ") + std::strerror(err));
  }
  pw_core_add_listener(impl->core, &impl->core_listener, &core_events(), impl.get());
  impl->registry = pw_core_get_registry(impl->core, PW_VERSION_REGISTRY, 0);
  // The registry serves only to notice that the node has gone; the stream works without it.
  if (impl->registry)
    pw_registry_add_listener(impl->registry, &impl->registry_listener, &registry_events(), impl.get());
  impl->stream =
      pw_stream_new(impl->core, kScreenStreamName,
                    pw_properties_new(PW_KEY_NODE_NAME, kScreenStreamName, PW_KEY_MEDIA_TYPE, "Video",
                                      PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (!impl->stream) {
    pw_thread_loop_unlock(impl->loop);
    return make_err(std::string("cannot create the PipeWire stream"));
  }
  pw_stream_add_listener(impl->stream, &impl->stream_listener, &stream_events(), impl.get());

  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_rectangle size_default{1920, 1080}, size_min{1, 1}, size_max{limits.max_side, limits.max_side};
  spa_fraction rate_default{30, 1}, rate_min{0, 1}, rate_max{1000, 1};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB,
                             SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_default, &size_min, &size_max),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate_default, &rate_min, &rate_max)));
  // MAP_BUFFERS makes PipeWire map the memory into this process, which gives usable its non-null
  // data pointer. Success means only that connecting has begun; the first frame or a later failure
  // shows in has_frame and lost.
  const int connected = pw_stream_connect(
      impl->stream, PW_DIRECTION_INPUT, node_id,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(impl->loop);
  if (connected < 0) return make_err(std::string("cannot connect the screen stream: ") + spa_strerror(connected));
  return std::unique_ptr<PipeWireVideoStream>(new PipeWireVideoStream(std::move(impl)));
}

bool PipeWireVideoStream::lost() const { return impl_->lost.load(); }
// Stays true after the first frame, even when no buffer is held at the moment, so latest can still
// come back empty.
bool PipeWireVideoStream::has_frame() const { return impl_->got_frame.load(); }

// The buffer stays held after the copy, so a screen that does not change yields the same picture
// on every call.
std::optional<Image> PipeWireVideoStream::latest() {
  Impl& s = *impl_;
  pw_thread_loop_lock(s.loop);
  std::optional<Image> out;
  int r = 0, g = 0, b = 0;
  const std::uint32_t w = s.format.size.width, h = s.format.size.height;
  if (s.held && s.have_format && w > 0 && h > 0 && w <= s.limits.max_side && h <= s.limits.max_side &&
      channel_order(s.format.format, r, g, b)) {
    const spa_data& d = s.held->buffer->datas[0];
    // A stride of zero or less is taken as tightly packed rows.
    const std::size_t stride = d.chunk->stride > 0 ? static_cast<std::size_t>(d.chunk->stride) : std::size_t{w} * 4;
    const std::size_t offset = d.chunk->offset % std::max<std::uint32_t>(d.maxsize, 1);
    // The whole picture must lie inside the buffer the producer shared.
    if (stride >= std::size_t{w} * 4 && offset + stride * (h - 1) + std::size_t{w} * 4 <= d.maxsize) {
      Image img = Image::blank(w, h, 4);
      const auto* base = static_cast<const std::uint8_t*>(d.data) + offset;
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = base + stride * y;
        std::uint8_t* dst = img.pixels.data() + img.stride() * y;
        for (std::uint32_t x = 0; x < w; ++x, src += 4, dst += 4) {
          dst[0] = src[r];
          dst[1] = src[g];
          dst[2] = src[b];
          // Always opaque: in the formats with an x the fourth byte has no defined content.
          dst[3] = 255;
        }
      }
      out = std::move(img);
    }
  }
  pw_thread_loop_unlock(s.loop);
  return out;
}

}  // namespace voxantra
