#pragma once
// Work that blocks (reading the screen, decoding and encoding pictures) runs on a small pool of its own threads,
// so the shared asynchronous run time keeps answering commands meanwhile. The awaiting task resumes on its own
// executor with the result.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "base/result.h"

namespace voxantra {

boost::asio::thread_pool& blocking_pool();

// Runs `work` on the blocking pool; awaiting the answer gives its value, or the description of its failure (it
// threw). Not itself a coroutine: the work is moved into the pool's task, never held as a coroutine parameter.
template <class T>
using BlockingOutcome = std::optional<Result<T, std::string>>;  // a completion value must be default-constructible

template <class F, class T = std::invoke_result_t<F&>>
boost::asio::awaitable<BlockingOutcome<T>> run_blocking(F work) {
  return boost::asio::co_spawn(
      blocking_pool(),
      [work = std::move(work)]() mutable -> boost::asio::awaitable<BlockingOutcome<T>> {
        try {
          co_return BlockingOutcome<T>(work());
        } catch (const std::exception& e) {
          co_return BlockingOutcome<T>(make_err(std::string(e.what())));
        } catch (...) {
          co_return BlockingOutcome<T>(make_err(std::string("unknown failure")));
        }
      },
      // Blocking work cannot be interrupted: a cancelled caller waits for it to finish, then sees its own state.
      boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable));
}

}  // namespace voxantra
