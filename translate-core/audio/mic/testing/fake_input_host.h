#pragma once
// A device layer for the microphone without a sound server. `FakeInputHost` hands its blocks to the capture side
// when the test pushes them; `PacedInputHost` runs a capture thread that delivers one block of silence per period,
// as a sound server does for an open microphone in a quiet room.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/mic/input_device.h"

namespace voxantra::testing {

// A microphone opened again is opened on a thread of its own: a test that changes the errors while it may be
// opening holds `mutex`.
struct FakeLayer {
  std::mutex mutex;
  std::optional<std::string> build_error, start_error, config_error;
  InputCallbacks callbacks;
  std::atomic<bool> started{false};

  // The callbacks of the stream built last.
  InputCallbacks current() {
    std::lock_guard lock(mutex);
    return callbacks;
  }
};

class FakeInputStream final : public InputStream {
 public:
  explicit FakeInputStream(FakeLayer& l) : l_(l) {}
  Status<std::string> start() override {
    std::lock_guard lock(l_.mutex);
    if (l_.start_error) return make_err(*l_.start_error);
    l_.started = true;
    return ok_unit();
  }

 private:
  FakeLayer& l_;
};

class FakeInputDevice final : public InputDevice {
 public:
  FakeInputDevice(FakeLayer& l, std::optional<std::string> name, InputConfig c,
                  std::optional<std::string> description = std::nullopt)
      : l_(l), name_(std::move(name)), description_(std::move(description)), c_(c) {}
  std::optional<std::string> name() const override { return name_; }
  std::optional<std::string> description() const override { return description_; }
  Result<InputConfig, std::string> default_config() override {
    std::lock_guard lock(l_.mutex);
    if (l_.config_error) return make_err(*l_.config_error);
    return c_;
  }
  Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig&, InputCallbacks cb) override {
    std::lock_guard lock(l_.mutex);
    if (l_.build_error) return make_err(*l_.build_error);
    l_.callbacks = std::move(cb);
    return std::unique_ptr<InputStream>(std::make_unique<FakeInputStream>(l_));
  }

 private:
  FakeLayer& l_;
  std::optional<std::string> name_;
  std::optional<std::string> description_;
  InputConfig c_;
};

// Three devices ("Mic A", "Mic B" described as "USB Headset Microphone", and one whose name cannot be read);
// "Mic B" is the default.
class FakeInputHost final : public InputHost {
 public:
  FakeLayer layer;
  InputConfig config{48000, 2, SampleFormat::F32};
  std::atomic<bool> enumerable{true};
  std::atomic<bool> has_default{true};

  Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() override {
    if (!enumerable) return make_err(std::string("no enumeration"));
    std::vector<std::unique_ptr<InputDevice>> d;
    d.push_back(std::make_unique<FakeInputDevice>(layer, std::nullopt, config));
    d.push_back(std::make_unique<FakeInputDevice>(layer, "Mic A", config));
    d.push_back(std::make_unique<FakeInputDevice>(layer, "Mic B", config, "USB Headset Microphone"));
    return d;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!has_default) return nullptr;
    return std::make_unique<FakeInputDevice>(layer, "Mic B", config, "USB Headset Microphone");
  }

  // Delivers interleaved frames as one device block, on the calling thread.
  void push(const std::vector<float>& frames) { layer.current().on_data(frames.data(), frames.size() * 4); }
  void push_i16(const std::vector<std::int16_t>& frames) { layer.current().on_data(frames.data(), frames.size() * 2); }
  // The stream built last fails, as when the sound server goes away.
  void fail(const std::string& text) { layer.current().on_error(text); }
};

// A running stream whose thread delivers a block of 48 kHz stereo float frames every `period` until it is destroyed:
// silence, or a 1 kHz square wave of the given amplitude.
class PacedInputStream final : public InputStream {
 public:
  PacedInputStream(InputCallbacks callbacks, std::chrono::milliseconds period, float amplitude)
      : callbacks_(std::move(callbacks)), period_(period), amplitude_(amplitude) {}
  ~PacedInputStream() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  Status<std::string> start() override {
    thread_ = std::thread([this] {
      std::vector<float> block(static_cast<std::size_t>(period_.count()) * 48 * 2, 0.0f);
      for (std::size_t k = 0; k < block.size(); ++k) block[k] = (k / 2) % 48 < 24 ? amplitude_ : -amplitude_;
      auto next = std::chrono::steady_clock::now();
      while (running_) {
        next += period_;
        std::this_thread::sleep_until(next);
        callbacks_.on_data(block.data(), block.size() * sizeof(float));
      }
    });
    return ok_unit();
  }

 private:
  InputCallbacks callbacks_;
  std::chrono::milliseconds period_;
  float amplitude_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class PacedInputDevice final : public InputDevice {
 public:
  PacedInputDevice(std::chrono::milliseconds period, float amplitude) : period_(period), amplitude_(amplitude) {}
  std::optional<std::string> name() const override { return "paced input"; }
  Result<InputConfig, std::string> default_config() override { return InputConfig{48000, 2, SampleFormat::F32}; }
  Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig&, InputCallbacks cb) override {
    return std::unique_ptr<InputStream>(std::make_unique<PacedInputStream>(std::move(cb), period_, amplitude_));
  }

 private:
  std::chrono::milliseconds period_;
  float amplitude_;
};

// One device (also the default) that delivers a block every `period`: silence, as an open microphone in a quiet
// room, or a tone of `amplitude`, as a learner who speaks.
class PacedInputHost final : public InputHost {
 public:
  explicit PacedInputHost(std::chrono::milliseconds period = std::chrono::milliseconds(10), float amplitude = 0.0f)
      : period_(period), amplitude_(amplitude) {}
  Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() override {
    std::vector<std::unique_ptr<InputDevice>> d;
    d.push_back(std::make_unique<PacedInputDevice>(period_, amplitude_));
    return d;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    return std::make_unique<PacedInputDevice>(period_, amplitude_);
  }

 private:
  std::chrono::milliseconds period_;
  float amplitude_;
};

}  // namespace voxantra::testing
