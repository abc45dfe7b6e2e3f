/*
 * Runs a private PipeWire daemon in a temporary folder and a video source that fills its frames
 * with one colour. The producer connects over the daemon's socket and runs its callbacks on its
 * own loop thread: the format is settled, buffers are agreed, then frames are painted on demand.
 * As no session manager runs, the producer also watches the registry and links itself to the
 * application's screen stream. The colour and the node id are atomics, because the test's thread
 * and the loop thread share them.
 */
#include "capture/testing/pipewire_video_source.h"

// PipeWire's parameter builders are C macros (statement expressions, compound literals).
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "capture/pipewire_video_stream.h"

namespace voxantra::testing {

namespace fs = std::filesystem;

std::unique_ptr<PrivatePipeWire> PrivatePipeWire::start() {
  if (!fs::exists("/usr/bin/pipewire")) return nullptr;
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/vox-pipewire-XXXXXX";
  if (!::mkdtemp(pattern)) return nullptr;
  const std::string folder = pattern;
  // The daemon's own configuration (protocol, client nodes, the link factory, the dummy driver), no session
  // manager and no other services.
  auto daemon = ChildProcess::start({"/usr/bin/env", "PIPEWIRE_RUNTIME_DIR=" + folder, "XDG_RUNTIME_DIR=" + folder,
                                     "PIPEWIRE_DEBUG=1",
                                     // no bus: the daemon must neither find the test's nor start one
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/no-bus", "/usr/bin/pipewire"});
  if (!daemon) return nullptr;
  const std::string socket = folder + "/pipewire-0";
  // The daemon creates its socket some time after it was spawned; this waits up to 200 times 25
  // ms, which is 5 seconds.
  for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!fs::exists(socket)) return nullptr;
  return std::unique_ptr<PrivatePipeWire>(new PrivatePipeWire(std::move(*daemon), folder, socket));
}

PrivatePipeWire::~PrivatePipeWire() {
  // The daemon ends before its folder goes, so it cannot write there during the removal. The error
  // code keeps the destructor from throwing.
  daemon_.stop();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

// What the callbacks get as their data pointer. It is held on the heap, so its address stays the
// same when the owning pointer moves into the VideoProducer.
struct VideoProducer::Impl {
  std::uint32_t width = 0, height = 0;
  std::atomic<std::uint32_t> colour{0};
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_stream* stream = nullptr;
  spa_hook registry_listener{}, stream_listener{};
  // SPA_ID_INVALID until the daemon has given the stream a node.
  std::atomic<std::uint32_t> node{SPA_ID_INVALID};

  ~Impl() {
    // The loop thread stops first, so that no callback runs while the objects go. The rest follows
    // from the dependent to what it depends on, and the null checks let a half-built Impl be
    // destroyed as well.
    if (loop) pw_thread_loop_stop(loop);
    if (stream) pw_stream_destroy(stream);
    if (registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }
};

namespace {

int connect_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Paints one frame. Without the real-time flag on the stream, PipeWire calls this on the loop
// thread, not on a data thread.
void on_process(void* data) {
  auto* self = static_cast<VideoProducer::Impl*>(data);
  pw_buffer* b = pw_stream_dequeue_buffer(self->stream);
  // No buffer is free in this cycle, so the frame is skipped.
  if (!b) return;
  spa_data& d = b->buffer->datas[0];
  const std::uint32_t stride = self->width * 4;
  // An unmapped or too small buffer is not painted, yet it still goes back to the stream below;
  // keeping it would shrink the pool.
  if (d.data && d.maxsize >= stride * self->height) {
    // Loaded once per frame, so a set_colour() meanwhile cannot split a frame into two colours.
    const std::uint32_t c = self->colour.load();
    auto* px = static_cast<std::uint8_t*>(d.data);
    for (std::uint32_t i = 0; i < self->width * self->height; ++i, px += 4) {
      px[0] = static_cast<std::uint8_t>(c);        // blue
      px[1] = static_cast<std::uint8_t>(c >> 8);   // green
      px[2] = static_cast<std::uint8_t>(c >> 16);  // red
      px[3] = 0;
    }
    // The consumer learns from the chunk which bytes are valid and how long a row is.
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<std::int32_t>(stride);
    d.chunk->size = stride * self->height;
  }
  pw_stream_queue_buffer(self->stream, b);
}

// Once the format is settled, answers with the buffers wanted: four by preference, two to eight
// allowed, each a single block for a whole picture. At 64x48 a row is 256 bytes and a buffer
// 12288, the same sizes on_process computes.
void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
  auto* self = static_cast<VideoProducer::Impl*>(data);
  // A null parameter means that the format was cleared, which leaves nothing to size buffers for.
  if (id != SPA_PARAM_Format || !param) return;
  std::uint8_t buffer[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(static_cast<int>(self->width * self->height * 4)), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(static_cast<int>(self->width * 4)), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  pw_stream_update_params(self->stream, params, 1);
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* self = static_cast<VideoProducer::Impl*>(data);
  // The node id is valid from the paused state on; while still connecting the stream has none.
  if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
    self->node = pw_stream_get_node_id(self->stream);
  }
}

// The session manager's part: the application's screen stream is linked to this producer.
void on_global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto* self = static_cast<VideoProducer::Impl*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
  const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
  // A screen stream announced while the producer's own id is unknown is not linked, so node_id()
  // should have answered before the consumer starts.
  if (!name || std::strcmp(name, kScreenStreamName) != 0 || self->node == SPA_ID_INVALID) return;
  pw_properties* link = pw_properties_new(nullptr, nullptr);
  pw_properties_setf(link, PW_KEY_LINK_OUTPUT_NODE, "%u", self->node.load());
  pw_properties_setf(link, PW_KEY_LINK_INPUT_NODE, "%u", id);
  // Lingering lets the link outlive the proxy, which is destroyed right after the request.
  pw_properties_set(link, PW_KEY_OBJECT_LINGER, "true");
  auto* proxy = static_cast<pw_proxy*>(
      pw_core_create_object(self->core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &link->dict, 0));
  pw_properties_free(link);
  if (proxy) pw_proxy_destroy(proxy);  // the link lingers on the daemon
}

}  // namespace

VideoProducer::VideoProducer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs for deleting it.
VideoProducer::~VideoProducer() = default;

std::unique_ptr<VideoProducer> VideoProducer::start(const std::string& socket, std::uint32_t width,
                                                    std::uint32_t height, Rgb colour) {
  static std::once_flag once;
  // One initialisation serves all producers of the process.
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
  // The listener keeps a pointer to this table instead of copying it, so it has to outlive
  // start(); the same holds for the registry's table.
  static const pw_stream_events stream_events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_state_changed;
    e.param_changed = on_param_changed;
    e.process = on_process;
    return e;
  }();
  static const pw_registry_events registry_events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = on_global;
    return e;
  }();
  auto impl = std::make_unique<Impl>();
  impl->width = width;
  impl->height = height;
  const int fd = connect_socket(socket);
  if (fd < 0) return nullptr;
  impl->loop = pw_thread_loop_new("test-video", nullptr);
  impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  pw_thread_loop_start(impl->loop);
  // From here the loop thread is running, so PipeWire objects are touched only under this lock.
  // Holding it until the registry listener is in place also keeps callbacks from meeting a
  // half-filled Impl.
  pw_thread_loop_lock(impl->loop);
  // The context takes over the descriptor and closes it, so it is not closed here.
  impl->core = pw_context_connect_fd(impl->context, fd, nullptr, 0);
  if (!impl->core) {
    // Unlocked before impl is destroyed: its destructor joins the loop thread, which could not
    // finish while this thread held the lock.
    pw_thread_loop_unlock(impl->loop);
    return nullptr;
  }
  impl->stream = pw_stream_new(impl->core, "test-screen",
                               pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                 PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
  pw_stream_add_listener(impl->stream, &impl->stream_listener, &stream_events, impl.get());
  std::uint8_t buffer[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_rectangle size{width, height};
  spa_fraction rate{30, 1};
  const spa_pod* params[1];
  // Offers exactly one format, so negotiation can only settle on this size and on BGRx, the byte
  // order on_process writes.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&rate)));
  // There is no autoconnect flag, since on_global makes the link. Mapped buffers give on_process a
  // plain pointer to write through.
  pw_stream_connect(impl->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  impl->registry = pw_core_get_registry(impl->core, PW_VERSION_REGISTRY, 0);
  // The registry announces the objects that already exist as well as later ones.
  pw_registry_add_listener(impl->registry, &impl->registry_listener, &registry_events, impl.get());
  pw_thread_loop_unlock(impl->loop);
  auto producer = std::unique_ptr<VideoProducer>(new VideoProducer(std::move(impl)));
  // Needs no loop lock, because the colour is atomic; before this call it is 0, black.
  producer->set_colour(colour);
  return producer;
}

// Polls for the id that on_state_changed stores on the loop thread, for up to 400 times 10 ms, or
// 4 seconds; nothing if the stream gets no node by then.
std::optional<std::uint32_t> VideoProducer::node_id() {
  for (int i = 0; i < 400; ++i) {
    if (impl_->node != SPA_ID_INVALID) return impl_->node.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void VideoProducer::set_colour(Rgb colour) {
  // Packed with red on top: 255, 128, 64 becomes 0xFF8040, which on_process takes apart from the
  // low byte up as blue 64, green 128, red 255.
  impl_->colour = (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | colour.b;
}

}  // namespace voxantra::testing
