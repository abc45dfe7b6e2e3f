#pragma once
// Events to the web UI. Emitting never blocks and never takes a state lock; the host delivers events in order.
#include <memory>
#include <string_view>

#include "base/json_value.h"

namespace voxantra {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // False when the event could not be queued for the page (callers ignore it where the system does).
  virtual bool emit(std::string_view event, json::Value payload) = 0;
};

// Drops every event (used before a page exists and in tests that do not look).
class NullEmitter final : public EventEmitter {
 public:
  bool emit(std::string_view, json::Value) override { return true; }
};

}  // namespace voxantra
