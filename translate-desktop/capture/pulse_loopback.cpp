// The application capture on the sound server's connection layer. Stream data and sink-input changes arrive on the
// connection's mainloop thread and only go into this file's queue; the capture thread does everything else (listing,
// opening and closing the monitor streams), so it never holds our lock while it calls into the connection.
#include "capture/pulse_loopback.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "audio/mic/resampler.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/record_stream.h"
#include "base/log.h"
#include "capture/process_snapshot.h"
#include "capture/sink_input_mixer.h"

namespace voxantra {
namespace {

constexpr auto kTarget = logging::target::kAppAudioSource;
constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kFragmentMs = 20;
// PulseAudio's limit on a stream's channels.
constexpr std::uint16_t kMaxChannels = 32;
// An input that falls 100 ms behind the others (paused, just started) is padded with silence.
constexpr std::size_t kMaxLagSamples = kRate / 10;

std::optional<std::uint32_t> pid_property(const std::map<std::string, std::string>& properties, const char* key) {
  auto it = properties.find(key);
  if (it == properties.end()) return std::nullopt;
  std::uint32_t pid = 0;
  const std::string& text = it->second;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return pid;
}

// The process that plays a sink input: the stream's own property (libpulse sets it), else its client's. A program
// on PipeWire's own interface has the process id on its client only: the one it states, else the one the server
// read from the socket (for a client of the pulse server that is the pulse server itself, so it comes second).
std::optional<std::uint32_t> process_id_of(const pulse::SinkInputInfo& input,
                                           const std::vector<pulse::ClientInfo>& clients) {
  if (auto own = pid_property(input.properties, "application.process.id")) return own;
  if (!input.client) return std::nullopt;
  auto client = std::find_if(clients.begin(), clients.end(),
                             [&](const pulse::ClientInfo& c) { return c.index == *input.client; });
  if (client == clients.end()) return std::nullopt;
  if (auto stated = pid_property(client->properties, "application.process.id")) return stated;
  return pid_property(client->properties, "pipewire.sec.pid");
}

// Interleaved float frames as 16-bit mono: the mean of the channels, so a sound at the same level on every channel
// keeps its level whatever the sink's layout (the servers' own mix-downs differ by 3 dB and can clip).
void mix_down(std::span<const float> interleaved, std::size_t channels, std::vector<std::int16_t>& out) {
  const std::size_t frames = interleaved.size() / channels;
  out.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    out[f] = float_to_i16(sum / static_cast<float>(channels));
  }
}

// What the mainloop thread hands to the capture thread, behind one lock.
struct Exchange {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
  bool inputs_changed = false;    // a sink input appeared, changed or vanished
  std::set<std::uint32_t> ended;  // sink inputs whose monitor stream the server ended
  SinkInputMixer mixer{kMaxLagSamples};
  std::deque<std::vector<std::uint8_t>> ready;

  // With the lock held.
  void collect_mix() {
    const std::vector<std::int16_t> mixed = mixer.mix();
    if (mixed.empty()) return;
    std::vector<std::uint8_t> packet(mixed.size() * sizeof(std::int16_t));
    std::memcpy(packet.data(), mixed.data(), packet.size());
    ready.push_back(std::move(packet));
    cv.notify_all();
  }
};

class PulseLoopbackStream final : public LoopbackStream {
 public:
  PulseLoopbackStream(std::shared_ptr<pulse::Connection> connection, std::shared_ptr<Exchange> exchange,
                      std::uint32_t pid, bool include_tree)
      : connection_(std::move(connection)), exchange_(std::move(exchange)), pid_(pid), include_tree_(include_tree) {}

  ~PulseLoopbackStream() override {
    taps_.clear();  // no callback of a tap runs once it is gone
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    exchange_->mixer = SinkInputMixer(kMaxLagSamples);
    exchange_->ready.clear();
    exchange_->ended.clear();
    exchange_->inputs_changed = false;
  }

