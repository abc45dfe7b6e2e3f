#pragma once
// Test helper: drive a coroutine to its end on an io_context and give back its value.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <utility>

namespace voxantra::testing {

// Runs `io` until `work` finishes (other work on `io` keeps running meanwhile) and returns its value.
template <class T>
T run_coroutine(boost::asio::io_context& io, boost::asio::awaitable<T> work) {
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.restart();
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (io.run_one() == 0) io.restart();
  }
  return future.get();
}

}  // namespace voxantra::testing
