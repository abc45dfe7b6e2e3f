#pragma once
// What the start command hands the engine thread, and the engine thread the session run: the shared state, the way
// to the page, the session id and the start arguments.
#include <cstdint>
#include <memory>

#include "engine/engine_services.h"
#include "session/engine_args.h"
#include "shell/events.h"
#include "shell/state.h"

namespace voxantra {

struct EngineInputs {
  TranslateState state;  // shares every part with the application's state
  std::shared_ptr<EventEmitter> events;
  std::uint64_t session_id = 0;
  EngineArgs args;
  std::shared_ptr<const EngineServices> services = default_engine_services();
};

}  // namespace voxantra
