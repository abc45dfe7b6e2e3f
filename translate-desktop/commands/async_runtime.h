#pragma once
// The application's shared asynchronous run time: one io_context run by a small pool of named threads. The
// asynchronous commands (and later the speech-to-text sessions) run on it as detached tasks. It lives as long as the
// application; its destructor stops it and joins the threads, dropping tasks that have not finished.
#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <memory>

namespace voxantra {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t threads = default_thread_count());
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // The executor tasks are spawned on. The threads start on the first call, so an application that never runs a
  // task never starts them.
  boost::asio::any_io_executor executor();

  // Between 2 and 8 threads, after the machine's core count.
  static std::size_t default_thread_count();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxantra
