/*
 * Opens a capture device and hands its audio on as byte chunks. The device's callbacks feed a
 * shared capture context, whose ring holds samples until the consumer takes them through
 * `next_chunk`, which waits on the context's signal, or `ready_chunk`, which does not wait. The
 * stop flag is shared with the capture and ends the input from outside; a stream failure recorded
 * in the capture ends it from the device side.
 */
#include "audio/mic/real_microphone_source.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <array>

#include "audio/mic/pulse_input.h"
#include "base/log.h"

namespace voxantra {

MicDevice MicDevice::of(std::string id, const std::optional<std::string>& description) {
  // The name is copied from `id` before `id` is moved below. An empty description counts as none.
  std::string name = description && !description->empty() ? *description : id;
  return MicDevice{std::move(id), std::move(name)};
}

json::Value MicDevice::to_json() const { return json::object().add("id", id).add("name", name); }

RealMicrophoneSource::RealMicrophoneSource(std::unique_ptr<InputStream> stream, std::shared_ptr<MicCapture> capture,
                                           StopFlag stop, InputLevelCell level, std::uint32_t device_rate,
                                           std::chrono::milliseconds quiet_device_wait)
    : stream_(std::move(stream)),
      capture_(std::move(capture)),
      stop_(std::move(stop)),
      level_(std::move(level)),
      device_rate_(device_rate),
      quiet_device_wait_(quiet_device_wait) {}

// Members are destroyed in reverse order of declaration, which would leave `stream_` until last,
// hence the explicit reset.
RealMicrophoneSource::~RealMicrophoneSource() {
  // The stream goes first: once it is gone no callback touches the capture context.
  stream_.reset();
}

PcmChunk RealMicrophoneSource::take_chunk(bool rest) {
  std::array<std::int16_t, kMaxChunkBytes / 2> samples{};
  // Without `rest`, a short ring is left untouched: with 100 of 160 samples there, they stay until
  // the piece is whole.
  if (!rest && capture_->ring().available() < samples.size()) return {};
  const std::size_t n = capture_->ring().read(samples);
  PcmChunk chunk(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    // Unsigned, so the shift brings in no sign bits: -2 is 0xFFFE and goes out as FE, FF, low byte
    // first.
    const auto v = static_cast<std::uint16_t>(samples[k]);
    chunk[2 * k] = static_cast<std::uint8_t>(v & 0xff);
    chunk[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  if (auto loud = capture_->take_loud_block()) {
    const char* tag = capture_->format() == SampleFormat::F32 ? "[MIC-F32]" : "[MIC-I16]";
    VOX_LOG_DEBUG(logging::target::kMicSource, "{} rms={} boosted={}", tag, loud->rms, loud->level);
  }
  return chunk;
}

// No value means only that nothing can be handed out now; the end of the input is told by
// `next_chunk`.
std::optional<PcmChunk> RealMicrophoneSource::ready_chunk() {
  // A failed stream's last, partly filled piece and its end are left to `next_chunk`.
  if (stop_->load() || capture_->failed()) return std::nullopt;
  PcmChunk chunk = take_chunk(false);
  if (chunk.empty()) return std::nullopt;
  return chunk;
}

void RealMicrophoneSource::set_wake_amount(std::chrono::milliseconds amount) {
  // 160 samples at 16000 Hz make 10 ms. The division rounds down and the floor is one piece: 25 ms
  // gives 2, 5 ms gives 1.
  constexpr auto kPiece = std::chrono::milliseconds(1000 * kMicPieceSamples / kOutputRate);
  capture_->set_wake_pieces(static_cast<std::uint32_t>(std::max<std::int64_t>(1, amount / kPiece)));
}

boost::asio::awaitable<std::optional<PcmChunk>> RealMicrophoneSource::next_chunk() {
  bool quiet = false;
  for (;;) {
    if (stop_->load()) co_return std::nullopt;
    // A failed stream delivers nothing more: once its audio is handed out, the last piece partly filled, the input
    // ends. Read before the take, so a failure just after it still leaves the rest for the next look.
    const bool failed = capture_->failed();
    // A piece completed after this look signals, and that ends the wait below.
    PcmChunk chunk = take_chunk(failed);
    // After a failure with 200 samples left, three calls return 160 samples, then 40, then the
    // end.
    if (!chunk.empty()) co_return chunk;
    if (failed) co_return std::nullopt;
    // Reached only after a timed-out wait and one more look at the ring, so a piece that came in
    // at the last moment is still returned instead of an empty chunk.
    if (quiet) co_return chunk;
    quiet = !co_await capture_->signal().wait_for(quiet_device_wait_);
    // An abandoned call takes nothing: the audio stays in the ring for the next call.
    auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
  }
}

std::vector<MicDevice> list_input_devices(InputHost& host) {
  std::vector<MicDevice> out;
  auto devices = host.input_devices();
  if (!devices) return out;
  for (auto& d : *devices) {
    // A device without a name is left out, as `open_mic_on` could not find it again.
    if (auto name = d->name()) out.push_back(MicDevice::of(std::move(*name), d->description()));
  }
  return out;
}

std::vector<MicDevice> list_input_devices() {
  auto host = pulse_input_host();
  return list_input_devices(*host);
}

std::optional<std::string> RealMicrophoneSource::failure() const {
  if (!capture_->failed()) return std::nullopt;
  return capture_->failure();
}

MicResult open_mic_on(InputHost& host, const std::optional<std::string>& device_name, InputLevelCell level) {
  return open_mic_on(host, device_name, std::move(level), make_stop_flag());
}

MicResult open_mic_on(InputHost& host, const std::optional<std::string>& device_name, InputLevelCell level,
                      StopFlag stop) {
  std::unique_ptr<InputDevice> device;
  if (device_name) {
    auto devices = host.input_devices();
    if (devices) {
      for (auto& d : *devices) {
        // A nameless device matches no string, not even an empty one. Among equal names the first
        // wins.
        if (d->name() == *device_name) {
          device = std::move(d);
          break;
        }
      }
    }
    // There is no fallback to the default device, and a failed listing ends here too.
    if (!device) return make_err(CoreError::audio("Device '" + *device_name + "' not found"));
  } else {
    device = host.default_input_device();
    if (!device) return make_err(CoreError::audio("No input device"));
  }

  auto config = device->default_config();
  if (!config) return make_err(CoreError::audio(std::move(config).error()));
  if (config->format != SampleFormat::F32 && config->format != SampleFormat::I16) {
    return make_err(CoreError::audio("Unsupported sample format: " + std::string(format_name(config->format))));
  }

  // `level` and `stop` are copied here because the source takes them over at the end.
  auto capture = std::make_shared<MicCapture>(Resampler::create(config->rate, RealMicrophoneSource::kOutputRate), level,
                                              stop, config->format, config->channels);
  InputCallbacks callbacks;
  // The callbacks hold the capture context: it lives as long as the stream can call it.
  callbacks.on_data = [capture](const void* data, std::size_t bytes) { capture->on_block(data, bytes); };
  callbacks.on_error = [capture](const std::string& text) { capture->on_error(text); };
  auto stream = device->build_stream(*config, std::move(callbacks));
  if (!stream) return make_err(CoreError::audio("Build stream: " + std::move(stream).error()));
  // Blocks may arrive from here on, before the source exists; the capture is ready to take them.
  if (auto started = (*stream)->start(); !started) return make_err(CoreError::audio(std::move(started).error()));

  return std::make_unique<RealMicrophoneSource>(std::move(stream).value(), std::move(capture), std::move(stop),
                                                std::move(level), config->rate);
}

MicResult open_mic(const std::string& device_name, InputLevelCell level) {
  // The host lives only for this call and the source keeps just the stream, so a stream must not
  // depend on its host.
  auto host = pulse_input_host();
  return open_mic_on(*host, device_name, std::move(level));
}

MicResult open_default_mic(InputLevelCell level) {
  auto host = pulse_input_host();
  return open_mic_on(*host, std::nullopt, std::move(level));
}

}  // namespace voxantra
