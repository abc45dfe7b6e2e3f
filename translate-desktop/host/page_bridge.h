#pragma once
// The host side of the page bridge: one message channel from the page, answered through the page queue.
// A page message is {"id": n, "cmd": name, "args": {...}} for an application command or {"id": n, "op": name,
// "args": {...}} for a host operation.
#include <memory>
#include <string_view>

#include "host/host_operations.h"
#include "host/page_queue.h"
#include "shell/invoke.h"

namespace voxantra {

class PageBridge {
 public:
  PageBridge(App& app, InvokeHandler handler, HostOperations& host, std::shared_ptr<PageQueue> queue);

  // Handles one message text from the page. Malformed messages are dropped (there is no id to answer).
  void on_page_message(std::string_view text);

 private:
  void invoke(std::uint64_t id, Invocation invocation);
  void host_operation(std::uint64_t id, const std::string& op, const json::Value& args);

  App& app_;
  InvokeHandler handler_;
  HostOperations& host_;
  std::shared_ptr<PageQueue> queue_;
};

}  // namespace voxantra
