/*
 * A LogCapture registers a LineSink with the logging for its lifetime, and the sink stores each
 * message as its level name, a space and the text. Tests then look for whole lines, at once with
 * count() or by polling with wait_for().
 */
#pragma once
// Test helper: collects the formatted log lines of every target while it lives; safe to read while other threads
// log.
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace voxantra::testing {

class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    // The base sink holds this same mutex while it calls sink_it_, so the copy is taken between
    // messages.
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // An info message "ready" is stored as "info ready", without time or logger name; count()
    // needs exactly this form.
    lines_.emplace_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                        std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<LineSink>()) { logging::add_sink(sink_); }
  ~LogCapture() { logging::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() { return sink_->lines(); }
  std::size_t count(const std::string& line) {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
  }
  // Waits (up to `limit`) until the line was logged.
  bool wait_for(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Looks through all lines collected so far, so a line logged before the call counts too.
      if (count(line) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  std::shared_ptr<LineSink> sink_;
};

}  // namespace voxantra::testing
