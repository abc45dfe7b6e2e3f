#include "audio/mic/capture_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace voxantra {

namespace asio = boost::asio;

struct CaptureSignal::Watch {
  std::mutex mutex;  // the waiter's thread and the run time's shutdown
  std::optional<asio::posix::stream_descriptor> descriptor;
  // The waits' time limit, made once with the descriptor: a microphone is waited for about a hundred times a second.
  std::optional<asio::steady_timer> timer;
  std::uint64_t wait_number = 0;  // the wait the timer's pending limit belongs to
  asio::execution_context* context = nullptr;

  void release() {
    timer.reset();
    // The counter stays open: it belongs to the signal, not to the descriptor.
    if (descriptor) (void)descriptor->release();
    descriptor.reset();
    context = nullptr;
  }
};

namespace {

// Without an event counter the consumer looks again this often.
constexpr std::chrono::milliseconds kFallbackPause{1};

// The watches registered with one run time; its shutdown releases them before the reactor goes away.
class WatchRegistry final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit WatchRegistry(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<CaptureSignal::Watch>& watch) {
    std::lock_guard lock(mutex_);
    std::erase_if(watches_, [](const auto& w) { return w.expired(); });
    watches_.push_back(watch);
  }

 private:
  void shutdown() override {
    // The registry's lock is never held with a watch's: a waiter holds its watch's lock while it registers here.
    std::vector<std::weak_ptr<CaptureSignal::Watch>> watches;
    {
      std::lock_guard lock(mutex_);
      watches.swap(watches_);
    }
    for (auto& weak : watches) {
      if (auto watch = weak.lock()) {
        std::lock_guard watch_lock(watch->mutex);
        if (watch->context == &context()) watch->release();
      }
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<CaptureSignal::Watch>> watches_;
};

asio::execution_context::id WatchRegistry::id;

// The counter's watch on the executor's run time, registered there on first use; none when it cannot be.
CaptureSignal::Watch* watched_on(const std::shared_ptr<CaptureSignal::Watch>& shared, int fd,
                                 const asio::any_io_executor& executor) {
  auto& context = asio::query(executor, asio::execution::context);
  auto& watch = *shared;
  std::lock_guard lock(watch.mutex);
  if (watch.context == &context) return &watch;
  watch.release();
  boost::system::error_code ec;
  watch.descriptor.emplace(executor);
  watch.descriptor->assign(fd, ec);
  if (ec) {
    watch.release();
    return nullptr;
  }
  watch.timer.emplace(executor);
  watch.context = &context;
  // After the descriptor: a service registered later shuts down earlier, while the reactor still runs.
  asio::use_service<WatchRegistry>(context).add(shared);
  return &watch;
}

}  // namespace

CaptureSignal::CaptureSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), watch_(std::make_shared<Watch>()) {}

CaptureSignal::~CaptureSignal() {
  {
    std::lock_guard lock(watch_->mutex);
    watch_->release();
  }
  if (fd_ >= 0) ::close(fd_);
}

void CaptureSignal::signal() noexcept {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then the waiter is woken already.
  (void)!::write(fd_, &one, sizeof one);
}

asio::awaitable<bool> CaptureSignal::wait_for(std::chrono::steady_clock::duration timeout) {
  const auto executor = co_await asio::this_coro::executor;
  Watch* watch = fd_ >= 0 ? watched_on(watch_, fd_, executor) : nullptr;
  if (!watch) {
    asio::steady_timer pause(executor, std::min<std::chrono::steady_clock::duration>(timeout, kFallbackPause));
    auto [ec] = co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
  // The limit cancels the counter's wait when it passes first. The wait resumes straight from the counter's
  // readiness (no group to finish first); a limit that fires just after its wait ended finds another number and
  // touches nothing.
  const std::uint64_t number = ++watch->wait_number;
  watch->timer->expires_after(timeout);
  watch->timer->async_wait([weak = std::weak_ptr<Watch>(watch_), number](boost::system::error_code ec) {
    auto w = weak.lock();
    if (ec || !w || w->wait_number != number || !w->descriptor) return;
    boost::system::error_code ignored;
    (void)w->descriptor->cancel(ignored);
  });
  // Reading the counter is the wait: a read tried at once, then by the reactor when the counter is set, with no
  // re-arming of the descriptor per wait and no read of our own after it.
  std::uint64_t count = 0;
  auto [ec, bytes] = co_await watch->descriptor->async_read_some(asio::buffer(&count, sizeof count),
                                                                 asio::as_tuple(asio::use_awaitable));
  (void)bytes;
  ++watch->wait_number;
  (void)watch->timer->cancel();  // an armed limit would keep the run time busy after its wait
  co_return !ec;                 // an error: the limit passed, or the wait was abandoned
}

}  // namespace voxantra