  Status<CaptureFailure> start() override {
    auto exchange = exchange_;
    auto watched = connection_->watch_sink_inputs([exchange](pulse::SinkInputChange, std::uint32_t) {
      std::lock_guard<std::mutex> lock(exchange->mutex);
      exchange->inputs_changed = true;
      exchange->cv.notify_all();
    });
    if (!watched) return make_err(CaptureFailure{watched.error(), !connection_->alive()});
    return follow_sink_inputs();
  }

  void wait(std::chrono::milliseconds max) override {
    const auto deadline = std::chrono::steady_clock::now() + max;
    for (;;) {
      bool changed = false;
      std::set<std::uint32_t> ended;
      {
        std::unique_lock<std::mutex> lock(exchange_->mutex);
        exchange_->cv.wait_until(lock, deadline, [&] {
          return !exchange_->ready.empty() || exchange_->woken || exchange_->inputs_changed ||
                 !exchange_->ended.empty();
        });
        if (!exchange_->ready.empty() || std::exchange(exchange_->woken, false)) return;
        changed = std::exchange(exchange_->inputs_changed, false);
        ended.swap(exchange_->ended);
      }
      if (!changed && ended.empty()) return;  // time is up
      for (std::uint32_t input : ended) close_tap(input);
      if (auto followed = follow_sink_inputs(); !followed) {
        failure_ = std::move(followed).error();
        return;
      }
    }
  }

  Result<std::vector<std::uint8_t>, CaptureFailure> next_packet() override {
    {
      std::lock_guard<std::mutex> lock(exchange_->mutex);
      if (!exchange_->ready.empty()) {
        auto packet = std::move(exchange_->ready.front());
        exchange_->ready.pop_front();
        return packet;
      }
    }
    if (failure_) return make_err(*failure_);
    if (!connection_->alive()) return make_err(CaptureFailure{"the sound server connection ended", true});
    return std::vector<std::uint8_t>{};
  }

  void stop() override { taps_.clear(); }

  bool has_stream() const override { return !taps_.empty(); }

 private:
  struct Tap {
    std::uint32_t sink = 0;
    std::unique_ptr<pulse::RecordStream> stream;
  };

  // Records every sink input of the process tree that is not recorded yet, anew when it moved to another sink.
  Status<CaptureFailure> follow_sink_inputs() {
    auto inputs = connection_->sink_inputs();
    if (!inputs) return make_err(CaptureFailure{inputs.error(), !connection_->alive()});
    std::map<std::uint32_t, std::uint32_t> wanted;  // sink input -> its sink
    static const std::vector<pulse::ClientInfo> kNoClients;
    std::optional<std::vector<pulse::ClientInfo>> clients;  // asked for only when a stream does not name its process
    for (const auto& input : inputs.value()) {
      // An input stays ours once recorded, also when its process is later moved out of the tree (its parent ended).
      if (taps_.count(input.index)) {
        wanted[input.index] = input.sink;
        continue;
      }
      if (!input.properties.count("application.process.id") && input.client && !clients) {
        auto listed = connection_->clients();
        if (!listed) return make_err(CaptureFailure{listed.error(), !connection_->alive()});
        clients = std::move(listed).value();
      }
      if (belongs_to_target(process_id_of(input, clients ? *clients : kNoClients))) {
        wanted[input.index] = input.sink;
      }
    }
    for (auto it = taps_.begin(); it != taps_.end();) {
      auto w = wanted.find(it->first);
      const bool keep = w != wanted.end() && w->second == it->second.sink;
      it = keep ? std::next(it) : (close_mixer_input(it->first), taps_.erase(it));
    }
    std::optional<std::vector<pulse::SinkInfo>> sinks;
    for (const auto& [input, sink] : wanted) {
      if (taps_.count(input)) continue;
      if (!sinks) {
        auto listed = connection_->sinks();
        if (!listed) return make_err(CaptureFailure{listed.error(), !connection_->alive()});
        sinks = std::move(listed).value();
      }
      open_tap(input, sink, *sinks);
    }
    return ok_unit();
  }

  bool belongs_to_target(std::optional<std::uint32_t> owner) const {
    if (!owner) return false;
    return include_tree_ ? is_in_process_tree(*owner, pid_) : *owner == pid_;
  }

