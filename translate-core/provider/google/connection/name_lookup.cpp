/*
 * Resolves a host name with the blocking system resolver on a detached thread, while a coroutine
 * waits for the answer no longer than its deadline. Thread and coroutine share one mutex-guarded
 * record: the thread stores its answer there and then signals the waiter's channel. Whichever way
 * the waiter leaves, it first marks the record, and a thread that finishes later drops its answer.
 */
#include "provider/google/connection/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>

#include "base/thread.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
using Answer = Result<std::vector<std::string>, std::string>;
using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// What the lookup thread and the waiting coroutine share. The wake-up channel belongs to the waiter's frame: once
// the waiter has left, the thread touches nothing of the run time (which may be gone by then).
struct Pending {
  std::mutex mutex;
  bool left = false;
  std::optional<Answer> answer;
  Wake* wake = nullptr;
};

struct LeaveOnExit {
  std::shared_ptr<Pending> pending;
  ~LeaveOnExit() {
    std::lock_guard lock(pending->mutex);
    pending->left = true;
  }
};

}  // namespace

Answer system_name_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps an address from being listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) return make_err(std::string(::gai_strerror(rc)));
  // Takes ownership only after the error check, since a failed lookup leaves no list to free.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (a->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (raw && ::inet_ntop(a->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
  }
  if (addresses.empty()) return make_err(std::string("no address for the host"));
  return addresses;
}

asio::awaitable<Answer> lookup_until(NameLookup lookup, std::string host,
                                     std::chrono::steady_clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  // Room for one signal, so a thread that finishes before the receive below has started still
  // wakes the waiter.
  Wake wake(ex, 1);
  auto pending = std::make_shared<Pending>();
  pending->wake = &wake;
  LeaveOnExit leave{pending};  // before `wake` goes, also when the run time drops this frame

  auto thread = spawn_named("name-lookup", [pending, lookup = std::move(lookup), host] {
    Answer answer = lookup(host);
    // Held through the signal: the waiter needs this mutex to mark itself as left, so its channel
    // cannot go away between the check and the send.
    std::lock_guard lock(pending->mutex);
    if (pending->left) return;
    pending->answer = std::move(answer);
    (void)pending->wake->try_send(boost::system::error_code{});
  });
  if (!thread) co_return make_err("name lookup: " + thread.error());
  // The system lookup cannot be interrupted, so the thread is left to finish by itself; its lambda
  // holds its own copy of the host and a share of the record.
  thread->detach();

  asio::steady_timer timer(ex, deadline);
  (void)co_await asio::experimental::make_parallel_group(wake.async_receive(asio::deferred),
                                                         timer.async_wait(asio::deferred))
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);

  // The stored answer decides, not which wait ended first, so an answer that lands just as the
  // timer fires is still used. This lock is released before `leave` takes the same mutex, because
  // locals are destroyed in reverse order.
  std::lock_guard lock(pending->mutex);
  pending->left = true;
  if (pending->answer) co_return std::move(*pending->answer);
  co_return make_err(std::string(kLookupTimedOut));
}

}  // namespace voxantra
