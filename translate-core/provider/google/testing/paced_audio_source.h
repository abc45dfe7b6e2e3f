#pragma once
// Test helper: an audio source that delivers the same chunk at a steady pace in real time, like a microphone that
// hands over a block every few milliseconds. Never ends on its own.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "audio/audio_source.h"

namespace voxantra::testing {

class PacedAudioSource final : public AudioSource {
 public:
  PacedAudioSource(std::chrono::milliseconds every, PcmChunk chunk) : every_(every), chunk_(std::move(chunk)) {}

  // An abandoned call answers none and loses nothing: the chunk is only made when the pace says so.
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    const auto now = std::chrono::steady_clock::now();
    if (next_at_ < now - every_) next_at_ = now;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, next_at_);
    auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::nullopt;
    next_at_ += every_;
    ++delivered;
    co_return chunk_;
  }
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

  std::uint64_t delivered = 0;

 private:
  std::chrono::milliseconds every_;
  PcmChunk chunk_;
  std::chrono::steady_clock::time_point next_at_ = std::chrono::steady_clock::now();
  StopFlag stop_ = make_stop_flag();
};

}  // namespace voxantra::testing
