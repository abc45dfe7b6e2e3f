// The update check, the verified download and the refusals of the install, through the router.
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "account/account_test_support.h"
#include "account/updater.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;

constexpr const char* kManifest = "/download/voxantra/latest.json";

// Gives the digest as 64 lower-case digits, the high half of each byte first: the byte 0x3f
// becomes "3f".
std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, and a plain char may be negative; hence the cast
  // through unsigned char.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each test first calls offer() and then download(), because the updater fetches only what its
// latest check offered. The updates folder is removed after each test.
class Updates : public testing::AccountTest {
 protected:
  void TearDown() override { fs::remove_all(updates_dir); }

  // Publishes a manifest offering `path` on the fake with `sha`, and lets the app check it.
  json::Value offer(const std::string& path, const std::string& sha) {
    // The address is built from the fake service's base URL, so it passes the updater's https test
    // only if that service speaks https. The returned value is the offer as the page receives it,
    // ready to be handed to download().
    const std::string manifest = R"({"version":"2.0.0","notes":"n","pub_date":"2026-12-01",)"
                                 R"("platforms":{"linux-x86_64":{"url":")" +
                                 service.base_url() + path + R"(","sha256":")" + sha + R"("}}})";
    service.queue("GET", kManifest, HttpReply::json(200, manifest));
    Reply r = invoke("check_for_update");
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : json::Value();
  }

  Reply download(const json::Value& info) {
    json::Value a = json::object();
    a.add("info", info);
    return invoke("download_update", std::move(a));
  }

  // Keeps the order of the events. The `payload` in the loop is the event's text and hides the
  // fixture's member of the same name.
  std::vector<std::string> progress() {
    std::vector<std::string> out;
    for (auto& [name, payload] : events->events())
      if (name == "update-progress") out.push_back(payload);
    return out;
  }

  // Counts regular files only, at any depth. An empty download folder therefore gives 0, and tests
  // that care about folders check is_empty as well.
  std::size_t files_left() {
    std::size_t n = 0;
    if (!fs::exists(updates_dir)) return 0;
    for (auto& e : fs::recursive_directory_iterator(updates_dir))
      if (e.is_regular_file()) ++n;
    return n;
  }

  // Its length of 1000 is what the progress figures in the tests below add up to.
  const std::string payload = std::string(1000, 'A');
};

