#include "audio/mic/real_microphone_source.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "audio/mic/pulse_input.h"
#include "base/log.h"

namespace voxantra {

json::Value MicDevice::to_json() const { return json::object().add("id", id).add("name", name); }

RealMicrophoneSource::RealMicrophoneSource(std::unique_ptr<InputStream> stream, std::shared_ptr<PcmBuffer> buffer,
                                           std::shared_ptr<MicCapture> capture, StopFlag stop, InputLevelCell level,
                                           std::uint32_t device_rate)
    : stream_(std::move(stream)), buffer_(std::move(buffer)), capture_(std::move(capture)), stop_(std::move(stop)),
      level_(std::move(level)), device_rate_(device_rate) {}

RealMicrophoneSource::~RealMicrophoneSource() {
  // The stream goes first: once it is gone no callback touches the capture context.
  stream_.reset();
}

boost::asio::awaitable<std::optional<PcmChunk>> RealMicrophoneSource::next_chunk() {
  if (stop_->load()) co_return std::nullopt;
  PcmChunk chunk = buffer_->take_front(kMaxChunkBytes);
  // A failed stream delivers nothing more: once its audio is handed out the input ends, instead of answering
  // empty chunks for ever.
  if (chunk.empty() && capture_ && capture_->failed()) co_return std::nullopt;
  if (chunk.empty()) {
    // Nothing yet: answer an empty chunk after a millisecond instead of blocking the run time.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return chunk;
}

std::vector<MicDevice> list_input_devices(InputHost& host) {
  std::vector<MicDevice> out;
  auto devices = host.input_devices();
  if (!devices) return out;
  for (auto& d : *devices) {
    if (auto name = d->name()) out.push_back(MicDevice{*name, *name});
  }
  return out;
}

std::vector<MicDevice> list_input_devices() {
  auto host = pulse_input_host();
  return list_input_devices(*host);
}

MicResult open_mic_on(InputHost& host, const std::optional<std::string>& device_name, InputLevelCell level) {
  std::unique_ptr<InputDevice> device;
  if (device_name) {
    auto devices = host.input_devices();
    if (devices) {
      for (auto& d : *devices) {
        if (d->name() == *device_name) {
          device = std::move(d);
          break;
        }
      }
    }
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

  auto buffer = make_mic_buffer();
  auto stop = make_stop_flag();
  auto capture = std::make_shared<MicCapture>(Resampler::create(config->rate, RealMicrophoneSource::kOutputRate),
                                              buffer, level, stop, config->format, config->channels);
  InputCallbacks callbacks;
  // The callbacks hold the capture context: it lives as long as the stream can call it.
  callbacks.on_data = [capture](const void* data, std::size_t bytes) { capture->on_block(data, bytes); };
  callbacks.on_error = [capture](const std::string& text) { capture->on_error(text); };
  auto stream = device->build_stream(*config, std::move(callbacks));
  if (!stream) return make_err(CoreError::audio("Build stream: " + std::move(stream).error()));
  if (auto started = (*stream)->start(); !started) return make_err(CoreError::audio(std::move(started).error()));

  return std::make_unique<RealMicrophoneSource>(std::move(stream).value(), std::move(buffer), std::move(capture),
                                                std::move(stop), std::move(level), config->rate);
}

MicResult open_mic(const std::string& device_name, InputLevelCell level) {
  auto host = pulse_input_host();
  return open_mic_on(*host, device_name, std::move(level));
}

MicResult open_default_mic(InputLevelCell level) {
  auto host = pulse_input_host();
  return open_mic_on(*host, std::nullopt, std::move(level));
}

}  // namespace voxantra
