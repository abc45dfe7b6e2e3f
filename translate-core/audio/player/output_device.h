#pragma once
// What the player needs of the audio device layer and of the output sink: the default output device, its default
// configuration and supported ranges, opening an output stream, and a sink on that stream that plays a pulled
// source with a volume and a speed factor. The Pulse backend implements it (pulse_output.h); tests use
// fake_output.h.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/pulse/sample_format.h"
#include "base/result.h"

namespace voxantra {

using OutputConfig = StreamConfig;

struct OutputConfigRange {
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;

  bool holds(std::uint32_t rate) const { return min_rate <= rate && rate <= max_rate; }
  OutputConfig at(std::uint32_t rate) const { return {rate, channels, format}; }
};

// A source of samples pulled one at a time on the device's output thread.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The next sample, or none once the source has ended. Must not lock, allocate, log or wait.
  virtual std::optional<float> next_sample() noexcept = 0;
  virtual std::uint16_t channels() const = 0;
  virtual std::uint32_t sample_rate() const = 0;
};

// Plays appended sources on the device's output thread, a mono source on every device channel. Destroying it
// stops its playback at once.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void set_volume(float factor) = 0;  // linear amplitude
  // Plays that much faster, and higher by 12 x log2(factor) semitones.
  virtual void set_speed(float factor) = 0;
  virtual void append(std::unique_ptr<SampleSource> source) = 0;
  virtual void play() = 0;
  // True once the sink can play no more: its stream failed or the sound server went away. From any thread.
  virtual bool failed() const = 0;
};

// An open output stream; destroying it ends output.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Result<std::unique_ptr<OutputSink>, std::string> create_sink() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual Result<OutputConfig, std::string> default_config() = 0;
  virtual Result<std::vector<OutputConfigRange>, std::string> supported_ranges() = 0;
  virtual Result<std::unique_ptr<OutputStream>, std::string> open_stream(const OutputConfig& config) = 0;
};

class OutputHost {
 public:
  virtual ~OutputHost() = default;
  // The default output device, or none.
  virtual std::shared_ptr<OutputDevice> default_output_device() = 0;
};

}  // namespace voxantra
