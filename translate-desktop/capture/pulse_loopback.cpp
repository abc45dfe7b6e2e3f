// The application capture on libpulse. One plain mainloop per attempt, iterated by the capture thread itself: its
// event wait is the loop's poll, so nothing crosses threads except the wake-up.
#include "capture/pulse_loopback.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.h"
#include "capture/process_snapshot.h"
#include "capture/sink_input_mixer.h"

namespace voxantra {
namespace {

constexpr auto kTarget = logging::target::kAppAudioSource;
constexpr std::uint32_t kRate = 16000;
// Monitor data arrives in fragments of about 20 ms; an input that falls 100 ms behind the others is padded.
constexpr std::uint32_t kFragmentBytes = kRate / 50 * 2;
constexpr std::size_t kMaxLagSamples = kRate / 10;
constexpr auto kConnectTimeout = std::chrono::seconds(10);

struct MainloopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamDeleter {
  void operator()(pa_stream* s) const {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    const auto state = pa_stream_get_state(s);
    if (state == PA_STREAM_CREATING || state == PA_STREAM_READY) pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
// A pending query whose callback must not run after its owner is gone.
struct OperationCanceller {
  void operator()(pa_operation* o) const {
    if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
    pa_operation_unref(o);
  }
};
using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationCanceller>;

void release(pa_operation* o) {
  if (o) pa_operation_unref(o);
}

CaptureFailure pulse_failure(int error, const char* what) {
  // Refused, timed-out or dropped connections pass (a server starting or restarting); the rest stays.
  const bool passing = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_TIMEOUT ||
                       error == PA_ERR_CONNECTIONTERMINATED || error == PA_ERR_KILLED;
  return {std::string(what) + ": " + pa_strerror(error), passing};
}

std::optional<std::uint32_t> process_id_of(const pa_sink_input_info& info) {
  const char* text = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
  if (!text) return std::nullopt;
  std::uint32_t pid = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, pid);
  if (ec != std::errc() || p != end) return std::nullopt;
  return pid;
}

class PulseLoopbackBackend;

class PulseLoopbackStream final : public LoopbackStream {
 public:
  PulseLoopbackStream(PulseLoopbackBackend& backend, std::uint32_t pid, bool include_tree);
  ~PulseLoopbackStream() override;

  Status<CaptureFailure> connect();
  Status<CaptureFailure> start() override;
  void wait(std::chrono::milliseconds max) override;
  Result<std::vector<std::uint8_t>, CaptureFailure> next_packet() override;
  void stop() override {}

 private:
  // One recorded sink input: first its sink's monitor is looked up, then its monitor stream runs.
  struct Tap {
    PulseLoopbackStream* owner = nullptr;
    std::uint32_t input = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    OperationPtr lookup;
    StreamPtr stream;
    // No callback reaches a tap once it is dropped, although its stream is released only after the dispatch.
    void silence() {
      lookup.reset();
      if (stream) {
        pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
        pa_stream_set_read_callback(stream.get(), nullptr, nullptr);
      }
    }
  };

  static void on_context_state(pa_context* c, void* self);
  static void on_subscribe(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void on_sink_input(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
  static void on_sink(pa_context* c, const pa_sink_info* info, int eol, void* tap);
  static void on_stream_state(pa_stream* s, void* tap);
  static void on_stream_read(pa_stream* s, std::size_t bytes, void* tap);

  bool iterate(std::chrono::microseconds max);
  void query_input(std::uint32_t input);
  void consider(const pa_sink_input_info& info);
  void record(Tap& tap, const pa_sink_info& sink);
  void drop(std::uint32_t input);
  void collect_mix();

  PulseLoopbackBackend& backend_;
  std::uint32_t pid_;
  bool include_tree_;
  MainloopPtr mainloop_;
  ContextPtr context_;
  std::map<std::uint32_t, std::unique_ptr<Tap>> taps_;
  // Streams ended inside their own callbacks are released after the dispatch.
  std::vector<std::unique_ptr<Tap>> retired_;
  SinkInputMixer mixer_{kMaxLagSamples};
  std::deque<std::vector<std::uint8_t>> ready_;
  std::optional<CaptureFailure> failure_;
};

class PulseLoopbackBackend final : public LoopbackBackend {
 public:
  Result<std::unique_ptr<LoopbackStream>, CaptureFailure> open(std::uint32_t pid, bool include_tree) override {
    if (!process_exists(pid)) {
      return make_err(CaptureFailure{std::string(std::strerror(ESRCH)) + " (pid " + std::to_string(pid) + ")", false});
    }
    auto stream = std::make_unique<PulseLoopbackStream>(*this, pid, include_tree);
    if (auto connected = stream->connect(); !connected) return make_err(std::move(connected).error());
    return std::unique_ptr<LoopbackStream>(std::move(stream));
  }

  void wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    if (mainloop_) pa_mainloop_wakeup(mainloop_);
  }

  void attach(pa_mainloop* m) {
    std::lock_guard<std::mutex> lock(mutex_);
    mainloop_ = m;
  }
  void detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    mainloop_ = nullptr;
  }
  bool take_wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(woken_, false);
  }

