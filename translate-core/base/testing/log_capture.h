#pragma once
// Test helper: collects the log lines of every target while it lives; safe to read while other threads log.
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace voxantra::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<LineSink>()) { logging::add_sink(sink_); }
  // Also lets every logger write from `level` up while it lives, then back to info.
  explicit LogCapture(spdlog::level::level_enum level) : LogCapture() {
    logging::set_level(level);
    restore_level_ = true;
  }
  ~LogCapture() {
    logging::remove_sink(sink_);
    if (restore_level_) logging::set_level(spdlog::level::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as "level message", e.g. "warning No saved config".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& r : sink_->records()) out.push_back(r.level + " " + r.message);
    return out;
  }
  // Every line as "level target: message" and a newline, in the order logged.
  std::string text() {
    std::string out;
    for (const auto& r : sink_->records()) out += r.level + " " + r.target + ": " + r.message + "\n";
    return out;
  }
  // How many lines() equal `line`.
  std::size_t count(const std::string& line) {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
  }
  // Waits (up to `limit`) until lines() holds `line`.
  bool wait_for(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (count(line) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Forgets what was captured so far.
  void clear() { sink_->clear(); }

 private:
  struct Record {
    std::string level;
    std::string target;
    std::string message;
  };

  class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<Record> records() {
      std::lock_guard<std::mutex> lock(mutex_);
      return records_;
    }
    void clear() {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.clear();
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      auto level = spdlog::level::to_string_view(msg.level);
      records_.push_back(Record{std::string(level.data(), level.size()),
                                std::string(msg.logger_name.data(), msg.logger_name.size()),
                                std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

   private:
    std::vector<Record> records_;
  };

  std::shared_ptr<LineSink> sink_;
  bool restore_level_ = false;
};

}  // namespace voxantra::testing
