#pragma once
// What the microphone needs of an audio device layer: the input devices, the default one, a device's default
// configuration and a running capture stream. The Pulse backend implements it (pulse_input.h); tests use fakes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/pulse/sample_format.h"
#include "base/result.h"

namespace voxantra {

using InputConfig = StreamConfig;

struct InputCallbacks {
  // Interleaved frames in the stream's format, on the device layer's capture thread.
  std::function<void(const void* data, std::size_t bytes)> on_data;
  // A stream error while capturing, on the capture thread.
  std::function<void(const std::string& text)> on_error;
};

// A built capture stream; destroying it stops the capture and no callback runs afterwards.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Status<std::string> start() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // None when the name cannot be read. The name opens the device and is what stored settings hold.
  virtual std::optional<std::string> name() const = 0;
  // What the desktop shows a person for the device ("Built-in Audio Analog Stereo"); none when the layer has none.
  virtual std::optional<std::string> description() const { return std::nullopt; }
  virtual Result<InputConfig, std::string> default_config() = 0;
  virtual Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig& config,
                                                                         InputCallbacks callbacks) = 0;
};

class InputHost {
 public:
  virtual ~InputHost() = default;
  // The devices able to capture, in the layer's order; an error when they cannot be enumerated.
  virtual Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() = 0;
  // The system's default input device, or none.
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

}  // namespace voxantra
