/*
 * Builds a throwaway X desktop for a test and takes snapshots of it that can be compared. Starting
 * runs in a fixed order: the server first, since its display number goes to each window program,
 * then the windows one at a time, and DISPLAY last. A snapshot is read over a fresh X connection
 * rather than from stored state, so it shows what the server holds at that moment. Comparing takes
 * a second snapshot and describes the differences from the earlier one.
 */
#include "images/testing/private_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "capture/x11_util.h"

namespace voxantra::testing {

std::unique_ptr<PrivateDesktop> PrivateDesktop::start(const std::string& window_fixture) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) return nullptr;
  std::unique_ptr<PrivateDesktop> desktop(new PrivateDesktop);
  auto server = ChildProcess::start(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-br"});
  if (!server) return nullptr;
  desktop->server_.emplace(std::move(*server));
  // With -displayfd 1 the server picks a free display itself and writes its number to standard
  // output once it is ready, so this read is also the wait for startup. A line of 99 becomes the
  // display ":99".
  const auto number = desktop->server_->read_line();
  if (!number || number->empty()) return nullptr;
  desktop->display_ = ":" + *number;
  const std::vector<std::vector<std::string>> windows = {
      {"--title=Clipboard keeper", "--geometry=100x60+10+10", std::string("--clipboard=") + kClipboardText},
      {"--title=snippets.cpp", "--geometry=400x300+200+100", "--color=2060a0"},
      {"--title=Screen sketch notes", "--geometry=300x200+700+300", "--color=f0e0a0"},
  };
  for (const auto& flags : windows) {
    std::vector<std::string> argv = {window_fixture, "--display=" + desktop->display_};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto child = ChildProcess::start(argv);
    if (!child) return nullptr;
    auto line = child->read_line();
    if (!line || line->rfind("ready ", 0) != 0) return nullptr;
    desktop->windows_.push_back(std::move(*child));
  }
  if (const char* old = std::getenv("DISPLAY")) desktop->old_display_ = old;
  ::setenv("DISPLAY", desktop->display_.c_str(), 1);
  return desktop;
}

PrivateDesktop::~PrivateDesktop() {
  if (old_display_) {
    ::setenv("DISPLAY", old_display_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  windows_.clear();
  server_.reset();
}

std::optional<DesktopLook> PrivateDesktop::look() const {
  // The application's windows come and go while the tree is read; a vanished one is skipped, not fatal.
  const x11::QuietConnection connection(display_.c_str());
  if (!connection) return std::nullopt;
  Display* d = connection.get();
  DesktopLook look;
  const Window root = DefaultRootWindow(d);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "VOX_PROBE", False);
  look.clipboard_owner = XGetSelectionOwner(d, clipboard);
  if (look.clipboard_owner != 0) {
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    // The owner replies by storing the text in this property on the probe window and sending
    // SelectionNotify. A property of 0 in that event means it refused, and the text stays empty.
    XConvertSelection(d, clipboard, utf8, property, probe, CurrentTime);
    XFlush(d);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    // Polling keeps an owner that never answers from blocking the test: after ten seconds the text
    // is left empty.
    while (!answered && std::chrono::steady_clock::now() < until) {
      XEvent e;
      if (XCheckTypedWindowEvent(d, probe, SelectionNotify, &e)) {
        answered = true;
        if (e.xselection.property != 0) {
          Atom type = 0;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          // The length counts 32-bit units, so 1 << 16 reads at most 262144 bytes.
          if (XGetWindowProperty(d, probe, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                                 &data) == Success &&
              data) {
            look.clipboard_text.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
          }
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    XDestroyWindow(d, probe);
  }
  Window root_back = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root_back, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attrs;
      char* name = nullptr;
      if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
          XFetchName(d, children[i], &name) && name) {
        look.shown_titles.emplace_back(name);
      }
      if (name) XFree(name);
    }
    if (children) XFree(children);
  }
  // XQueryTree lists windows in stacking order. Sorting keeps a mere raise or lower from counting
  // as a change.
  std::sort(look.shown_titles.begin(), look.shown_titles.end());
  return look;
}

std::string PrivateDesktop::changes_since(const DesktopLook& before) const {
  const auto now = look();
  // An empty result means no change, so a failed read has to return words.
  if (!now) return "the X server cannot be read";
  std::string out;
  if (now->clipboard_owner != before.clipboard_owner) out += "the clipboard changed hands; ";
  if (now->clipboard_text != before.clipboard_text) out += "the clipboard holds \"" + now->clipboard_text + "\"; ";
  if (now->shown_titles != before.shown_titles) {
    out += "shown windows:";
    for (const auto& t : now->shown_titles) out += " \"" + t + "\"";
  }
  return out;
}

}  // namespace voxantra::testing
