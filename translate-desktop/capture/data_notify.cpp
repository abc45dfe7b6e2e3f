#include "capture/data_notify.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace voxantra {

struct DataNotify::Waiter {
  explicit Waiter(const boost::asio::any_io_executor& ex) : timer(ex) {}
  boost::asio::steady_timer timer;
  std::atomic<bool> notified{false};
};

void DataNotify::notify() {
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiter_) {
      permit_ = true;
      return;
    }
    waiter = std::move(waiter_);
  }
  waiter->notified = true;
  // The timer belongs to the waiter's executor; cancel it there.
  boost::asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
}

boost::asio::awaitable<bool> DataNotify::wait_for(std::chrono::steady_clock::duration timeout) {
  auto waiter = std::make_shared<Waiter>(co_await boost::asio::this_coro::executor);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (permit_) {
      permit_ = false;
      co_return true;
    }
    waiter_ = waiter;
  }
  // An abandoned wait must not stay registered: a later signal would go to a waiter nobody awaits.
  struct Deregister {
    DataNotify& self;
    const std::shared_ptr<Waiter>& waiter;
    ~Deregister() {
      std::lock_guard<std::mutex> lock(self.mutex_);
      if (self.waiter_ == waiter) self.waiter_.reset();
    }
  } deregister{*this, waiter};
  waiter->timer.expires_after(timeout);
  if (waiter->notified) co_return true;
  co_await waiter->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return waiter->notified.load();
}

}  // namespace voxantra
