#pragma once
// Test support: WebKitWebDriver under the test services' Xvfb, driving the shipped executable in automation mode.
// A fixture starts the driver; start_app() opens a session, which starts the application with --automation.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"

namespace voxantra::webdriver {

struct Http {
  long status = 0;
  json::Value body;
};

// One request to the driver; `timeout_s` bounds the whole exchange.
Http request(const std::string& method, const std::string& url, const std::string& body = {}, long timeout_s = 30);

// The "value" member of a driver answer (null when absent).
json::Value value_of(const Http& r);

// The member `key` of a script's answer as compact JSON, or "(no <key> in ...)" with the whole answer: a script
// that failed answers the driver's error object instead.
std::string member_text(const json::Value& answer, std::string_view key);

// The parent's pid named in a /proc/<pid>/stat line (0 when the line is not one).
pid_t parent_in_stat(const std::string& stat);

// The parent of `pid` (0 when it has gone).
pid_t parent_of(pid_t pid);

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);

// The page processes (WebKitWebProcess) started under `ancestor`, at any depth (a sandbox may sit in between).
std::vector<pid_t> web_processes_of(pid_t ancestor);

// Why the window tests cannot run here (no display, no driver); empty when they can.
std::string unavailable_reason();

class Session : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the driver. `env` (empty: this process's environment) is the driver's and so the application's
  // environment; `dir` its working folder; `output` a file that takes its standard output and error.
  bool start_driver(const std::vector<std::string>& env = {}, const std::string& dir = {},
                    const std::string& output = {});

  // Opens a session, which starts the shipped executable (or `binary`) with --automation; false (with a test
  // failure) when not.
  bool start_app();
  bool start_app(const std::string& binary);
  // Runs `script` as the body of a function in the page, synchronously or with its last argument as the callback.
  json::Value execute(const std::string& script, long timeout_s = 30);
  json::Value execute_async(const std::string& script, long timeout_s = 30);
  // Evaluates `expression` in the page every 100 ms until it is truthy, at most `timeout_s` seconds.
  bool wait_for(const std::string& expression, int timeout_s);

  std::string base_;
  std::string session_;
  pid_t driver_ = 0;
  bool driver_in_setup_ = true;  // SetUp starts the driver with this process's environment
  std::string own_data_home_;    // the driver's XDG_DATA_HOME when SetUp started it
};

}  // namespace voxantra::webdriver
