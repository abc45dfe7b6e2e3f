#pragma once
// RealMicrophoneSource: the microphone as an AudioSource. Opens an input device at its own rate and channel count,
// and delivers 16 kHz mono 16-bit chunks of whole 10 ms pieces as soon as the device has captured each; the input ends at
// the stop flag or when the stream fails (the device or the sound server went away). Also the device list for the UI.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/mic/input_device.h"
#include "audio/mic/mic_capture.h"
#include "base/json_value.h"
#include "error/core_error.h"

namespace voxantra {

// One entry of the page's microphone list: `id` is the device's own name (it opens the device and stored settings
// hold it), `name` the text a person reads.
struct MicDevice {
  std::string id;
  std::string name;

  // The entry of a device named `id`, read as its description, or as `id` when it has none.
  static MicDevice of(std::string id, const std::optional<std::string>& description);
  json::Value to_json() const;  // {"id": ..., "name": ...}
  friend bool operator==(const MicDevice&, const MicDevice&) = default;
};

class RealMicrophoneSource final : public AudioSource {
 public:
  static constexpr std::uint32_t kOutputRate = 16000;
  static constexpr std::size_t kMaxChunkBytes = 2 * kMicPieceSamples;  // 10 ms
  // A device that delivers no block for this long gets an empty chunk answered, so that a consumer can look at its
  // own flags; a working device delivers a block every few milliseconds, silence included.
  static constexpr std::chrono::milliseconds kQuietDeviceWait{100};

  // `stream` may be null (the capture is then fed by its owner).
  RealMicrophoneSource(std::unique_ptr<InputStream> stream, std::shared_ptr<MicCapture> capture, StopFlag stop,
                       InputLevelCell level, std::uint32_t device_rate,
                       std::chrono::milliseconds quiet_device_wait = kQuietDeviceWait);
  ~RealMicrophoneSource() override;

  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override;
  std::optional<PcmChunk> ready_chunk() override;
  void set_wake_amount(std::chrono::milliseconds amount) override;
  std::uint32_t sample_rate() const override { return kOutputRate; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

  std::uint32_t device_rate() const { return device_rate_; }
  // The stream's failure text once it failed (the device or the sound server went away); none while it runs.
  std::optional<std::string> failure() const;

 private:
  // One whole piece of the capture, as a chunk; with `rest`, also fewer samples when no whole piece is left.
  // Empty when there is nothing to take.
  PcmChunk take_chunk(bool rest);

  std::unique_ptr<InputStream> stream_;
  std::shared_ptr<MicCapture> capture_;
  StopFlag stop_;
  InputLevelCell level_;
  std::uint32_t device_rate_;
  std::chrono::milliseconds quiet_device_wait_;
};

using MicResult = Result<std::unique_ptr<RealMicrophoneSource>, CoreError>;

// The capture devices of the sound server, in its order; empty when they cannot be listed.
std::vector<MicDevice> list_input_devices();
std::vector<MicDevice> list_input_devices(InputHost& host);

// The input device whose name equals `device_name` exactly, or the default one.
MicResult open_mic(const std::string& device_name, InputLevelCell level);
MicResult open_default_mic(InputLevelCell level);
// The same on a given device layer; none as the name opens the default device.
MicResult open_mic_on(InputHost& host, const std::optional<std::string>& device_name, InputLevelCell level);
// The same with a given stop flag (a microphone opened again keeps its first one).
MicResult open_mic_on(InputHost& host, const std::optional<std::string>& device_name, InputLevelCell level,
                      StopFlag stop);

}  // namespace voxantra
