// Visible top-level windows from X11. With a window manager that keeps the EWMH client list, its managed windows
// are the top-level windows; without one (a bare X server) they are the root's mapped children.
//
// The list is asked for every few seconds while the page is open, so one connection per display is kept and reused,
// and each step sends all its requests before it reads the first answer. The connection speaks XCB: a server that
// goes away only marks it broken (Xlib would end the process), and the next request opens a new one.
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/window_owners.h"

namespace voxantra {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> take(T* reply) {
  return Reply<T>(reply, &std::free);
}

struct Atoms {
  xcb_atom_t client_list = XCB_ATOM_NONE, wm_pid = XCB_ATOM_NONE, wm_window_type = XCB_ATOM_NONE,
             type_desktop = XCB_ATOM_NONE, type_dock = XCB_ATOM_NONE, wm_state = XCB_ATOM_NONE;
};

class OwnerConnection {
 public:
  explicit OwnerConnection(const std::string& display_name) {
    int screen_number = 0;
    connection_ = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) root_ = screens.data->root;
    intern_atoms();
  }
  ~OwnerConnection() { xcb_disconnect(connection_); }
  OwnerConnection(const OwnerConnection&) = delete;
  OwnerConnection& operator=(const OwnerConnection&) = delete;

  bool usable() const { return xcb_connection_has_error(connection_) == 0 && root_ != XCB_WINDOW_NONE; }

  std::set<std::uint32_t> owners() {
    std::set<std::uint32_t> out;
    const std::vector<xcb_window_t> windows = top_level_windows();
    std::vector<xcb_get_property_cookie_t> types, pids;
    types.reserve(windows.size());
    pids.reserve(windows.size());
    for (xcb_window_t w : windows) {
      types.push_back(get_property(w, atoms_.wm_window_type, XCB_ATOM_ATOM));
      pids.push_back(get_property(w, atoms_.wm_pid, XCB_ATOM_CARDINAL));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const auto type = values(types[i], XCB_ATOM_ATOM);
      const auto pid = values(pids[i], XCB_ATOM_CARDINAL);
      bool shell = false;  // panels and the desktop
      for (std::uint32_t t : type.value_or(std::vector<std::uint32_t>{})) {
        shell = shell || t == atoms_.type_desktop || t == atoms_.type_dock;
      }
      if (!shell && pid && !pid->empty() && pid->front() != 0) out.insert(pid->front());
    }
    return out;
  }

 private:
  void intern_atoms() {
    // Made when missing: a property named by an atom nobody set reads as absent, as it should.
    const char* names[] = {"_NET_CLIENT_LIST",         "_NET_WM_PID",
                           "_NET_WM_WINDOW_TYPE",      "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_WINDOW_TYPE_DOCK", "WM_STATE"};
    xcb_atom_t* slots[] = {&atoms_.client_list,  &atoms_.wm_pid,    &atoms_.wm_window_type,
                           &atoms_.type_desktop, &atoms_.type_dock, &atoms_.wm_state};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names) {
      cookies.push_back(
          xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      if (auto reply = take(xcb_intern_atom_reply(connection_, cookies[i], nullptr))) *slots[i] = reply->atom;
    }
  }

  xcb_get_property_cookie_t get_property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    return xcb_get_property(connection_, 0, w, property, type, 0, 1u << 16);
  }

  // The 32-bit items of a property of `type`; nothing when the window (or the property) is gone.
  std::optional<std::vector<std::uint32_t>> values(xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    auto reply = take(xcb_get_property_reply(connection_, cookie, &error));
    std::free(error);  // a window that vanished since it was listed
    if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(items, items + xcb_get_property_value_length(reply.get()) / 4);
  }

  std::vector<xcb_window_t> children_of(xcb_window_t w) {
    xcb_generic_error_t* error = nullptr;
    auto reply = take(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), &error));
    std::free(error);
    if (!reply) return {};
    const xcb_window_t* kids = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(reply.get()));
  }

  bool has_wm_state(xcb_window_t w) {
    xcb_generic_error_t* error = nullptr;
    auto reply = take(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, w, atoms_.wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), &error));
    std::free(error);
    return reply && reply->type != XCB_ATOM_NONE;
  }

  // A reparenting window manager's frame holds the application's window (the one with WM_STATE) below it.
  xcb_window_t client_window(xcb_window_t top) {
    if (has_wm_state(top)) return top;
    for (xcb_window_t child : children_of(top)) {
      if (has_wm_state(child)) return child;
      for (xcb_window_t grandchild : children_of(child)) {
        if (has_wm_state(grandchild)) return grandchild;
      }
    }
    return top;
  }

  std::vector<xcb_window_t> top_level_windows() {
    if (auto managed = values(get_property(root_, atoms_.client_list, XCB_ATOM_WINDOW), XCB_ATOM_WINDOW)) {
      return *managed;
    }
    const std::vector<xcb_window_t> children = children_of(root_);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(children.size());
    for (xcb_window_t w : children) cookies.push_back(xcb_get_window_attributes(connection_, w));
    std::vector<xcb_window_t> out;
    for (std::size_t i = 0; i < children.size(); ++i) {
      xcb_generic_error_t* error = nullptr;
      auto attrs = take(xcb_get_window_attributes_reply(connection_, cookies[i], &error));
      std::free(error);
      if (!attrs || attrs->override_redirect || attrs->map_state != XCB_MAP_STATE_VIEWABLE ||
          attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
        continue;
      }
      out.push_back(client_window(children[i]));
    }
    return out;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  Atoms atoms_;
};

}  // namespace

std::set<std::uint32_t> visible_window_owners(const std::string& display_name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<OwnerConnection>> connections;
  std::lock_guard lock(mutex);
  auto& connection = connections[display_name];
  if (!connection || !connection->usable()) connection = std::make_unique<OwnerConnection>(display_name);
  if (!connection->usable()) {
    connections.erase(display_name);
    return {};
  }
  return connection->owners();
}

}  // namespace voxantra
