#include "audio/mic/reopening_microphone.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "audio/mic/pulse_input.h"
#include "base/log.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kMicSource;

}  // namespace

ReopeningMicrophone::ReopeningMicrophone(std::unique_ptr<RealMicrophoneSource> first, Opener reopen,
                                         MicReopenLimits limits)
    : current_(std::move(first)), reopen_(std::move(reopen)), stop_(current_->stop_flag()), limits_(limits) {}

void ReopeningMicrophone::try_reopen(std::chrono::steady_clock::time_point now) {
  auto opened = reopen_(stop_);
  if (opened) {
    VOX_LOG_INFO(kLog, "microphone open again after {} ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(now - failed_at_).count());
    current_ = std::move(opened).value();
    current_->set_wake_amount(wake_amount_);
    return;
  }
  if (now - failed_at_ >= limits_.window) {
    lost_ = "Microphone lost: " + failure_ + "; it could not be opened again within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits_.window).count()) + " s (" +
            opened.error().display() + ")";
    VOX_LOG_ERROR(kLog, "{}", *lost_);
    return;
  }
  next_try_ = std::min(now + pause_, failed_at_ + limits_.window);
  pause_ = std::min(pause_ * 2, limits_.longest_pause);
}

void ReopeningMicrophone::set_wake_amount(std::chrono::milliseconds amount) {
  wake_amount_ = amount;
  if (current_) current_->set_wake_amount(amount);
}

std::optional<PcmChunk> ReopeningMicrophone::ready_chunk() {
  if (lost_ || stop_->load() || !current_) return std::nullopt;
  return current_->ready_chunk();
}

boost::asio::awaitable<std::optional<PcmChunk>> ReopeningMicrophone::next_chunk() {
  namespace asio = boost::asio;
  for (;;) {
    if (lost_ || stop_->load()) co_return std::nullopt;
    if (current_) {
      auto chunk = co_await current_->next_chunk();
      if (chunk) co_return chunk;
      // The end of this stream: the stop flag, an abandoned call, or a failure (its audio all handed out).
      const auto failure = current_->failure();
      if (stop_->load() || !failure) co_return std::nullopt;
      auto cancellation = co_await asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
      failure_ = *failure;
      VOX_LOG_WARN(kLog, "microphone lost ({}); opening it again for up to {} ms", failure_, limits_.window.count());
      current_.reset();
      failed_at_ = next_try_ = std::chrono::steady_clock::now();
      pause_ = limits_.first_pause;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_try_) {
      try_reopen(now);
      continue;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::min<std::chrono::steady_clock::duration>(next_try_ - now, limits_.idle_answer));
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
    if (std::chrono::steady_clock::now() < next_try_) co_return PcmChunk{};
  }
}

Result<std::unique_ptr<ReopeningMicrophone>, CoreError> open_reopening_mic_on(
    std::shared_ptr<InputHost> host, const std::optional<std::string>& device_name, InputLevelCell level,
    MicReopenLimits limits) {
  auto first = open_mic_on(*host, device_name, level);
  if (!first) return make_err(std::move(first).error());
  auto reopen = [host = std::move(host), device_name, level = std::move(level)](StopFlag stop) {
    return open_mic_on(*host, device_name, level, std::move(stop));
  };
  return std::make_unique<ReopeningMicrophone>(std::move(first).value(), std::move(reopen), limits);
}

Result<std::unique_ptr<ReopeningMicrophone>, CoreError> open_reopening_mic(
    const std::optional<std::string>& device_name, InputLevelCell level) {
  return open_reopening_mic_on(pulse_input_host(), device_name, std::move(level));
}

}  // namespace voxantra
