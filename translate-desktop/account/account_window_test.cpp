// Sign-in and updates as a new user meets them, in the shipped application: the Options dialog's browser sign-in
// goes through the desktop's default browser (a fake one, chosen in the profile's mimeapps.list) to the fake
// maker's service, and an offered update is downloaded, verified and installed in place of the running AppImage.
#include <openssl/sha.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// First: its test base names ::testing through a namespace that ours would shadow.
#include "testing/app_under_test.h"

#include "account/testing/fake_browser.h"
#include "base/json_writer.h"

namespace voxantra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The value of `name` in a query, as sent (no decoding).
std::string query_value(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::string query = target.substr(q + 1);
  for (std::size_t at = 0; at <= query.size();) {
    const auto end = query.find('&', at);
    const std::string pair = query.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

class AccountInWindow : public AppUnderTest {
 protected:
  // No update on offer unless a test publishes one.
  void no_update() {
    service().on("GET", "/download/voxantra/latest.json",
                 [](const auto&) { return HttpReply::json(404, R"({"error":"not found"})"); });
  }
};

TEST_F(AccountInWindow, ANewUserSignsInThroughTheBrowser) {
  const std::string key = "vx-signed-in-" + std::to_string(::getpid()) + "-key";
  const std::string code = "abc123";
  auto approved = std::make_shared<std::atomic<bool>>(false);
  no_update();
  service().on("POST", "/api/customer/desktop-session",
               [code](const auto&) { return HttpReply::json(200, R"({"code":")" + code + R"(","expiresIn":180})"); });
  // The sign-in page: a learner who signs in there approves the code its redirect names.
  service().on("GET", "/signin", [approved, code](const RecordedRequest& r) {
    if (query_value(r.target, "redirect") == "/auth/desktop?code=" + code) approved->store(true);
    return HttpReply::text(200, "<html><body>Signed in. You can close this window.</body></html>",
                           "text/html; charset=utf-8");
  });
  service().on("GET", "/api/customer/desktop-session", [approved, key](const auto&) {
    return approved->load() ? HttpReply::json(200, R"({"status":"authorized","fullKey":")" + key + R"("})")
                            : HttpReply::json(200, R"({"status":"pending"})");
  });
  const fs::path browser_log = fs::path(folder()) / "browser.log";
  ASSERT_TRUE(install_fake_browser(fs::path(folder()) / "home/.config", fs::path(folder()) / "home/.local/share",
                                   VOX_FAKE_BROWSER, browser_log));

  LaunchOptions options;
  options.store_api_key = false;  // a fresh profile: the key gate opens Options
  ASSERT_TRUE(launch(options));
  ASSERT_TRUE(wait_for("document.querySelector('.signin-btn') !== null", 60)) << log_text();
  execute("document.querySelector('.signin-btn').click();");

  // The page waits while the browser is out; then the key gate lets the learner in.
  ASSERT_TRUE(wait_for("document.querySelector('.signin-wait') !== null", 30)) << log_text();
  ASSERT_TRUE(
      wait_for("document.querySelector('.options-dialog') === null && "
               "document.querySelector('.start-btn') !== null",
               90))
      << log_text();
  EXPECT_EQ(read_all(browser_log),
            service().base_url() + "/signin?redirect=/auth/desktop?code=" + code + "&product=voxantra\n");
  EXPECT_TRUE(approved->load());
  const auto stored = invoke("get_secure_setting", json::object().add("key", "apiKey"));
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(json::write_compact(stored.value), "\"" + key + "\"");
  EXPECT_EQ(log_text().find(key), std::string::npos) << "the key reached a log";
  EXPECT_EQ(log_text().find("code=" + code), std::string::npos) << "the sign-in code reached a log";
}

TEST_F(AccountInWindow, AnOfferedUpdateIsDownloadedVerifiedAndInstalled) {
  // The running "AppImage" and the release that replaces it (a small program that records how it was started).
  const fs::path apps = fs::path(folder()) / "apps";
  fs::create_directories(apps);
  const fs::path appimage = apps / "Voxantra-x86_64.AppImage";
  { std::ofstream(appimage) << "#!/bin/sh\nexit 0\n"; }
  fs::permissions(appimage, fs::perms::owner_all);
  const std::string release = read_all(VOX_FAKE_UPDATE_APP);
  ASSERT_GT(release.size(), 3000u);
  const fs::path record = fs::path(folder()) / "update-record";

  const std::string manifest = R"({"version":"9.9.0","notes":"Faster captions","pub_date":"2026-12-01",)"
                               R"("platforms":{"linux-x86_64":{"url":")" +
                               service().base_url() + R"(/files/Voxantra-9.9.0-x86_64.AppImage","sha256":")" +
                               sha256_hex(release) + R"("}}})";
  service().on("GET", "/download/voxantra/latest.json",
               [manifest](const auto&) { return HttpReply::json(200, manifest); });
  service().on("GET", "/files/Voxantra-9.9.0-x86_64.AppImage", [release](const auto&) {
    HttpReply r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    const std::size_t third = release.size() / 3;
    r.pieces = {release.substr(0, third), release.substr(third, third), release.substr(2 * third)};
    r.delay_between_chunks = 4s;  // long enough to see the bar move on a loaded machine
    return r;
  });

  LaunchOptions options;
  options.env = {{"APPIMAGE", appimage.string()}, {"VOX_UPDATE_RECORD", record.string()}};
  ASSERT_TRUE(launch(options));
  record_events("update-progress");
  // The check at start offers the release.
  ASSERT_TRUE(
      wait_for("document.querySelector('.update-dialog') !== null && "
               "document.querySelector('.update-dialog').textContent.includes('9.9.0')",
               60))
      << log_text();
  execute(
      "[...document.querySelectorAll('.update-dialog button')].find(b => b.textContent.includes('Update Now'))"
      ".click();");
  // The bar moves while the pieces arrive, from the app's "update-progress" events.
  ASSERT_TRUE(
      wait_for("(() => { const p = document.querySelector('.update-percent');"
               " return p !== null && p.textContent !== '0%'; })()",
               30))
      << log_text();
  const auto partial = events_seen("update-progress");
  ASSERT_FALSE(partial.empty());
  const json::Value& first = partial.front();
  const json::Value* downloaded = first.find("downloaded");
  const json::Value* total = first.find("total");
  ASSERT_TRUE(downloaded && total && downloaded->is_number() && total->is_number()) << json::write_compact(first);
  EXPECT_EQ(total->as_double(), static_cast<double>(release.size()));
  EXPECT_GT(downloaded->as_double(), 0);
  EXPECT_LT(downloaded->as_double(), static_cast<double>(release.size()));
  EXPECT_TRUE(
      wait_for("document.querySelector('.update-dialog') === null || "
               "document.querySelector('.update-dialog').textContent.includes('Installing')",
               30));

  // Installed: the release runs in its own session, the app ends by itself, no sooner than 1.2 s after.
  const auto until = Clock::now() + 60s;
  while (!fs::exists(record) && Clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(record)) << log_text();
  const auto code = exit_code(60s);
  const auto ended = std::chrono::file_clock::now();
  ASSERT_TRUE(code.has_value()) << log_text();
  EXPECT_EQ(*code, 0);
  // The release wrote its record as it started; the app ended 1.2 s after starting it (seen here no sooner).
  EXPECT_GE(ended - fs::last_write_time(record), 1100ms);
  const std::string how = read_all(record);
  EXPECT_EQ(how.rfind("args=0\nown_session=1\nfds=", 0), 0u) << how;
  std::istringstream fds(how.substr(how.find("fds=") + 4));
  for (std::string fd; std::getline(fds, fd, ',');)
    EXPECT_LT(std::stoi(fd), 3) << "a descriptor of ours leaked: " << how;
  EXPECT_EQ(read_all(appimage), release);
  struct stat st {};
  ASSERT_EQ(::stat(appimage.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  for (const auto& entry : fs::directory_iterator(apps)) EXPECT_EQ(entry.path(), appimage) << "left behind";
}

}  // namespace
}  // namespace voxantra::testing
