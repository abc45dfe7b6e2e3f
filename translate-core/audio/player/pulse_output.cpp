/*
 * Implements the output device layer on a PulseAudio server. The host hands out a device for the
 * server's default sink, and the device opens a playback stream from which a PulseSink is built.
 * After append, that playback stream pulls samples through the sink's fill. Volume is applied
 * there to each sample, while speed is a change of the stream's rate.
 */
#include "audio/player/pulse_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "audio/pulse/playback_stream.h"
#include "audio/pulse/pulse_connection.h"

namespace voxantra {
namespace {

constexpr const char* kClientName = "Voxantra playback";
constexpr std::uint32_t kMaxRate = 384000;
constexpr std::uint32_t kTargetLatencyMs = 40;

class PulseSink final : public OutputSink, public pulse::PlaybackFill {
 public:
  PulseSink(std::shared_ptr<pulse::PlaybackStream> stream, std::uint32_t rate)
      : stream_(std::move(stream)), rate_(rate) {}
  // PulseOutputStream shares the playback stream, which may therefore outlive this sink, so it is
  // halted here while source_ still exists.
  ~PulseSink() override { stream_->halt(); }

  void set_volume(float factor) override { volume_.store(factor); }

  void set_speed(float factor) override {
    // Computed from the opening rate, so repeated calls do not compound: 24000 at 1.5 gives 36000,
    // and a later 1.0 gives 24000 again.
    auto rate = static_cast<std::uint32_t>(std::clamp(std::lround(double(rate_) * factor), 1L, long{kMaxRate}));
    (void)stream_->set_rate(rate);  // a refused rate keeps the current speed
  }

  void append(std::unique_ptr<SampleSource> source) override {
    // fill uses source_ and ended_ without a lock, so it is detached before they change and set
    // again once both are ready.
    stream_->set_fill(nullptr);
    source_ = std::move(source);
    ended_ = false;
    stream_->set_fill(this);
  }

  void play() override { (void)stream_->play(); }

  bool failed() const override { return stream_->failed(); }

  void fill(float* out, std::size_t frames, std::uint16_t channels) noexcept override {
    // Read once per call, so a volume change takes effect from the next fill on.
    const float volume = volume_.load(std::memory_order_relaxed);
    for (std::size_t f = 0; f < frames; ++f) {
      float v = 0.0f;
      if (!ended_ && source_) {
        if (auto s = source_->next_sample()) {
          v = *s * volume;
        } else {
          // A source that has returned none is not asked again; the rest of this fill and later
          // ones are silence until another append.
          ended_ = true;
        }
      }
      for (std::uint16_t c = 0; c < channels; ++c) out[f * channels + c] = v;
    }
  }

 private:
  std::shared_ptr<pulse::PlaybackStream> stream_;
  std::uint32_t rate_;
  std::atomic<float> volume_{1.0f};
  std::unique_ptr<SampleSource> source_;  // touched by the fill only while it is set on the stream
  bool ended_ = false;
};

class PulseOutputStream final : public OutputStream {
 public:
  PulseOutputStream(std::shared_ptr<pulse::PlaybackStream> stream, std::uint32_t rate)
      : stream_(std::move(stream)), rate_(rate) {}
  Result<std::unique_ptr<OutputSink>, std::string> create_sink() override {
    return std::unique_ptr<OutputSink>(std::make_unique<PulseSink>(stream_, rate_));
  }

 private:
  std::shared_ptr<pulse::PlaybackStream> stream_;
  std::uint32_t rate_;
};

class PulseOutputDevice final : public OutputDevice {
 public:
  PulseOutputDevice(std::shared_ptr<pulse::Connection> connection, pulse::SinkInfo sink)
      : connection_(std::move(connection)), sink_(std::move(sink)) {}

  Result<OutputConfig, std::string> default_config() override {
    return OutputConfig{sink_.rate, sink_.channels, sink_.format};
  }

  Result<std::vector<OutputConfigRange>, std::string> supported_ranges() override {
    return std::vector<OutputConfigRange>{{1, kMaxRate, sink_.channels, SampleFormat::F32}};
  }

  Result<std::unique_ptr<OutputStream>, std::string> open_stream(const OutputConfig& config) override {
    pulse::PlaybackOptions options;
    options.rate = config.rate;
    // One channel whatever config.channels says; of config, only the rate is used.
    options.channels = 1;
    options.target_latency_ms = kTargetLatencyMs;
    options.sink = sink_.name;
    options.stream_name = "speech";
    auto stream = pulse::PlaybackStream::create(connection_, options);
    if (!stream) return make_err(std::move(stream).error());
    return std::unique_ptr<OutputStream>(std::make_unique<PulseOutputStream>(
        std::shared_ptr<pulse::PlaybackStream>(std::move(stream).value()), config.rate));
  }

 private:
  std::shared_ptr<pulse::Connection> connection_;
  pulse::SinkInfo sink_;
};

// Keeps its connection to the server from one sink to the next: speech that arrives at an idle player does not
// wait for a new connection. A connection that died (the server restarted) is replaced at the next request.
class PulseOutputHost final : public OutputHost {
 public:
  std::shared_ptr<OutputDevice> default_output_device() override {
    std::shared_ptr<pulse::Connection> connection;
    {
      std::lock_guard lock(mutex_);
      if (!connection_ || !connection_->alive()) {
        // Dropped before the attempt, so a failed open leaves no connection and the next request
        // tries again.
        connection_.reset();
        auto opened = pulse::Connection::open(kClientName);
        if (!opened) return nullptr;
        connection_ = std::move(opened).value();
      }
      connection = connection_;
    }
    // Runs outside the lock on the local copy, which keeps this connection alive even if another
    // thread replaces connection_. The sink is looked up on each request, so a changed default is
    // picked up.
    auto sink = connection->default_sink();
    if (!sink) return nullptr;
    return std::make_shared<PulseOutputDevice>(connection, std::move(*sink));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<pulse::Connection> connection_;
};

}  // namespace

std::shared_ptr<OutputHost> pulse_output_host() { return std::make_shared<PulseOutputHost>(); }

}  // namespace voxantra
