#include "provider/soniox/stt_audio_channel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {

namespace asio = boost::asio;

namespace {

// Wakes the consumer's wait on its own executor (a timer is not to be touched from another thread).
void wake(const std::shared_ptr<asio::steady_timer>& waiter) {
  if (waiter) asio::post(waiter->get_executor(), [waiter] { waiter->cancel(); });
}

}  // namespace

bool SttAudioChannel::send(PcmChunk chunk) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return receiving_closed_ || items_.size() < capacity_; });
  if (receiving_closed_) return false;
  items_.push_back(std::move(chunk));
  wake(waiter_);
  return true;
}

void SttAudioChannel::close_sending() {
  std::lock_guard lock(mutex_);
  sending_closed_ = true;
  wake(waiter_);
}

void SttAudioChannel::close_receiving() {
  {
    std::lock_guard lock(mutex_);
    receiving_closed_ = true;
    items_.clear();
  }
  room_.notify_all();
}

asio::awaitable<std::optional<PcmChunk>> SttAudioChannel::receive(StopFlag stop) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
  // However the wait ends (the frame may also be dropped with its run time), the producer forgets it first.
  struct Forget {
    SttAudioChannel& channel;
    ~Forget() {
      std::lock_guard lock(channel.mutex_);
      channel.waiter_.reset();
    }
  } forget{*this};
  for (;;) {
    if (stop && stop->load()) co_return std::nullopt;
    {
      std::lock_guard lock(mutex_);
      if (!items_.empty()) {
        PcmChunk chunk = std::move(items_.front());
        items_.pop_front();
        room_.notify_one();
        co_return chunk;
      }
      if (sending_closed_ || receiving_closed_) co_return std::nullopt;
      waiter_ = timer;
      timer->expires_after(kLookAgain);
    }
    (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace voxantra
