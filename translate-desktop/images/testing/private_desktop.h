#pragma once
// Test support: an X server of the test's own with what a learner's desktop holds while the Capture button runs —
// a window owning the clipboard with a known text, and two other programs' windows titled "snippets.cpp" and
// "Screen sketch notes". DISPLAY names it for the object's life. `look` reads back what must stay untouched.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/testing/child_process.h"

namespace voxantra::testing {

struct DesktopLook {
  unsigned long clipboard_owner = 0;
  std::string clipboard_text;
  std::vector<std::string> shown_titles;  // viewable top-level windows, by name, sorted

  bool operator==(const DesktopLook&) const = default;
};

class PrivateDesktop {
 public:
  static constexpr const char* kClipboardText = "learner's own clipboard ✓";

  // Nothing when Xvfb or the window fixture cannot start.
  static std::unique_ptr<PrivateDesktop> start(const std::string& window_fixture);
  ~PrivateDesktop();

  const std::string& display() const { return display_; }
  std::optional<DesktopLook> look() const;
  // What differs now from `before`, in words; empty when nothing does.
  std::string changes_since(const DesktopLook& before) const;

 private:
  PrivateDesktop() = default;
  std::optional<ChildProcess> server_;
  std::vector<ChildProcess> windows_;
  std::string display_;
  std::optional<std::string> old_display_;
};

}  // namespace voxantra::testing
