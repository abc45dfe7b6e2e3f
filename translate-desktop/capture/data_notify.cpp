#include "capture/data_notify.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {

struct DataNotify::Waiter {
  explicit Waiter(const boost::asio::any_io_executor& ex) : timer(ex) {}
  boost::asio::steady_timer timer;
  bool notified = false;  // touched on the waiter's executor only
};

void DataNotify::notify() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiter_id_) {
    permit_ = true;
    return;
  }
  // The timer belongs to the waiter's executor; end the wait there, if it still exists when this runs.
  boost::asio::post(waiter_executor_, [waiter = waiter_] {
    if (auto w = waiter.lock()) {
      w->notified = true;
      w->timer.cancel();
    }
  });
  waiter_.reset();
  waiter_id_ = nullptr;
  waiter_executor_ = {};
}

boost::asio::awaitable<bool> DataNotify::wait_for(std::chrono::steady_clock::duration timeout) {
  const auto executor = co_await boost::asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(executor);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (permit_) {
      permit_ = false;
      co_return true;
    }
    waiter_ = waiter;
    waiter_id_ = waiter.get();
    waiter_executor_ = executor;
  }
  // Also an abandoned wait, or one destroyed with its run time, withdraws its registration.
  struct Withdraw {
    DataNotify& self;
    const Waiter* id;
    ~Withdraw() {
      std::lock_guard<std::mutex> lock(self.mutex_);
      if (self.waiter_id_ != id) return;
      self.waiter_.reset();
      self.waiter_id_ = nullptr;
      self.waiter_executor_ = {};
    }
  } withdraw{*this, waiter.get()};
  waiter->timer.expires_after(timeout);
  co_await waiter->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return waiter->notified;
}

}  // namespace voxantra
