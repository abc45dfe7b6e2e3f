#pragma once
// The subsystems whose command bodies live outside the command interface, as the router reaches them: one service
// per subsystem, holding the bodies of its commands. Until a subsystem is built, its slot holds UnavailableService,
// which rejects each of its commands with "{command} is not available in this build" (never a made-up success).
#include <boost/asio/awaitable.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "commands/async_runtime.h"
#include "commands/command_call.h"

namespace voxantra {

class CommandService {
 public:
  virtual ~CommandService() = default;
  // The body of a call command of this subsystem, run on the calling thread.
  virtual Reply call(CommandCall& call) = 0;
  // The body of a task command of this subsystem, run on the shared asynchronous run time; it may wait.
  virtual boost::asio::awaitable<Reply> run(CommandCall& call) = 0;
};

std::string not_available_text(std::string_view command);

class UnavailableService final : public CommandService {
 public:
  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;
};

// What the application offers its commands: the shared asynchronous run time and one service per subsystem.
// Services are installed during start-up, before the first command arrives.
class AppServices {
 public:
  AppServices();

  AsyncRuntime& runtime() { return runtime_; }
  CommandService& service(Service which) const;
  void set_service(Service which, std::shared_ptr<CommandService> service);

 private:
  std::array<std::shared_ptr<CommandService>, kServiceCount> services_;
  AsyncRuntime runtime_;  // declared last: stopped (and its threads joined) before the services go
};

}  // namespace voxantra
