#pragma once
// The door between the page and the back end: one command invocation and the way to answer it.
#include <functional>
#include <string>

#include "base/json_value.h"
#include "base/result.h"

namespace voxantra {

struct App;

struct Invocation {
  std::string command;         // matched exactly and case-sensitively
  json::Value args;            // the JSON object of camelCase arguments
  bool bytes_payload = false;  // the call carried raw bytes instead of a JSON object
};

// The answer: a JSON value, or the plain error text the page's promise rejects with.
using Reply = Result<json::Value, std::string>;
// Called exactly once per invocation, from any thread.
using Responder = std::function<void(Reply)>;
// Answers false when it does not know the command; the host then answers "Command {} not found".
using InvokeHandler = std::function<bool(App& app, Invocation invocation, Responder respond)>;

inline std::string command_not_found_text(const std::string& command) { return "Command " + command + " not found"; }

}  // namespace voxantra
