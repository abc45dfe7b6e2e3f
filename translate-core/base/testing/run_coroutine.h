#pragma once
// Test helper: drive a coroutine to its end on an io_context and give back its value.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <optional>
#include <utility>

namespace voxantra::testing {

// Runs `io` until `work` finishes (other work on `io` keeps running meanwhile); rethrows what it threw.
inline void run_coroutine(boost::asio::io_context& io, boost::asio::awaitable<void> work) {
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.restart();
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (io.run_one() == 0) io.restart();
  }
  future.get();
}

template <class T>
T run_coroutine(boost::asio::io_context& io, boost::asio::awaitable<T> work) {
  std::optional<T> out;
  auto keep = [](boost::asio::awaitable<T> w, std::optional<T>& o) -> boost::asio::awaitable<void> {
    o.emplace(co_await std::move(w));
  };
  run_coroutine(io, keep(std::move(work), out));
  return std::move(*out);
}

}  // namespace voxantra::testing
