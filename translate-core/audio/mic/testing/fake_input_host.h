#pragma once
// A device layer for the microphone without a sound server. `FakeInputHost` hands its blocks to the capture side
// when the test pushes them; `PacedInputHost` runs a capture thread that delivers one block of silence per period,
// as a sound server does for an open microphone in a quiet room.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/mic/input_device.h"

namespace voxantra::testing {

struct FakeLayer {
  std::optional<std::string> build_error, start_error, config_error;
  InputCallbacks callbacks;
  bool started = false;
};

class FakeInputStream final : public InputStream {
 public:
  explicit FakeInputStream(FakeLayer& l) : l_(l) {}
  Status<std::string> start() override {
    if (l_.start_error) return make_err(*l_.start_error);
    l_.started = true;
    return ok_unit();
  }

 private:
  FakeLayer& l_;
};

class FakeInputDevice final : public InputDevice {
 public:
  FakeInputDevice(FakeLayer& l, std::optional<std::string> name, InputConfig c)
      : l_(l), name_(std::move(name)), c_(c) {}
  std::optional<std::string> name() const override { return name_; }
  Result<InputConfig, std::string> default_config() override {
    if (l_.config_error) return make_err(*l_.config_error);
    return c_;
  }
  Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig&, InputCallbacks cb) override {
    if (l_.build_error) return make_err(*l_.build_error);
    l_.callbacks = std::move(cb);
    return std::unique_ptr<InputStream>(std::make_unique<FakeInputStream>(l_));
  }

 private:
  FakeLayer& l_;
  std::optional<std::string> name_;
  InputConfig c_;
};

// Three devices ("Mic A", "Mic B" and one whose name cannot be read); "Mic B" is the default.
class FakeInputHost final : public InputHost {
 public:
  FakeLayer layer;
  InputConfig config{48000, 2, SampleFormat::F32};
  bool enumerable = true;
  bool has_default = true;

  Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() override {
    if (!enumerable) return make_err(std::string("no enumeration"));
    std::vector<std::unique_ptr<InputDevice>> d;
    d.push_back(std::make_unique<FakeInputDevice>(layer, std::nullopt, config));
    d.push_back(std::make_unique<FakeInputDevice>(layer, "Mic A", config));
    d.push_back(std::make_unique<FakeInputDevice>(layer, "Mic B", config));
    return d;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!has_default) return nullptr;
    return std::make_unique<FakeInputDevice>(layer, "Mic B", config);
  }

  // Delivers interleaved frames as one device block, on the calling thread.
  void push(const std::vector<float>& frames) { layer.callbacks.on_data(frames.data(), frames.size() * 4); }
  void push_i16(const std::vector<std::int16_t>& frames) { layer.callbacks.on_data(frames.data(), frames.size() * 2); }
};

// A running stream whose thread delivers a block of 48 kHz stereo float silence every `period` until it is
// destroyed.
class PacedSilenceStream final : public InputStream {
 public:
  PacedSilenceStream(InputCallbacks callbacks, std::chrono::milliseconds period)
      : callbacks_(std::move(callbacks)), period_(period) {}
  ~PacedSilenceStream() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  Status<std::string> start() override {
    thread_ = std::thread([this] {
      const std::vector<float> block(static_cast<std::size_t>(period_.count()) * 48 * 2, 0.0f);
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
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class PacedSilenceDevice final : public InputDevice {
 public:
  explicit PacedSilenceDevice(std::chrono::milliseconds period) : period_(period) {}
  std::optional<std::string> name() const override { return "quiet room"; }
  Result<InputConfig, std::string> default_config() override { return InputConfig{48000, 2, SampleFormat::F32}; }
  Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig&, InputCallbacks cb) override {
    return std::unique_ptr<InputStream>(std::make_unique<PacedSilenceStream>(std::move(cb), period_));
  }

 private:
  std::chrono::milliseconds period_;
};

class PacedSilenceHost final : public InputHost {
 public:
  explicit PacedSilenceHost(std::chrono::milliseconds period = std::chrono::milliseconds(10)) : period_(period) {}
  Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() override {
    std::vector<std::unique_ptr<InputDevice>> d;
    d.push_back(std::make_unique<PacedSilenceDevice>(period_));
    return d;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    return std::make_unique<PacedSilenceDevice>(period_);
  }

 private:
  std::chrono::milliseconds period_;
};

}  // namespace voxantra::testing