TEST_F(Updates, ManifestAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // The unknown key and the Windows entry are there to be ignored.
  const std::string full = R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-11-30","extra":1,"platforms":{)"
                           R"("windows-x86_64":{"url":"https://x/w.exe","sha256":"w"},)"
                           R"("linux-x86_64":{"url":"https://x/v.AppImage","sha256":"ab"}}})";
  // Covers in turn: a full manifest, a good body under a 404, a version that is not text, no
  // platforms, no url, and another platform only. The last case spells the date "pubDate", while
  // the manifest key read is "pub_date", so the date comes out empty; the missing sha256 is let
  // through.
  const std::vector<Case> cases = {
      {200, full,
       R"({"version":"1.2.0","notes":"Fixes","url":"https://x/v.AppImage","sha256":"ab","pubDate":"2026-11-30"})"},
      {404, full, "null"},
      {200, R"({"version":2,"platforms":{"linux-x86_64":{"url":"https://x/v"}}})", "null"},
      {200, R"({"version":"1","pub_date":"d"})", "null"},
      {200, R"({"version":"1","platforms":{"linux-x86_64":{"sha256":"ab"}}})", "null"},
      {200, R"({"version":"1","platforms":{"windows-x86_64":{"url":"https://x/w"}}})", "null"},
      {200, R"({"version":"1","pubDate":"d","platforms":{"linux-x86_64":{"url":"https://x/v"}}})",
       R"({"version":"1","notes":"","url":"https://x/v","sha256":"","pubDate":""})"},
  };
  for (const auto& c : cases) {
    service.queue("GET", kManifest, HttpReply::json(c.status, c.body));
    EXPECT_EQ(invoke_text("check_for_update"), c.expected) << c.body;
  }
  service.queue("GET", kManifest, HttpReply::text(200, "<html>", "text/html"));
  EXPECT_EQ(invoke_text("check_for_update").rfind("error: Parse update manifest failed: ", 0), 0u);
  // 2 << 20 is 2 MiB of notes, above the 1 MiB the answer may have.
  service.queue("GET", kManifest, HttpReply::json(200, R"({"notes":")" + std::string(2 << 20, 'n') + "\"}"));
  EXPECT_EQ(invoke_text("check_for_update"), "error: Parse update manifest failed: the answer is larger than 1 MiB");
  // The same oversized body under a 404 gives null, because the status is judged before the body.
  service.queue("GET", kManifest, HttpReply::json(404, R"({"notes":")" + std::string(2 << 20, 'n') + "\"}"));
  EXPECT_EQ(invoke_text("check_for_update"), "null");
  AccountSettings s = settings();
  // Nothing is expected to listen on port 1, so the connection itself fails and no HTTP status
  // exists.
  s.service_base_url = "https://127.0.0.1:1";
  install(s);
  EXPECT_EQ(invoke_text("check_for_update").rfind("error: Update check failed: ", 0), 0u);
}

TEST_F(Updates, DownloadReportsEachPieceAndAnswersTheVerifiedFile) {
  HttpReply reply;
  // Pieces of 400, 400 and 200 bytes, which give the running counts 400, 800 and 1000 below.
  reply.pieces = {payload.substr(0, 400), payload.substr(400, 400), payload.substr(800)};
  reply.delay_between_chunks = std::chrono::milliseconds(300);  // apart enough to be reported one by one
  service.queue("GET", "/files/v2.AppImage", reply);
  // The digest is offered in upper case while the updater computes its own, so this also shows
  // that the comparison ignores case.
  json::Value info = offer("/files/v2.AppImage", upper(sha256_hex(payload)));
  Reply r = download(info);
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path path = r.value().as_string();
  EXPECT_EQ(path.filename(), kUpdateFileName);
  // The installer lies exactly one level below the updates folder, in the download's own folder,
  // which only the owner may enter.
  EXPECT_EQ(path.parent_path().parent_path(), fs::path(updates_dir));
  struct stat folder {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload);
  EXPECT_EQ(progress(),
            (std::vector<std::string>{R"({"downloaded":400,"total":1000})", R"({"downloaded":800,"total":1000})",
                                      R"({"downloaded":1000,"total":1000})",
                                      R"({"downloaded":1000,"status":"ready","total":1000})"}));
}

TEST_F(Updates, WithoutALengthTheTotalIsOne) {
  HttpReply reply;
  reply.body = payload;
  reply.no_length = true;
  service.queue("GET", "/v.AppImage", reply);
  Reply r = download(offer("/v.AppImage", sha256_hex(payload)));
  ASSERT_TRUE(r.ok()) << r.error();
  auto seen = progress();
  ASSERT_GE(seen.size(), 2u);
  // "ready" repeats the total as the downloaded count, so without a length it says 1 of 1 although
  // 1000 bytes came.
  EXPECT_EQ(seen.back(), R"({"downloaded":1,"status":"ready","total":1})");
  EXPECT_NE(seen.front().find(R"("total":1})"), std::string::npos);
}

// The sink ends a download on any status outside 200 to 299, so this passes only if the client
// follows the 302 itself and hands on the head of the final answer. The digest still ties the
// redirected file to the offer.
TEST_F(Updates, AFollowedRedirectStillVerifies) {
  HttpReply moved;
  moved.status = 302;
  moved.headers = {{"Location", service.base_url() + "/real.AppImage"}};
  service.queue("GET", "/moved.AppImage", moved);
  service.queue("GET", "/real.AppImage", HttpReply::text(200, payload, "application/octet-stream"));
  Reply r = download(offer("/moved.AppImage", sha256_hex(payload)));
  ASSERT_TRUE(r.ok()) << r.error();
}

TEST_F(Updates, FailuresLeaveNoFile) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::string sha;
    std::string expected_prefix;
  };
  HttpReply trickle = HttpReply::text(200, payload, "application/octet-stream");
  // One byte every 20 ms would need 20 seconds for the 1000 bytes; the low-speed rule set below
  // must cut it off earlier.
  trickle.delay_between_body_bytes = std::chrono::milliseconds(20);
  HttpReply reset = HttpReply::text(200, payload, "application/octet-stream");
  // The connection breaks after 300 of the 1000 bytes, so a partial file may already exist.
  reset.reset_after_body_bytes = 300;
  HttpReply stall;  // a few bytes, then silence
  stall.pieces = {payload.substr(0, 100), payload.substr(100)};
  stall.delay_between_chunks = std::chrono::minutes(5);
  const std::vector<Case> cases = {
      {"wrong hash", HttpReply::text(200, payload), sha256_hex("other"),
       "error: SHA-256 checksum mismatch \u2014 update file corrupted"},
      {"empty hash", HttpReply::text(200, payload), "",
       "error: SHA-256 checksum mismatch \u2014 update file corrupted"},
      {"status 500", HttpReply::text(500, "oops"), sha256_hex(payload),
       "error: Download failed with status 500 Internal Server Error"},
      {"trickle", trickle, sha256_hex(payload), "error: Download error: "},
      {"stall", stall, sha256_hex(payload), "error: Download error: "},
      // Whether the reset comes before or after the head reaches the client is up to the network.
      {"reset", reset, sha256_hex(payload), "error: Download "},
  };
  AccountSettings s = settings();
  s.download.low_speed_time = std::chrono::seconds(1);  // 50 bytes a second is far below 1 KiB/s
  install(s);
  // Every case makes its own offer with the case's digest. A wrong or empty digest thus passes the
  // test for the offered update and fails only after the transfer, when a complete file is on disk
  // and has to be removed.
  for (const auto& c : cases) {
    service.queue("GET", "/u.AppImage", c.reply);
    json::Value info = offer("/u.AppImage", c.sha);
    Reply r = download(info);
    const std::string answer = r.ok() ? json::write_compact(r.value()) : "error: " + r.error();
    EXPECT_EQ(answer.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << answer;
    EXPECT_EQ(files_left(), 0u) << c.name;
  }
}

// The application ends while a download is under way (its window closed): the run time and the services go, the
// transfer's own thread may still be waiting on the server, and the partial file must not stay behind.
TEST_F(Updates, TheEndOfTheApplicationMidDownloadLeavesNoFile) {
  HttpReply stall;  // a few bytes, then silence
  stall.pieces = {payload.substr(0, 100), payload.substr(100)};
  stall.delay_between_chunks = std::chrono::minutes(5);
  service.queue("GET", "/u.AppImage", stall);
  json::Value info = offer("/u.AppImage", sha256_hex(payload));
  json::Value a = json::object();
  a.add("info", info);
  // The reply is ignored and not waited for: the stalled server would hold it back for minutes.
  ASSERT_TRUE(invoke_handler(app, Invocation{"download_update", std::move(a), false}, [](const Reply&) {}));
  // True once the first piece of 100 bytes is on disk. Ending the application earlier would test
  // nothing, since no partial file would exist yet.
  auto partial_written = [&] {
    if (!fs::exists(updates_dir)) return false;
    for (auto& e : fs::recursive_directory_iterator(updates_dir)) {
      if (e.is_regular_file() && e.file_size() >= 100) return true;
    }
    return false;
  };
  // Waits at most about 10 seconds, 1000 rounds of 10 ms, and stops as soon as the file is there.
  for (int i = 0; i < 1000 && !partial_written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(partial_written());

  // Replacing the services destroys the updater, whose destructor deletes the folders of
  // unfinished downloads. The stalled transfer need not have ended by then.
  app.services = make_app_services();  // the application's end: its run time stops, then its services go
  EXPECT_EQ(files_left(), 0u);
  // files_left() does not see empty folders, so this checks that the download's folder went too.
  EXPECT_TRUE(fs::is_empty(updates_dir));
}

// A start clears what earlier runs left in the updates folder: a partial file of a run that was killed, an installer
// nobody installed. A folder that a running copy holds stays, as do things that are not downloads.
TEST_F(Updates, AStartRemovesTheLeftoversOfEarlierDownloads) {
  // This run's verified installer, which the page may still install.
  service.queue("GET", "/u.AppImage", HttpReply::text(200, payload, "application/octet-stream"));
  Reply verified = download(offer("/u.AppImage", sha256_hex(payload)));
  ASSERT_TRUE(verified.ok()) << verified.error();
  const fs::path installer = verified.value().as_string();

  const fs::path updates(updates_dir);
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // sweep runs.
  auto make_file = [](const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "partial";
  };
  make_file(updates / "download-killed1" / "Voxantra-x86_64.AppImage");
  make_file(updates / "download-unused2" / "Voxantra-x86_64.AppImage");
  make_file(updates / "download-held333" / "Voxantra-x86_64.AppImage");
  // Lacks the "download-" prefix, so the sweep must pass it by.
  make_file(updates / "notes.txt");
  const fs::path elsewhere = fs::path(updates_dir + "-elsewhere");
  make_file(elsewhere / "keep.txt");
  // Has the right prefix but leads outside the updates folder. Following it would delete keep.txt,
  // which is checked below.
  fs::create_directory_symlink(elsewhere, updates / "download-link44");
  // Another running copy downloads into this one.
  const int held = ::open((updates / "download-held333").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A lock taken through a separate open conflicts with the updater's own attempt, even in one
  // process, so this stands in for another copy. It must stay held until install() has run the
  // sweep.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  install(settings());  // a new start's updater
  ::close(held);

  EXPECT_FALSE(fs::exists(updates / "download-killed1"));
  EXPECT_FALSE(fs::exists(updates / "download-unused2"));
  EXPECT_TRUE(fs::exists(updates / "download-held333" / "Voxantra-x86_64.AppImage"));
  EXPECT_TRUE(fs::exists(updates / "notes.txt"));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  // This folder carries the prefix as well and survives only through the lock kept with the
  // verified update.
  EXPECT_TRUE(fs::exists(installer));
  fs::remove_all(elsewhere);
}

// A server whose installer never ends, or announces more than any installer: the download stops at the limit with
// the body's error, and the partial file is gone.
TEST_F(Updates, AnInstallerWithoutEndOrOverTheLimitStops) {
  HttpReply endless;
  // Chunks of 64 KiB: 64 of them fill the limit of 4 MiB used below, and the next byte goes over
  // it.
  endless.endless_chunk = std::string(64u << 10, 'E');
  HttpReply announced_big = HttpReply::text(200, payload, "application/octet-stream");
  announced_big.no_length = true;
  // 3 << 30 is 3 GiB, above the default limit of 1 GiB. The real body has only 1000 bytes, so the
  // refusal can come only from the announced length, before a file is created.
  announced_big.headers.emplace_back("Content-Length", std::to_string(std::uint64_t{3} << 30));
  struct Case {
    const char* name;
    HttpReply reply;
    std::uint64_t limit;  // 0: the application's own
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"endless", endless, std::uint64_t{4} << 20, "Download error: the installer is larger than 4 MiB"},
           {"announces 3 GiB", announced_big, 0, "Download error: the installer is larger than 1 GiB"},
       }) {
    AccountSettings s = settings();
    // The limit is lowered for the endless case, so the test need not receive a whole GiB first.
    if (c.limit) s.download.max_bytes = c.limit;
    install(s);
    service.queue("GET", "/big.AppImage", c.reply);
    Reply r = download(offer("/big.AppImage", sha256_hex(payload)));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
    EXPECT_EQ(files_left(), 0u) << c.name;
    if (fs::exists(updates_dir)) {
      EXPECT_TRUE(fs::is_empty(updates_dir)) << c.name << ": a download folder is left";
    }
  }
}

// A fast line must not flood the page: progress comes at most about ten times a second, the last event is "ready".
TEST_F(Updates, ProgressIsReportedAtMostTenTimesASecond) {
  HttpReply reply;
  std::string whole;
  for (int i = 0; i < 2000; ++i) {
    // 2000 chunks of 4096 bytes, about 8 MB in all; reporting each one would give far more events
    // than the bound below allows.
    reply.chunks.push_back(std::string(4096, static_cast<char>('a' + i % 26)));
    whole += reply.chunks.back();
  }
  service.queue("GET", "/fast.AppImage", reply);
  json::Value info = offer("/fast.AppImage", sha256_hex(whole));
  const auto started = std::chrono::steady_clock::now();
  Reply r = download(info);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(r.ok()) << r.error();
  auto seen = progress();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), R"({"downloaded":1,"status":"ready","total":1})");
  // One at the start, one per tenth of a second after it, and the final one.
  EXPECT_LE(seen.size(), 2 + static_cast<std::size_t>(took.count() / 100)) << took.count() << " ms";
}

