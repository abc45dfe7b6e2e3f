#pragma once
// The command service of the session engine: start, stop, typed text and the timer readings.
#include <memory>

#include "commands/command_service.h"
#include "session_control/session_commands.h"

namespace voxantra {

class SessionService final : public CommandService {
 public:
  explicit SessionService(EngineLauncher launch = default_engine_launcher(),
                          std::shared_ptr<const EngineServices> engine = default_engine_services(),
                          SessionCommandLimits limits = {});

  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  EngineLauncher launch_;
  std::shared_ptr<const EngineServices> engine_;
  SessionCommandLimits limits_;
};

}  // namespace voxantra
