/*
 * Starts WebKitWebDriver on a loopback port, talks to it in JSON over HTTP and finds related
 * processes through /proc. start_driver fills base_ and driver_, start_app turns base_ into
 * session_, and the script calls post to addresses below session_, so they must run in that order.
 * wait_for builds on execute_async, which goes through request and value_of. TearDown works from
 * the inside out: session, the driver's children, the driver, then the temporary profile.
 */
#include "host/webdriver_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/json_reader.h"
#include "base/json_writer.h"

extern char** environ;

namespace voxantra::webdriver {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back; closing
// the socket frees the number for the driver.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // A failed bind leaves port 0, which the driver's start then reports.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    addr.sin_port = 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// libcurl may deliver one answer in several chunks, so each is appended. Returning anything but
// size * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

// A transfer that fails or times out leaves status 0 and a default body; an answer that is not
// JSON keeps its status. start_driver's polling relies on this to tell "not up yet" from 200.
Http request(const std::string& method, const std::string& url, const std::string& body, long timeout_s) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string text;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &text);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_s);
  // libcurl keeps only the pointer to this list, so it is freed after the transfer.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // The body is sent for POST only. It is not copied by libcurl, which reads it during the
  // transfer and takes its length up to the first null byte.
  if (method == "POST") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  Http out;
  if (curl_easy_perform(curl.get()) == CURLE_OK) {
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
    if (auto parsed = json::parse(text)) out.body = *parsed;
  }
  curl_slist_free_all(headers);
  return out;
}

json::Value value_of(const Http& r) {
  const json::Value* v = r.body.find("value");
  return v ? *v : json::Value();
}

// A script may answer with a plain string or number, hence the object test before the lookup. With
// {"width":360} and "width" the result is 360; a string member keeps its JSON quotes.
std::string member_text(const json::Value& answer, std::string_view key) {
  const json::Value* v = answer.is_object() ? answer.find(key) : nullptr;
  return v ? json::write_compact(*v) : "(no " + std::string(key) + " in " + json::write_compact(answer) + ")";
}

// For "42 (a) b) S 7" the last ')' is at index 8, so reading starts at index 10 with state S and
// then parent 7.
pid_t parent_in_stat(const std::string& stat) {
  const auto close = stat.rfind(')');
  // A line that ends at the ')' would otherwise make substr throw.
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  std::istringstream rest(stat.substr(close + 2));  // the name in parentheses may hold blanks and ')'
  char state = 0;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return std::getline(stat, line) ? parent_in_stat(line) : 0;
}

