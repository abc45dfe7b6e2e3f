// The shipped executable in automation mode, driven by WebKitWebDriver under the test services' Xvfb.
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <thread>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

extern char** environ;

namespace voxantra {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

struct Http {
  long status = 0;
  json::Value body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Http request(const std::string& method, const std::string& url, const std::string& body = {}) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string text;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &text);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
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

class WebDriverSession : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window tests run under the test services' Xvfb";
    if (!fs::exists(kDriver)) GTEST_SKIP() << "WebKitWebDriver is not installed (package webkit2gtk-driver)";
    base_ = "http://127.0.0.1:" + std::to_string(free_port());
    std::string port_arg = "--port=" + base_.substr(base_.rfind(':') + 1);
    char* argv[] = {const_cast<char*>(kDriver), port_arg.data(), nullptr};
    ASSERT_EQ(posix_spawn(&driver_, kDriver, nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 200 && request("GET", base_ + "/status").status != 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  void TearDown() override {
    if (!session_.empty()) request("DELETE", session_);  // closes the application it started
    if (driver_ > 0) {
      // Whatever the driver started must not outlive it (it would keep the test's output open).
      for (pid_t child : children_of(driver_)) ::kill(child, SIGKILL);
      ::kill(driver_, SIGTERM);
      ::waitpid(driver_, nullptr, 0);
    }
  }

  static std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent) out.push_back(static_cast<pid_t>(std::stol(e.path().filename().string())));
    }
    return out;
  }

  // Starts the shipped executable in automation mode; returns the session's address (empty on failure).
  std::string start_app() {
    json::Value options = json::object();
    options.add("binary", VOX_VOXANTRA_BIN).add("args", json::Array{json::Value("--automation")});
    json::Value caps = json::object().add(
        "capabilities", json::object().add("alwaysMatch", json::object().add("webkitgtk:browserOptions", options)));
    Http created = request("POST", base_ + "/session", json::write_compact(caps));
    EXPECT_EQ(created.status, 200) << json::write_compact(created.body);
    const json::Value* id = created.body.find("value") ? created.body.find("value")->find("sessionId") : nullptr;
    EXPECT_TRUE(id && id->is_string()) << json::write_compact(created.body);
    if (created.status != 200 || !id || !id->is_string()) return {};
    session_ = base_ + "/session/" + id->as_string();
    return session_;
  }

  std::string base_;
  std::string session_;
  pid_t driver_ = 0;
};

TEST_F(WebDriverSession, DrivesTheShippedWindow) {
  const std::string session = start_app();
  ASSERT_FALSE(session.empty());

  EXPECT_EQ(json::write_compact(value_of(request("GET", session + "/title"))), "\"Voxantra\"");
  EXPECT_EQ(json::write_compact(value_of(request("GET", session + "/url"))), "\"voxantra://localhost/index.html\"");
  // Placed before it was shown: 20 px from the right edge of Xvfb's 1280 x 800 screen, at the top.
  json::Value rect = value_of(request("GET", session + "/window/rect"));
  EXPECT_EQ(json::write_compact(rect), R"({"x":774,"y":0,"width":486,"height":929})");

  json::Value call = json::object();
  call.add("script",
           "const done = arguments[0];"
           "window.__voxantra.invoke('get_engine_state').then(done, (e) => done('error ' + e));")
      .add("args", json::array());
  EXPECT_EQ(json::write_compact(value_of(request("POST", session + "/execute/async", json::write_compact(call)))),
            "\"Idle\"");

  json::Value shot = value_of(request("GET", session + "/screenshot"));
  ASSERT_TRUE(shot.is_string());
  auto png = base64::decode(shot.as_string());
  ASSERT_TRUE(png);
  fs::create_directories(VOX_ARTIFACT_DIR);
  std::ofstream(std::string(VOX_ARTIFACT_DIR) + "/webdriver_page.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  EXPECT_GT(png->size(), 100u);

  // Not below the minimum inner size.
  request("POST", session + "/window/rect", R"({"width":100,"height":100})");
  rect = value_of(request("GET", session + "/window/rect"));
  EXPECT_EQ(json::write_compact(*rect.find("width")) + "x" + json::write_compact(*rect.find("height")), "360x600");

  // Ending the session closes the window, which ends the application.
  pid_t app = 0;
  for (pid_t child : children_of(driver_)) app = child;
  ASSERT_GT(app, 0);
  request("DELETE", session);
  session_.clear();
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(app) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;  // ended (perhaps not yet reaped)
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone);
}

// The renderers' in-engine checks (sanitiser corpus, measured boxes, KaTeX, painted figures), run inside the shipped
// page under its production policy. The script is the UI's test build; it never ships.
TEST_F(WebDriverSession, RendererChecksPassInThePage) {
  std::ifstream file(VOX_UI_RENDERER_CHECKS, std::ios::binary);
  ASSERT_TRUE(file) << "missing " << VOX_UI_RENDERER_CHECKS << " (scripts/ui.sh build writes it)";
  std::string checks((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string session = start_app();
  ASSERT_FALSE(session.empty());

  json::Value call = json::object();
  call.add("script", checks +
                         "\nconst done = arguments[arguments.length - 1];"
                         "window.__rendererChecks().then((r) => done(JSON.stringify(r)), (e) => done('error ' + e));")
      .add("args", json::array());
  json::Value answer = value_of(request("POST", session + "/execute/async", json::write_compact(call)));
  ASSERT_TRUE(answer.is_string()) << json::write_compact(answer);
  auto report = json::parse(answer.as_string());
  ASSERT_TRUE(report) << answer.as_string();
  const json::Value* failed = report->find("failed");
  const json::Value* summary = report->find("summary");
  ASSERT_TRUE(failed && summary && summary->is_string()) << answer.as_string();
  std::printf("renderer checks: %s\n", summary->as_string().c_str());
  EXPECT_EQ(json::write_compact(*failed), "0") << json::write_compact(*report);
}

}  // namespace
}  // namespace voxantra
