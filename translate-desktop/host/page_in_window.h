#pragma once
// Test support: the shipped window's page as a learner uses it, through WebKitWebDriver, on the real-application
// harness (fresh profile, private keyring, fake outside parties). Keys go through the driver's key actions, so the
// page sees the same trusted key events a keyboard makes.
#include <string>
#include <vector>

#include "base/json_value.h"
#include "testing/app_under_test.h"

namespace voxantra::webdriver {

// WebDriver's codes for the keys the tests press.
namespace key {
inline constexpr const char* kTab = "\uE004";
inline constexpr const char* kEnter = "\uE007";
inline constexpr const char* kShift = "\uE008";
inline constexpr const char* kEscape = "\uE00C";
inline constexpr const char* kSpace = "\uE00D";
inline constexpr const char* kHome = "\uE011";
inline constexpr const char* kArrowUp = "\uE013";
inline constexpr const char* kArrowDown = "\uE015";
}  // namespace key

class PageInWindow : public testing::AppUnderTest {
 protected:
  // The compact JSON of what `script` (a function body) returns.
  std::string text_of(const std::string& script);

  // Starts the application with a stored key and waits until its interface has settled.
  void open_interface(const testing::LaunchOptions& options = {});
  // Ends the application as closing the window does and starts it again on the same profile and keyring.
  bool relaunch();

  // Presses and releases each key in turn (a text of several characters types them one by one).
  void press(const std::vector<std::string>& keys);
  // Holds Shift while pressing `k`.
  void press_with_shift(const std::string& k);

  // What has the keyboard focus: "#id", else the tag, its first class and its text (for buttons), "body" for none.
  std::string focused();
  // Whether the focused element lies inside the first element `selector` names.
  bool focus_inside(const std::string& selector);
  // Focuses the first element `selector` names, as a script would.
  void focus(const std::string& selector);

 private:
  void perform_keys(json::Array steps);
};

}  // namespace voxantra::webdriver
