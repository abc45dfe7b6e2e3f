#pragma once
// Test support: an engine launcher whose engine thread ends its session at once, for tests that drive the session
// commands through the router without running a session (no microphone, no network).
#include <thread>

#include "session_control/session_commands.h"

namespace voxantra::testing {

inline EngineLauncher inert_engine_launcher() {
  return [](EngineInputs inputs) -> Result<std::thread, std::string> {
    return std::thread([state = std::move(inputs.state)] {
      SessionGuard guard(state.session);
      state.engine_state.set(EngineState::idle());
    });
  };
}

}  // namespace voxantra::testing
