#pragma once
// SessionInbox<T>: one input channel of a live session (images or typed text). Commands on any thread send through
// the published sender; the live model client receives through a receiver lent to it. The inbox itself keeps the
// channel open after the client has let its receiver go, so the session can withdraw its senders first and only then
// close the channel and collect what nobody received.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "net/ws/async_queue.h"
#include "session/channels.h"
#include "session/session_channel.h"

namespace voxantra {

template <class T>
class SessionInbox {
 public:
  explicit SessionInbox(const boost::asio::any_io_executor& executor)
      : queue_(AsyncQueue<T>::create(executor)), sender_(std::make_shared<Sender>(queue_)) {}

  // The one sender of the channel (every holder shares it; its identity tells this session's sender apart).
  const std::shared_ptr<ChannelSender<T>>& sender() const { return sender_; }

  // A receiver for the live model client; dropping it leaves the channel open.
  std::unique_ptr<ChannelReceiver<T>> lend_receiver() const { return std::make_unique<Receiver>(queue_); }

  // Closes the channel for its senders and gives back, in order, what was sent and never received.
  boost::asio::awaitable<std::vector<T>> close_and_collect() {
    queue_->close();
    std::vector<T> left;
    while (auto item = co_await queue_->pop()) left.push_back(std::move(*item));  // never waits once closed
    co_return left;
  }

 private:
  class Sender final : public ChannelSender<T> {
   public:
    explicit Sender(std::shared_ptr<AsyncQueue<T>> q) : q_(std::move(q)) {}
    bool try_send(T value) override { return q_->push(std::move(value)); }

   private:
    std::shared_ptr<AsyncQueue<T>> q_;
  };

  class Receiver final : public ChannelReceiver<T> {
   public:
    explicit Receiver(std::shared_ptr<AsyncQueue<T>> q) : q_(std::move(q)) {}
    boost::asio::awaitable<std::optional<T>> receive() override { return q_->pop(); }

   private:
    std::shared_ptr<AsyncQueue<T>> q_;
  };

  std::shared_ptr<AsyncQueue<T>> queue_;
  std::shared_ptr<ChannelSender<T>> sender_;
};

}  // namespace voxantra