// Direct children only. A process that ends during the scan gets parent 0 and so does not match a
// real pid.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Processes have purely numeric names here; an entry such as "self" would make stol throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (parent_of(pid) == parent) out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> web_processes_of(pid_t ancestor) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // The kernel cuts names in stat to 15 characters, so the 16 of WebKitWebProcess lose their
    // last one.
    if (line.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    // With parents 50, 40, 30 and ancestor 30, pid 50 is recorded at the third step. The climb
    // ends without a match at pid 1, or at 0 when a parent has gone.
    for (pid_t p = pid; p > 1; p = parent_of(p)) {
      if (p == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::string unavailable_reason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no DISPLAY: the window tests run under the test services' Xvfb";
  if (!fs::exists(kDriver)) return "WebKitWebDriver is not installed (package webkit2gtk-driver)";
  return {};
}

// With driver_in_setup_ false only the availability check runs, and the test must call
// start_driver itself before start_app.
void Session::SetUp() {
  if (std::string why = unavailable_reason(); !why.empty()) GTEST_SKIP() << why;
  if (driver_in_setup_) {
    // This process's environment, with web data of the test's own: copies on one profile are one application, so
    // tests that run side by side each need their own.
    char tmpl[] = "/tmp/vox-profile-XXXXXX";
    // mkdtemp writes the real name over the X's, so the template is a writable array.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    own_data_home_ = tmpl;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // An inherited entry is dropped, since with two of the same name the old one could win.
      if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env.emplace_back(*e);
    }
    env.push_back("XDG_DATA_HOME=" + own_data_home_);
    ASSERT_TRUE(start_driver(env));
  }
}

bool Session::start_driver(const std::vector<std::string>& env, const std::string& dir, const std::string& output) {
  base_ = "http://127.0.0.1:" + std::to_string(free_port());
  // The last colon is the one before the port, as "http:" has one too. The string needs a name
  // because argv points into it.
  std::string port_arg = "--port=" + base_.substr(base_.rfind(':') + 1);
  char* argv[] = {const_cast<char*>(kDriver), port_arg.data(), nullptr};
  std::vector<char*> envp;
  envp.reserve(env.size());
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (!output.empty()) {
    // File actions run in the order added: a relative output path is resolved inside `dir`, and
    // descriptor 2 copies 1 only once 1 is the file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  const int spawned = posix_spawn(&driver_, kDriver, &actions, nullptr, argv, env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "starting " << kDriver;
  if (spawned != 0) {
    // The pid is unspecified after a failed spawn; 0 keeps TearDown from signalling it.
    driver_ = 0;
    return false;
  }
  // 400 pauses of 25 ms give about 10 s, plus the time the requests take. If the driver stays
  // silent, driver_ remains set so that TearDown still ends it.
  for (int i = 0; i < 400; ++i) {
    if (request("GET", base_ + "/status", {}, 2).status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "WebKitWebDriver did not answer on " << base_;
  return false;
}

// Also runs after a skipped or failed SetUp, so each step checks its own field. The children are
// killed first because they get another parent once the driver dies, and children_of would miss
// them. A test that deletes its session itself clears session_ to avoid a second DELETE.
void Session::TearDown() {
  if (!session_.empty()) request("DELETE", session_);  // closes the application it started
  if (driver_ > 0) {
    // Whatever the driver started must not outlive it (it would keep the test's output open).
    for (pid_t child : children_of(driver_)) ::kill(child, SIGKILL);
    ::kill(driver_, SIGTERM);
    ::waitpid(driver_, nullptr, 0);
  }
  if (!own_data_home_.empty()) {
    std::error_code ec;
    fs::remove_all(own_data_home_, ec);
  }
}

bool Session::start_app() { return start_app(VOX_VOXANTRA_BIN); }

bool Session::start_app(const std::string& binary) {
  json::Value options = json::object();
  options.add("binary", binary).add("args", json::Array{json::Value("--automation")});
  json::Value caps = json::object().add(
      "capabilities", json::object().add("alwaysMatch", json::object().add("webkitgtk:browserOptions", options)));
  Http created = request("POST", base_ + "/session", json::write_compact(caps));
  EXPECT_EQ(created.status, 200) << json::write_compact(created.body);
  const json::Value* id = created.body.find("value") ? created.body.find("value")->find("sessionId") : nullptr;
  EXPECT_TRUE(id && id->is_string()) << json::write_compact(created.body);
  // The EXPECT lines only record a failure, so the same conditions are tested again to return
  // false.
  if (created.status != 200 || !id || !id->is_string()) return false;
  session_ = base_ + "/session/" + id->as_string();
  return true;
}

// A script that throws yields the driver's error object, and a failed transfer yields null, so
// callers check the type of the answer.
json::Value Session::execute(const std::string& script, long timeout_s) {
  json::Value call = json::object();
  call.add("script", script).add("args", json::array());
  return value_of(request("POST", session_ + "/execute/sync", json::write_compact(call), timeout_s));
}

// The driver gets the script limit in milliseconds and the HTTP request waits 5 s longer, so that
// the driver's own timeout answer can still arrive: 30 gives 30000 ms and 35 s.
json::Value Session::execute_async(const std::string& script, long timeout_s) {
  json::Value timeouts = json::object();
  timeouts.add("script", static_cast<std::int64_t>(timeout_s * 1000));
  request("POST", session_ + "/timeouts", json::write_compact(timeouts));
  json::Value call = json::object();
  call.add("script", script).add("args", json::array());
  return value_of(request("POST", session_ + "/execute/async", json::write_compact(call), timeout_s + 5));
}

// The page does the polling, and an expression that throws counts as not yet true. The limits are
// nested so that the page's own false comes first: for 5 s the page stops after 5, the driver
// after 15 and the request after 20. The expression runs at least once, even with a limit of 0.
bool Session::wait_for(const std::string& expression, int timeout_s) {
  json::Value r = execute_async(
      "const done = arguments[arguments.length - 1];"
      "const until = Date.now() + " +
          std::to_string(timeout_s * 1000) +
          ";"
          "const poll = () => { let ok = false; try { ok = !!(" +
          expression +
          "); } catch (e) {}"
          "  if (ok) done(true); else if (Date.now() > until) done(false); else setTimeout(poll, 100); };"
          "poll();",
      timeout_s + 10);
  // An error object or null from the driver counts as false.
  return r.is_bool() && r.as_bool();
}

}  // namespace voxantra::webdriver
