/*
 * Drives the page over the harness's WebDriver session, through scripts that return JSON values
 * and through posted key actions. Opening waits for the interface and then for a ready Start;
 * relaunching ends the session, waits for the process to go and starts another. The key methods
 * send their down and up steps as one request, and the focus methods put the selector into a
 * script as a quoted literal.
 */
#include "host/page_in_window.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "base/json_writer.h"

namespace voxantra::webdriver {

// A string keeps its JSON quotes, so a test has to expect "70%" with them.
std::string PageInWindow::text_of(const std::string& script) { return json::write_compact(execute(script)); }

// A failed ASSERT returns from this function only, so the calling test runs on.
void PageInWindow::open_interface(const testing::LaunchOptions& options) {
  ASSERT_TRUE(launch(options));
  ASSERT_TRUE(
      wait_for("document.querySelector('.app-main') && "
               "document.querySelector('.app-main').style.display === 'contents'",
               30))
      << log_text();
  // Settled: the stored configuration has been applied (it would undo what a test changes before) and the
  // first device poll has answered.
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
}

bool PageInWindow::relaunch() {
  const pid_t before = app_pid();
  request("DELETE", session_, {}, 15);
  session_.clear();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app_running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (app_running()) {
    ADD_FAILURE() << "the application did not end";
    return false;
  }
  // Files of the ended run go before the new start, so they cannot pass for its own.
  std::filesystem::remove(folder() + "/exit-code");
  std::filesystem::remove(folder() + "/app.pid");
  if (!start_app(folder() + "/voxantra-under-test")) return false;
  if (!wait_for("window.__voxantra && document.readyState === 'complete'", 60)) {
    ADD_FAILURE() << "the page did not load again";
    return false;
  }
  record_events("engine-state");
  return app_pid() != before;
}

namespace {

json::Value key_step(const char* type, const std::string& k) {
  return json::object().add("type", type).add("value", k);
}

}  // namespace

// The steps share one key source and play in order, so a Shift put down first stays held until its
// own up step.
void PageInWindow::perform_keys(json::Array steps) {
  json::Value source = json::object();
  source.add("type", "key").add("id", "keyboard").add("actions", json::Value(std::move(steps)));
  json::Value body = json::object().add("actions", json::Array{source});
  Http r = request("POST", session_ + "/actions", json::write_compact(body));
  EXPECT_EQ(r.status, 200) << json::write_compact(r.body);
}

void PageInWindow::press(const std::vector<std::string>& keys) {
  json::Array steps;
  for (const std::string& k : keys) {
    steps.push_back(key_step("keyDown", k));
    steps.push_back(key_step("keyUp", k));
  }
  perform_keys(std::move(steps));
}

void PageInWindow::press_with_shift(const std::string& k) {
  perform_keys(
      {key_step("keyDown", key::kShift), key_step("keyDown", k), key_step("keyUp", k), key_step("keyUp", key::kShift)});
}

// The first rule that fits wins: a button without an id, of class "start-btn stop" and text Stop,
// gives "button.start-btn Stop".
std::string PageInWindow::focused() {
  json::Value v = execute(
      "const e = document.activeElement;"
      "if (!e || e === document.body) return 'body';"
      "if (e.id) return '#' + e.id;"
      "const cls = (typeof e.className === 'string' && e.className) ? '.' + e.className.split(' ')[0] : '';"
      "const text = e.tagName === 'BUTTON' ? ' ' + e.textContent.trim().slice(0, 24) : '';"
      "return e.tagName.toLowerCase() + cls + text;");
  return v.is_string() ? v.as_string() : json::write_compact(v);
}

// contains() is true for the element itself, hence the separate test that excludes it; no match
// gives false.
bool PageInWindow::focus_inside(const std::string& selector) {
  json::Value v = execute("const d = document.querySelector(" + json::quote(selector) +
                          "); return !!d && d !== document.activeElement && d.contains(document.activeElement);");
  return v.is_bool() && v.as_bool();
}

// focus() does nothing on an element that cannot take it, so the script checks where the focus
// went.
void PageInWindow::focus(const std::string& selector) {
  json::Value v = execute("const e = document.querySelector(" + json::quote(selector) +
                          "); if (!e) return false; e.focus(); return document.activeElement === e;");
  EXPECT_TRUE(v.is_bool() && v.as_bool()) << "could not focus " << selector;
}

}  // namespace voxantra::webdriver
