#pragma once
// Test support for the session engine: a page that records every event, a player that records every call, and
// microphones that speak a script at real-time pace or count what is asked of them.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "base/json_writer.h"
#include "engine/session_player.h"
#include "shell/events.h"

namespace voxantra::testing {

struct PageEvent {
  std::string name;
  std::string payload;  // compact JSON
  friend bool operator==(const PageEvent&, const PageEvent&) = default;
  friend std::ostream& operator<<(std::ostream& os, const PageEvent& e) { return os << e.name << " " << e.payload; }
};

class RecordingEmitter final : public EventEmitter {
 public:
  bool emit(std::string_view event, json::Value payload) override {
    if (on_emit) on_emit(event);
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), json::write_compact(payload)});
    return true;
  }
  std::vector<PageEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events without the level reports, which come at their own pace.
  std::vector<PageEvent> without_levels() const {
    std::vector<PageEvent> out;
    for (auto& e : events())
      if (e.name != "audio-level") out.push_back(e);
    return out;
  }
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (auto& e : events()) n += e.name == name;
    return n;
  }
  // Called first, on the emitting thread.
  std::function<void(std::string_view)> on_emit;

 private:
  mutable std::mutex mutex_;
  std::vector<PageEvent> events_;
};

class RecordingPlayer final : public SessionPlayer {
 public:
  void play_chunk(std::span<const std::uint8_t> pcm, std::uint32_t rate, std::uint16_t channels) override {
    std::lock_guard lock(mutex);
    calls.push_back("play " + std::to_string(pcm.size()) + "@" + std::to_string(rate) + "/" + std::to_string(channels));
    played.emplace_back(pcm.begin(), pcm.end());
  }
  void clear_interrupt() override {
    std::lock_guard lock(mutex);
    calls.push_back("clear_interrupt");
  }
  void finish_turn() override {
    std::lock_guard lock(mutex);
    calls.push_back("finish_turn");
  }
  std::uint64_t buffered_ms() override { return buffered.load(); }
  InputLevelCell output_level_cell() override { return level; }
  void stop() override {
    std::lock_guard lock(mutex);
    calls.push_back("stop");
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::vector<std::uint8_t>> played;
  std::atomic<std::uint64_t> buffered{0};
  InputLevelCell level = make_input_level();
};

// A microphone that speaks `script` one chunk per `pace`, then keeps giving silence at the same pace until its stop
// flag is raised.
class PacedSource final : public AudioSource {
 public:
  PacedSource(std::vector<PcmChunk> script, std::chrono::milliseconds pace) : script_(std::move(script)), pace_(pace) {}
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    if (stop_->load()) co_return std::nullopt;
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, pace_);
    co_await t.async_wait(boost::asio::use_awaitable);
    if (stop_->load()) co_return std::nullopt;
    if (next_ < script_.size()) co_return script_[next_++];
    co_return PcmChunk(640, 0);
  }
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

 private:
  std::vector<PcmChunk> script_;
  std::chrono::milliseconds pace_;
  std::size_t next_ = 0;
  StopFlag stop_ = make_stop_flag();
};

// Counts the chunks asked of another source.
class CountingSource final : public AudioSource {
 public:
  CountingSource(AudioSourcePtr inner, std::shared_ptr<std::atomic<std::uint64_t>> requests)
      : inner_(std::move(inner)), requests_(std::move(requests)) {}
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    requests_->fetch_add(1);
    co_return co_await inner_->next_chunk();
  }
  std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::uint16_t channels() const override { return inner_->channels(); }
  StopFlag stop_flag() const override { return inner_->stop_flag(); }

 private:
  AudioSourcePtr inner_;
  std::shared_ptr<std::atomic<std::uint64_t>> requests_;
};

}  // namespace voxantra::testing