TEST_F(Updates, OnlyTheOfferedUpdateIsFetched) {
  json::Value info = offer("/v.AppImage", sha256_hex(payload));
  // Counted after the offer's own manifest request, so the comparison below sees only what the
  // refused downloads might have sent.
  const std::size_t before = service.requests().size();
  // Changes one field at a time, the address and then the digest, to show that either one alone is
  // enough for a refusal.
  for (auto [key, value] :
       {std::pair{"url", std::string("https://127.0.0.1:1/evil.AppImage")}, std::pair{"sha256", sha256_hex("evil")}}) {
    UpdateInfo changed = UpdateInfo::from_json(info).value();
    (std::string(key) == "url" ? changed.url : changed.sha256) = value;
    Reply r = download(changed.to_json());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Download failed: not the offered update");
  }
  // The refusal comes before any connection is made, so the service has seen no further request.
  EXPECT_EQ(service.requests().size(), before);
  // Nothing offered any more once a check finds no release.
  service.queue("GET", kManifest, HttpReply::json(404, "{}"));
  // A completed check without a release clears the stored offer, so the unchanged `info` that was
  // valid before is refused now.
  EXPECT_EQ(invoke_text("check_for_update"), "null");
  Reply r = download(info);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Download failed: not the offered update");
}

TEST_F(Updates, InstallRefusesAnythingButTheVerifiedFileAndTheAppRunsOn) {
  // A small script serves as installer, since the updater judges the bytes by their digest and not
  // by their format.
  service.queue("GET", "/v.AppImage", HttpReply::text(200, "#!/bin/sh\nexit 0\n", "application/octet-stream"));
  Reply got = download(offer("/v.AppImage", sha256_hex("#!/bin/sh\nexit 0\n")));
  ASSERT_TRUE(got.ok()) << got.error();
  const std::string verified = got.value().as_string();
  // Lies inside the updates folder on purpose: being there does not make a file the verified one.
  const fs::path foreign = fs::path(updates_dir) / "foreign.AppImage";
  { std::ofstream(foreign) << "#!/bin/sh\n"; }
  auto install_text = [&](const std::string& path) {
    json::Value a = json::object();
    a.add("installerPath", path);
    return invoke_text("install_update", std::move(a));
  };
  // A missing path has its own message; an existing folder or another file is refused as not being
  // the verified update.
  EXPECT_EQ(install_text(updates_dir + "/missing"), "error: Installer not found: " + updates_dir + "/missing");
  EXPECT_EQ(install_text(updates_dir), "error: Failed to start installer: not the verified update");
  EXPECT_EQ(install_text(foreign.string()), "error: Failed to start installer: not the verified update");
  { std::ofstream(verified, std::ios::app) << "echo changed\n"; }
  // The path is still the verified one, but the line appended above changed the content, so the
  // install must compare the file again and not rely on the check made at download time.
  EXPECT_EQ(install_text(verified), "error: Failed to start installer: the update file changed since it was verified");
}

}  // namespace
}  // namespace voxantra
