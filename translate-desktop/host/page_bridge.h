#pragma once
// The host side of the page bridge: one message channel from the page, answered through the page queue.
// A page message is {"id": n, "load": name, "cmd": name, "args": {...}} for an application command, {"id": n,
// "load": name, "op": name, "args": {...}} for a host operation (`load` is the page's name for its load, written
// back into the answer), {"drag": true} when the pointer went down on the page's drag region,
// {"closeWatch": bool} when the page's close-request handlers come or go, {"closeConfirmed": true} when they let a
// close request through.
#include <memory>
#include <string_view>

#include "host/host_operations.h"
#include "host/page_queue.h"
#include "shell/invoke.h"

namespace voxantra {

class PageBridge {
 public:
  // Host operations go to `app.host` as it is at the time of the call.
  PageBridge(App& app, InvokeHandler handler, std::shared_ptr<PageQueue> queue);

  // Handles one message text from the page. Malformed messages are dropped (there is no id to answer).
  void on_page_message(std::string_view text);

 private:
  void invoke(const PageCall& id, Invocation invocation);
  void host_operation(const PageCall& id, const std::string& op, const json::Value& args);

  App& app_;
  InvokeHandler handler_;
  std::shared_ptr<PageQueue> queue_;
};

}  // namespace voxantra
