#include "audio/mic/pulse_input.h"

#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/record_stream.h"

namespace voxantra {
namespace {

constexpr const char* kClientName = "Voxantra capture";
// How much the server gathers before it hands the capture a block. Two of the 10 ms pieces the microphone hands out:
// the capture side and the engine wake half as often as with one, and a piece waits at most 10 ms longer for its
// neighbour (speech reaches the model in 40 ms messages behind a gate that waits for 30 ms of it anyway).
constexpr std::uint32_t kFragmentMs = 20;

class PulseInputStream final : public InputStream {
 public:
  explicit PulseInputStream(std::unique_ptr<pulse::RecordStream> stream) : stream_(std::move(stream)) {}
  Status<std::string> start() override { return stream_->start(); }

 private:
  std::unique_ptr<pulse::RecordStream> stream_;
};

class PulseInputDevice final : public InputDevice {
 public:
  PulseInputDevice(std::shared_ptr<pulse::Connection> connection, pulse::SourceInfo info)
      : connection_(std::move(connection)), info_(std::move(info)) {}

  std::optional<std::string> name() const override {
    if (info_.name.empty()) return std::nullopt;
    return info_.name;
  }

  std::optional<std::string> description() const override {
    if (info_.description.empty()) return std::nullopt;
    return info_.description;
  }

  // The server converts to whatever we ask, so the stream is float32 at the source's own rate and channel count.
  Result<InputConfig, std::string> default_config() override {
    return InputConfig{info_.rate, info_.channels, SampleFormat::F32};
  }

  Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig& config,
                                                                 InputCallbacks callbacks) override {
    pulse::RecordOptions options;
    options.source = info_.name;
    options.rate = config.rate;
    options.channels = config.channels;
    options.format = config.format;
    options.fragment_ms = kFragmentMs;
    options.stream_name = "microphone";
    auto stream =
        pulse::RecordStream::create(connection_, options, std::move(callbacks.on_data), std::move(callbacks.on_error));
    if (!stream) return make_err(std::move(stream).error());
    return std::unique_ptr<InputStream>(std::make_unique<PulseInputStream>(std::move(stream).value()));
  }

 private:
  std::shared_ptr<pulse::Connection> connection_;
  pulse::SourceInfo info_;
};

class PulseInputHost final : public InputHost {
 public:
  Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() override {
    auto connection = pulse::Connection::open(kClientName);
    if (!connection) return make_err(std::move(connection).error());
    auto sources = (*connection)->sources();
    if (!sources) return make_err(std::move(sources).error());
    std::vector<std::unique_ptr<InputDevice>> devices;
    for (auto& s : *sources) {
      if (s.is_monitor) continue;  // the sound of a sink, not an input device
      devices.push_back(std::make_unique<PulseInputDevice>(*connection, std::move(s)));
    }
    return devices;
  }

  std::unique_ptr<InputDevice> default_input_device() override {
    auto connection = pulse::Connection::open(kClientName);
    if (!connection) return nullptr;
    auto source = (*connection)->default_source();
    if (!source) return nullptr;
    return std::make_unique<PulseInputDevice>(*connection, std::move(*source));
  }
};

}  // namespace

std::shared_ptr<InputHost> pulse_input_host() { return std::make_shared<PulseInputHost>(); }

}  // namespace voxantra