 private:
  std::mutex mutex_;
  pa_mainloop* mainloop_ = nullptr;
  bool woken_ = false;
};

PulseLoopbackStream::PulseLoopbackStream(PulseLoopbackBackend& backend, std::uint32_t pid, bool include_tree)
    : backend_(backend), pid_(pid), include_tree_(include_tree), mainloop_(pa_mainloop_new()) {
  backend_.attach(mainloop_.get());
}

PulseLoopbackStream::~PulseLoopbackStream() {
  backend_.detach();
  retired_.clear();
  taps_.clear();
  context_.reset();
}

Status<CaptureFailure> PulseLoopbackStream::connect() {
  if (!mainloop_) return make_err(CaptureFailure{"pa_mainloop_new failed", false});
  context_.reset(pa_context_new(pa_mainloop_get_api(mainloop_.get()), "Voxantra application capture"));
  if (!context_) return make_err(CaptureFailure{"pa_context_new failed", false});
  pa_context_set_state_callback(context_.get(), on_context_state, this);
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return make_err(pulse_failure(pa_context_errno(context_.get()), "connect"));
  }
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  for (;;) {
    const auto state = pa_context_get_state(context_.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return make_err(pulse_failure(pa_context_errno(context_.get()), "connect"));
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return make_err(pulse_failure(PA_ERR_TIMEOUT, "connect"));
    }
    if (!iterate(std::chrono::duration_cast<std::chrono::microseconds>(left))) {
      return make_err(CaptureFailure{"mainloop failed while connecting", false});
    }
  }
  failure_.reset();
  return ok_unit();
}

Status<CaptureFailure> PulseLoopbackStream::start() {
  pa_context_set_subscribe_callback(context_.get(), on_subscribe, this);
  pa_operation* subscribed = pa_context_subscribe(context_.get(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
  if (!subscribed) return make_err(pulse_failure(pa_context_errno(context_.get()), "subscribe"));
  release(subscribed);
  pa_operation* listed = pa_context_get_sink_input_info_list(context_.get(), on_sink_input, this);
  if (!listed) return make_err(pulse_failure(pa_context_errno(context_.get()), "list sink inputs"));
  release(listed);
  return ok_unit();
}

bool PulseLoopbackStream::iterate(std::chrono::microseconds max) {
  if (pa_mainloop_prepare(mainloop_.get(), static_cast<int>(std::max<long long>(0, max.count()))) < 0) return false;
  if (pa_mainloop_poll(mainloop_.get()) < 0) return false;
  const bool ok = pa_mainloop_dispatch(mainloop_.get()) >= 0;
  retired_.clear();
  return ok;
}

void PulseLoopbackStream::wait(std::chrono::milliseconds max) {
  retired_.clear();
  const auto deadline = std::chrono::steady_clock::now() + max;
  while (ready_.empty() && !failure_ && !backend_.take_wake()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    if (!iterate(std::chrono::duration_cast<std::chrono::microseconds>(left))) {
      failure_ = CaptureFailure{"mainloop failed", false};
    }
  }
}

Result<std::vector<std::uint8_t>, CaptureFailure> PulseLoopbackStream::next_packet() {
  if (!ready_.empty()) {
    auto packet = std::move(ready_.front());
    ready_.pop_front();
    return packet;
  }
  if (failure_) return make_err(*failure_);
  return std::vector<std::uint8_t>{};
}

void PulseLoopbackStream::on_context_state(pa_context* c, void* self) {
  auto* me = static_cast<PulseLoopbackStream*>(self);
  const auto state = pa_context_get_state(c);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    me->failure_ = pulse_failure(pa_context_errno(c), "connection");
  }
}

void PulseLoopbackStream::on_subscribe(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                                       void* self) {
  auto* me = static_cast<PulseLoopbackStream*>(self);
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    me->drop(index);
  } else {
    me->query_input(index);  // new, or changed: it may have moved to another sink
  }
}

void PulseLoopbackStream::query_input(std::uint32_t input) {
  release(pa_context_get_sink_input_info(context_.get(), input, on_sink_input, this));
}

void PulseLoopbackStream::on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
  if (eol != 0 || !info) return;
  static_cast<PulseLoopbackStream*>(self)->consider(*info);
}

