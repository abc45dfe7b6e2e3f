#pragma once
// Test support: an output device layer in memory. It records what the player opened and set, rejects chosen rates,
// and lets a test pull the samples the sink would play, as the device's output thread would.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/player/output_device.h"

namespace voxantra::testing {

struct FakeOutputLog {
  std::vector<std::uint32_t> opened_rates;  // every stream opened, probes included
  int range_listings = 0;
  int live_streams = 0;
  int sinks_built = 0;
};

class FakeSink final : public OutputSink {
 public:
  FakeSink(std::mutex& m, FakeSink*& slot) : m_(m), slot_(slot) {
    std::lock_guard lock(m_);
    slot_ = this;
  }
  ~FakeSink() override {
    std::lock_guard lock(m_);
    if (slot_ == this) slot_ = nullptr;
  }
  void set_volume(float v) override { volume = v; }
  void set_speed(float s) override { speed = s; }
  void append(std::unique_ptr<SampleSource> s) override { source = std::move(s); }
  void play() override {
    playing = true;
    if (on_play) on_play();
  }
  bool failed() const override { return broken.load(); }

  // Up to n samples as the output thread would take them; fewer once the source has ended.
  std::vector<float> pull(std::size_t n) {
    std::vector<float> out;
    while (out.size() < n && source && !ended) {
      if (auto s = source->next_sample()) {
        out.push_back(*s);
      } else {
        ended = true;
      }
    }
    return out;
  }

  float volume = -1.0f;
  float speed = -1.0f;
  bool playing = false;
  bool ended = false;
  std::atomic<bool> broken{false};  // set by a test: the stream died
  std::unique_ptr<SampleSource> source;
  std::function<void()> on_play;

 private:
  std::mutex& m_;
  FakeSink*& slot_;
};

class FakeOutputHost final : public OutputHost {
 public:
  // What the device reports; none fails that query.
  bool has_device = true;
  std::optional<OutputConfig> default_config = OutputConfig{48000, 2, SampleFormat::F32};
  std::optional<std::vector<OutputConfigRange>> ranges =
      std::vector<OutputConfigRange>{{8000, 192000, 2, SampleFormat::F32}};
  std::set<std::uint32_t> rejected_rates;
  std::optional<std::string> sink_error;
  // Runs inside the next sink's play(), as a stop arriving from another thread while the sink is built would.
  std::function<void()> on_next_play;
  // Runs inside the next open_stream (probes included), before the stream opens.
  std::function<void()> on_next_open;

  FakeOutputLog log;

  // The sink that plays now, if any (owned by the player).
  FakeSink* sink() {
    std::lock_guard lock(m_);
    return sink_;
  }

  std::shared_ptr<OutputDevice> default_output_device() override {
    if (!has_device) return nullptr;
    return std::make_shared<Device>(*this);
  }

 private:
  class Stream final : public OutputStream {
   public:
    explicit Stream(FakeOutputHost& h) : h_(h) { ++h_.log.live_streams; }
    ~Stream() override { --h_.log.live_streams; }
    Result<std::unique_ptr<OutputSink>, std::string> create_sink() override {
      if (h_.sink_error) return make_err(*h_.sink_error);
      ++h_.log.sinks_built;
      auto sink = std::make_unique<FakeSink>(h_.m_, h_.sink_);
      sink->on_play = std::exchange(h_.on_next_play, nullptr);
      return std::unique_ptr<OutputSink>(std::move(sink));
    }

   private:
    FakeOutputHost& h_;
  };

  class Device final : public OutputDevice {
   public:
    explicit Device(FakeOutputHost& h) : h_(h) {}
    Result<OutputConfig, std::string> default_config() override {
      if (!h_.default_config) return make_err(std::string("no default config"));
      return *h_.default_config;
    }
    Result<std::vector<OutputConfigRange>, std::string> supported_ranges() override {
      ++h_.log.range_listings;
      if (!h_.ranges) return make_err(std::string("no ranges"));
      return *h_.ranges;
    }
    Result<std::unique_ptr<OutputStream>, std::string> open_stream(const OutputConfig& c) override {
      if (auto hook = std::exchange(h_.on_next_open, nullptr)) hook();
      h_.log.opened_rates.push_back(c.rate);
      if (h_.rejected_rates.count(c.rate)) return make_err("rate " + std::to_string(c.rate) + " refused");
      return std::unique_ptr<OutputStream>(std::make_unique<Stream>(h_));
    }

   private:
    FakeOutputHost& h_;
  };

  std::mutex m_;
  FakeSink* sink_ = nullptr;
};

}  // namespace voxantra::testing