  void open_tap(std::uint32_t input, std::uint32_t sink, const std::vector<pulse::SinkInfo>& sinks) {
    auto s = std::find_if(sinks.begin(), sinks.end(), [&](const pulse::SinkInfo& i) { return i.index == sink; });
    if (s == sinks.end()) return;  // the sink went away meanwhile; its removal is reported as a change
    {
      std::lock_guard<std::mutex> lock(exchange_->mutex);
      exchange_->mixer.add_input(input);
    }
    auto exchange = exchange_;
    // In the sink's own layout: the server only converts the rate, and the channels are mixed down here.
    const std::uint16_t channels = std::clamp<std::uint16_t>(s->channels, 1, kMaxChannels);
    pulse::RecordOptions options{.source = s->monitor_source,
                                 .rate = kRate,
                                 .channels = channels,
                                 .format = SampleFormat::F32,
                                 .monitor_sink_input = input,
                                 .fragment_ms = kFragmentMs,
                                 .stream_name = "application capture"};
    auto stream = pulse::RecordStream::create(
        connection_, options,
        [exchange, input, channels, mono = std::vector<std::int16_t>()](const void* data, std::size_t bytes) mutable {
          // Whole frames of float samples in the server's own (aligned) block: read from where they lie.
          const std::span<const float> samples(static_cast<const float*>(data), bytes / sizeof(float));
          mix_down(samples, channels, mono);
          if (mono.empty()) return;
          std::lock_guard<std::mutex> lock(exchange->mutex);
          exchange->mixer.push(input, mono);
          exchange->collect_mix();
        },
        [exchange, input](const std::string&) {
          // The server ends a sink input's monitor stream when the input moves or goes away.
          std::lock_guard<std::mutex> lock(exchange->mutex);
          exchange->ended.insert(input);
          exchange->cv.notify_all();
        });
    std::string failure;
    if (!stream) {
      failure = stream.error();
    } else if (auto started = stream.value()->start(); !started) {
      failure = started.error();
    }
    if (!failure.empty()) {
      // Usually the input went away meanwhile; its removal is reported as a change.
      VOX_LOG_WARN(kTarget, "Pulse loopback: cannot record sink input {}: {}", input, failure);
      close_mixer_input(input);
      return;
    }
    VOX_LOG_DEBUG(kTarget, "Pulse loopback: recording sink input {} of pid {} from {}", input, pid_, s->monitor_source);
    taps_[input] = Tap{sink, std::move(stream).value()};
  }

  void close_tap(std::uint32_t input) {
    taps_.erase(input);
    close_mixer_input(input);
  }

  void close_mixer_input(std::uint32_t input) {
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    exchange_->mixer.remove_input(input);
    exchange_->collect_mix();
  }

  std::shared_ptr<pulse::Connection> connection_;
  std::shared_ptr<Exchange> exchange_;
  std::uint32_t pid_;
  bool include_tree_;
  std::map<std::uint32_t, Tap> taps_;
  std::optional<CaptureFailure> failure_;
};

class PulseLoopbackBackend final : public LoopbackBackend {
 public:
  Result<std::unique_ptr<LoopbackStream>, CaptureFailure> open(std::uint32_t pid, bool include_tree) override {
    if (!process_exists(pid)) {
      return make_err(CaptureFailure{std::string(std::strerror(ESRCH)) + " (pid " + std::to_string(pid) + ")", false});
    }
    // A server that cannot be reached may be starting or restarting: worth another attempt.
    auto connection = pulse::Connection::open("Voxantra application capture");
    if (!connection) return make_err(CaptureFailure{connection.error(), true});
    return std::unique_ptr<LoopbackStream>(
        std::make_unique<PulseLoopbackStream>(std::move(connection).value(), exchange_, pid, include_tree));
  }

  void wake() override {
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    exchange_->woken = true;
    exchange_->cv.notify_all();
  }

 private:
  std::shared_ptr<Exchange> exchange_ = std::make_shared<Exchange>();
};

}  // namespace

std::shared_ptr<LoopbackBackend> make_pulse_loopback_backend() { return std::make_shared<PulseLoopbackBackend>(); }

}  // namespace voxantra