void PulseLoopbackStream::consider(const pa_sink_input_info& info) {
  const auto owner = process_id_of(info);
  if (!owner) return;
  const bool ours = include_tree_ ? is_in_process_tree(*owner, pid_) : *owner == pid_;
  if (!ours) return;
  auto it = taps_.find(info.index);
  if (it != taps_.end()) {
    if (it->second->sink == info.sink) return;  // already recorded (or being set up) on this sink
    drop(info.index);
  }
  auto tap = std::make_unique<Tap>();
  tap->owner = this;
  tap->input = info.index;
  tap->sink = info.sink;
  tap->lookup.reset(pa_context_get_sink_info_by_index(context_.get(), info.sink, on_sink, tap.get()));
  if (!tap->lookup) return;
  VOX_LOG_DEBUG(kTarget, "Pulse loopback: sink input {} of pid {} on sink {}", info.index, *owner, info.sink);
  taps_[info.index] = std::move(tap);
}

void PulseLoopbackStream::on_sink(pa_context*, const pa_sink_info* info, int eol, void* tap_ptr) {
  auto* tap = static_cast<Tap*>(tap_ptr);
  PulseLoopbackStream* me = tap->owner;
  if (info && eol == 0 && !tap->stream) me->record(*tap, *info);
  // Without a stream now (the sink went away, or its monitor could not be recorded) the tap goes, so that the
  // input's next change tries again.
  if (!tap->stream) me->drop(tap->input);
}

void PulseLoopbackStream::record(Tap& tap, const pa_sink_info& sink) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  StreamPtr stream(pa_stream_new(context_.get(), "application capture", &spec, nullptr));
  if (!stream) return;
  if (pa_stream_set_monitor_stream(stream.get(), tap.input) < 0) return;
  pa_stream_set_state_callback(stream.get(), on_stream_state, &tap);
  pa_stream_set_read_callback(stream.get(), on_stream_read, &tap);
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);
  attr.fragsize = kFragmentBytes;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream.get(), sink.monitor_source_name, &attr, flags) < 0) {
    VOX_LOG_WARN(kTarget, "Pulse loopback: cannot record sink input {}: {}", tap.input,
                 pa_strerror(pa_context_errno(context_.get())));
    return;
  }
  tap.stream = std::move(stream);
  mixer_.add_input(tap.input);
}

void PulseLoopbackStream::on_stream_state(pa_stream* s, void* tap_ptr) {
  auto* tap = static_cast<Tap*>(tap_ptr);
  const auto state = pa_stream_get_state(s);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  // The server ends a sink input's monitor stream when the input moves or goes away; look again, and record it
  // anew on its new sink if it is still there.
  PulseLoopbackStream* me = tap->owner;
  const std::uint32_t input = tap->input;
  me->drop(input);
  me->query_input(input);
}

void PulseLoopbackStream::on_stream_read(pa_stream* s, std::size_t, void* tap_ptr) {
  auto* tap = static_cast<Tap*>(tap_ptr);
  PulseLoopbackStream* me = tap->owner;
  std::vector<std::int16_t> samples;
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
    const std::size_t count = bytes / sizeof(std::int16_t);
    if (data) {
      const auto* first = static_cast<const std::int16_t*>(data);
      samples.insert(samples.end(), first, first + count);
    } else {
      samples.insert(samples.end(), count, 0);  // a hole in the stream is silence
    }
    pa_stream_drop(s);
  }
  me->mixer_.push(tap->input, samples);
  me->collect_mix();
}

void PulseLoopbackStream::drop(std::uint32_t input) {
  auto it = taps_.find(input);
  if (it == taps_.end()) return;
  mixer_.remove_input(input);
  it->second->silence();
  retired_.push_back(std::move(it->second));
  taps_.erase(it);
  collect_mix();
}

void PulseLoopbackStream::collect_mix() {
  const std::vector<std::int16_t> mixed = mixer_.mix();
  if (mixed.empty()) return;
  std::vector<std::uint8_t> packet(mixed.size() * sizeof(std::int16_t));
  std::memcpy(packet.data(), mixed.data(), packet.size());
  ready_.push_back(std::move(packet));
}

}  // namespace

std::shared_ptr<LoopbackBackend> make_pulse_loopback_backend() { return std::make_shared<PulseLoopbackBackend>(); }

}  // namespace voxantra
