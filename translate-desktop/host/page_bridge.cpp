/*
 * Turns the message texts a page sends into window actions, application commands and host
 * operations, and queues the answers. A text is parsed, then tested for the drag, closeWatch and
 * closeConfirmed markers, which act on the host and get no answer, and then for an id; a call goes
 * to the handler for a cmd and to the host for an op. Its PageCall, made on arrival, ties the id
 * to the page load it came from. Callbacks share ownership of the queue and do not touch the
 * bridge, so an answer may come late.
 */
#include "host/page_bridge.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/paths.h"
#include "host/capability.h"
#include "shell/app.h"

namespace voxantra {
namespace {

// A missing key and a value of another type both read as the empty string, so callers cannot tell
// them from an empty argument.
std::string string_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

bool bool_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v && v->is_bool() && v->as_bool();
}

// Wrongly typed parts are left out instead of failing the call: a filter without a string name
// keeps an empty one, and extensions that are not strings are skipped.
FileDialogRequest file_dialog_request(const json::Value& args) {
  FileDialogRequest r;
  r.title = string_arg(args, "title");
  r.default_path = string_arg(args, "defaultPath");
  r.directory = bool_arg(args, "directory");
  r.multiple = bool_arg(args, "multiple");
  if (const json::Value* filters = args.find("filters"); filters && filters->is_array()) {
    for (const auto& f : filters->as_array()) {
      DialogFilter filter{string_arg(f, "name"), {}};
      if (const json::Value* ext = f.find("extensions"); ext && ext->is_array()) {
        for (const auto& e : ext->as_array()) {
          if (e.is_string()) filter.extensions.push_back(e.as_string());
        }
      }
      r.filters.push_back(std::move(filter));
    }
  }
  return r;
}

// The page's name for its load: a short text of letters and digits (anything else is no name).
constexpr std::size_t kMaxPageLoadName = 32;

bool is_page_load_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxPageLoadName) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The id and load name of a call whose text cannot be read as a whole: the bridge script writes them first, as
// {"id":n,"load":"name",...}.
std::optional<std::pair<std::uint64_t, std::string>> leading_call(std::string_view text) {
  constexpr std::string_view kStart = "{\"id\":";
  if (!text.starts_with(kStart)) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t i = kStart.size();
  const std::size_t first_digit = i;
  // Sixteen digits at most keep the sum far below the 64-bit limit. A longer id stops the loop on
  // a digit, so the comma test below refuses it, as it does 1.5, where the loop stops on the
  // point.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first_digit < 16; ++i) {
    id = id * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == first_digit || i >= text.size() || text[i] != ',') return std::nullopt;
  std::string load;
  constexpr std::string_view kLoad = ",\"load\":\"";
  // A missing or malformed name leaves load empty and the id is still returned, so the call gets
  // its answer, just without a name.
  if (text.substr(i).starts_with(kLoad)) {
    const std::size_t from = i + kLoad.size();
    const std::size_t to = text.find('"', from);
    if (to != std::string_view::npos && is_page_load_name(text.substr(from, to - from))) {
      load = std::string(text.substr(from, to - from));
    }
  }
  return std::pair{id, std::move(load)};
}

std::string unreadable_call_text(std::string_view what, std::string_view reason) {
  return "invalid args for " + std::string(what) + ": " + std::string(reason);
}

}  // namespace

PageBridge::PageBridge(App& app, InvokeHandler handler, std::shared_ptr<PageQueue> queue)
    : app_(app), handler_(std::move(handler)), queue_(std::move(queue)) {}

void PageBridge::on_page_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    // A call the reader refuses (too deep, not Unicode) is still a call: its id gets an answer.
    if (auto call = leading_call(text)) {
      queue_->push_reply(PageCall{queue_->load(), call->first, std::move(call->second)},
                         make_err(unreadable_call_text("the call", parsed.error().message)));
    }
    return;
  }
  const json::Value& m = *parsed;
  // The drag region is the page's own title bar: a marker, not an operation the capability grants.
  // So are the page's close-request handler coming and going, and its consent once its handlers have run.
  if (const json::Value* drag = m.find("drag"); drag && drag->is_bool() && drag->as_bool()) {
    if (auto host = app_.host) host->start_window_drag();
    return;
  }
  if (const json::Value* watch = m.find("closeWatch"); watch && watch->is_bool()) {
    if (auto host = app_.host) host->send_close_requests_to_page(watch->as_bool());
    return;
  }
  if (const json::Value* confirmed = m.find("closeConfirmed"); confirmed && confirmed->is_bool()) {
    if (auto host = app_.host) {
      if (confirmed->as_bool()) host->destroy_window();
      else host->keep_window_open();
    }
    return;
  }
  auto id = json::read_u64(m.find("id"), "id");  // a call without a whole, non-negative id cannot be answered
  if (!id) return;
  // The queue's load is read now, not when the answer is ready, so an answer that outlives a page
  // reload still names the load that asked.
  PageCall call{queue_->load(), id.value(), {}};
  if (const json::Value* load = m.find("load"); load && load->is_string() && is_page_load_name(load->as_string())) {
    call.page_load = load->as_string();
  }
  const json::Value* cmd = m.find("cmd");
  const json::Value* op = m.find("op");
  const std::string name = cmd && cmd->is_string() ? cmd->as_string() : op && op->is_string() ? op->as_string() : "";
  json::Value args = json::object();
  if (const json::Value* a = m.find("args")) {
    // The bridge script sends the arguments as a text of their own, so that arguments the reader refuses (nested
    // too deep) still leave the call and its id readable.
    if (a->is_string()) {
      // Parsing the inner text here means that unreadable arguments are answered with an error
      // before the command or operation runs.
      auto read = json::parse(a->as_string());
      if (!read) {
        queue_->push_reply(call,
                           make_err(unreadable_call_text(name.empty() ? "the call" : name, read.error().message)));
        return;
      }
      args = std::move(read).value();
    } else {
      args = *a;
    }
  }
  if (cmd && cmd->is_string()) {
    invoke(call, Invocation{cmd->as_string(), std::move(args), false});
  } else if (op && op->is_string()) {
    host_operation(call, op->as_string(), args);
  } else {
    queue_->push_reply(call, make_err(std::string("the call names no command")));
  }
}

