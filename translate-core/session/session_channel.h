#pragma once
// The session's image and text channels: commands on other threads send, the live model client receives on the
// engine thread. The receiver may abandon a pending receive without losing a value; dropping the receiver closes
// the channel for its senders, and dropping the sender closes it for the receiver once drained.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "net/ws/async_queue.h"
#include "session/channels.h"
#include "session/shared_image.h"

namespace voxantra {

template <class T>
class ChannelReceiver {
 public:
  virtual ~ChannelReceiver() = default;
  // The next value, or none once the channel is closed and drained.
  virtual boost::asio::awaitable<std::optional<T>> receive() = 0;
};

using ImageReceiver = std::unique_ptr<ChannelReceiver<SharedImage>>;
using TextReceiver = std::unique_ptr<ChannelReceiver<std::string>>;

// Far more than a session ever queues; a sender finding it full gets false from try_send.
inline constexpr std::size_t kSessionChannelCapacity = 1024;

template <class T>
struct SessionChannel {
  std::shared_ptr<ChannelSender<T>> sender;
  std::unique_ptr<ChannelReceiver<T>> receiver;
};

namespace detail {

template <class T>
class ChannelSenderImpl final : public ChannelSender<T> {
 public:
  ChannelSenderImpl(std::shared_ptr<AsyncQueue<T>> q, std::size_t capacity) : q_(std::move(q)), capacity_(capacity) {}
  ~ChannelSenderImpl() override { q_->close(); }
  bool try_send(T value) override {
    if (q_->size() >= capacity_) return false;
    return q_->push(std::move(value));
  }

 private:
  std::shared_ptr<AsyncQueue<T>> q_;
  std::size_t capacity_;
};

template <class T>
class ChannelReceiverImpl final : public ChannelReceiver<T> {
 public:
  explicit ChannelReceiverImpl(std::shared_ptr<AsyncQueue<T>> q) : q_(std::move(q)) {}
  ~ChannelReceiverImpl() override { q_->close(); }
  boost::asio::awaitable<std::optional<T>> receive() override { return q_->pop(); }

 private:
  std::shared_ptr<AsyncQueue<T>> q_;
};

}  // namespace detail

// A channel whose receiver runs on `executor`.
template <class T>
SessionChannel<T> make_session_channel(const boost::asio::any_io_executor& executor,
                                       std::size_t capacity = kSessionChannelCapacity) {
  auto q = AsyncQueue<T>::create(executor);
  return {std::make_shared<detail::ChannelSenderImpl<T>>(q, capacity),
          std::make_unique<detail::ChannelReceiverImpl<T>>(q)};
}

}  // namespace voxantra
