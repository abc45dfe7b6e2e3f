#pragma once
// Named threads. Every thread we start carries a name (visible in debuggers, top and crash reports) and converts
// anything thrown by its body into a log line instead of terminating the process from a foreign stack.
#include <functional>
#include <string>
#include <thread>

#include "base/result.h"

namespace voxantra {

// Names the calling thread (at most 15 bytes are kept by the kernel).
void set_current_thread_name(const std::string& name);

// Starts a named thread running `body`. Fails with the system's message when the thread cannot be created.
Result<std::thread, std::string> spawn_named(std::string name, std::function<void()> body);

// Runs `body` on a new thread with the given stack size and waits for it. Answers false when the thread could not
// be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace voxantra