void PageBridge::invoke(const PageCall& id, Invocation invocation) {
  std::string command = invocation.command;
  auto queue = queue_;
  // The handler promises one answer, but a double answer must not reach the page twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // exchange returns the previous value, so of two answers racing on different threads one sees
  // false and is queued; copies of the responder share the flag.
  Responder respond = [queue, id, answered](const Reply& reply) {
    if (!answered->exchange(true)) queue->push_reply(id, reply);
  };
  // An empty handler counts as not knowing the command. Since the fallback goes through respond
  // too, a handler that answers and then returns false still yields one reply.
  bool known = handler_ && handler_(app_, std::move(invocation), respond);
  if (!known) respond(make_err(command_not_found_text(command)));
}

void PageBridge::host_operation(const PageCall& id, const std::string& op, const json::Value& args) {
  auto queue = queue_;
  // The grant is checked before the window, so a refused name gets the permission text even when
  // there is no host.
  if (!host_operation_granted(op)) {
    queue->push_reply(id, make_err(permission_denied_text(op)));
    return;
  }
  // A copy of the shared pointer keeps the host alive until this call ends, even if app_.host is
  // cleared meanwhile.
  std::shared_ptr<HostOperations> host = app_.host;
  if (!host) {
    queue->push_reply(id, make_err(std::string("There is no window for ") + op));
    return;
  }
  HostOperations& ops = *host;
  if (op == "window.close") {
    ops.close_window();
  } else if (op == "window.minimize") {
    ops.minimize_window();
  } else if (op == "window.set_fullscreen") {
    ops.set_fullscreen(bool_arg(args, "fullscreen"));
  } else if (op == "window.toggle_maximize") {
    ops.toggle_maximize();
  } else if (op == "window.is_fullscreen") {
    return queue->push_reply(id, json::Value(ops.is_fullscreen()));
  } else if (op == "window.is_maximized") {
    return queue->push_reply(id, json::Value(ops.is_maximized()));
  } else if (op == "dialog.message") {
    MessageDialogRequest r{string_arg(args, "message"), string_arg(args, "title"), string_arg(args, "kind")};
    if (r.kind.empty()) r.kind = "info";
    // The reply waits for the dialog to finish; returning here keeps the null reply at the end
    // from being sent as well.
    ops.message_dialog(std::move(r), [queue, id] { queue->push_reply(id, json::Value()); });
    return;
  } else if (op == "dialog.open") {
    // Read ahead because args belongs to the caller and may be gone when the dialog finishes.
    bool multiple = bool_arg(args, "multiple");
    ops.open_dialog(file_dialog_request(args), [queue, id, multiple](std::optional<std::vector<std::string>> paths) {
      if (!paths || paths->empty()) return queue->push_reply(id, json::Value());
      if (!multiple) return queue->push_reply(id, json::Value(paths::page_text_of_path(paths->front())));
      json::Array list;
      for (const auto& p : *paths) list.push_back(json::Value(paths::page_text_of_path(p)));
      queue->push_reply(id, json::Value(std::move(list)));
    });
    return;
  } else if (op == "dialog.save") {
    ops.save_dialog(file_dialog_request(args), [queue, id](std::optional<std::string> path) {
      queue->push_reply(id, path ? json::Value(paths::page_text_of_path(*path)) : json::Value());
    });
    return;
  } else if (op == "shell.open") {
    auto opened = ops.open_url(string_arg(args, "path"));
    if (!opened) return queue->push_reply(id, make_err(std::move(opened).error()));
  }
  // Operations without a result of their own end here and answer null, which tells the page that
  // the call went through.
  queue->push_reply(id, json::Value());
}

}  // namespace voxantra
