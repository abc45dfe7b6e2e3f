// What a verified update download costs: the updater's streaming download and SHA-256 of a 200 MB AppImage over
// loopback TLS, against `curl --cacert ca.pem -o f URL && sha256sum f` measured in the same run; and the
// downloader's peak memory for 200 MB against 20 MB (flat when the file is never held whole). Each download runs in
// a child process of its own, so the fake server's copy of the body does not count. Output ends with "RATIO" lines.
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/updater.h"
#include "base/testing/run_coroutine.h"
#include "net/testing/fake_https_server.h"

namespace {

using namespace voxantra;
namespace fs = std::filesystem;

struct ChildRun {
  double seconds = 0;
  long peak_rss_kib = 0;
  bool ok = false;
};

// Runs argv as a child; its wall time and peak resident memory.
ChildRun run_child(std::vector<std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  char out[65];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return std::string(out, 64);
}

// The child: check the manifest, download and verify; exit 0 on success.
int download_child(const std::string& base, const std::string& ca_file, const std::string& dir) {
  std::ifstream in(ca_file);
  AccountSettings s;
  s.service_base_url = base;
  s.ca_pem = std::string(std::istreambuf_iterator<char>(in), {});
  s.updates_dir = dir;
  Updater updater(std::make_shared<const AccountSettings>(std::move(s)));
  boost::asio::io_context io;
  auto offer = testing::run_coroutine(io, updater.check_for_update());
  if (!offer || !offer.value()) {
    std::fprintf(stderr, "check failed\n");
    return 1;
  }
  auto path = testing::run_coroutine(io, updater.download_update(*offer.value(), nullptr));
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().c_str());
    return 1;
  }
  // The high-water mark of this process's own memory (not the forking parent's, which rusage would count).
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) std::ofstream(fs::path(dir) / "peak") << std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--download") return download_child(argv[2], argv[3], argv[4]);

  const fs::path work = fs::temp_directory_path() / ("vox-update-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  testing::FakeHttpsServer server;
  { std::ofstream(work / "ca.pem") << server.ca_pem(); }

  auto measure = [&](std::size_t megabytes, bool with_peer) {
    std::string body(megabytes << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string digest = sha256_hex(body);
    const std::string path = "/v" + std::to_string(megabytes) + ".AppImage";
    const std::string manifest = R"({"version":"9","platforms":{"linux-x86_64":{"url":")" + server.base_url() + path +
                                 R"(","sha256":")" + digest + R"("}}})";
    server.on("GET", "/download/voxantra/latest.json",
              [manifest](const testing::RecordedRequest&) { return testing::HttpReply::json(200, manifest); });
    server.on("GET", path, [&body](const testing::RecordedRequest&) {
      return testing::HttpReply::text(200, body, "application/octet-stream");
    });
    ChildRun ours = run_child(
        {"/proc/self/exe", "--download", server.base_url(), (work / "ca.pem").string(), (work / "ours").string()});
    std::ifstream peak(work / "ours" / "peak");
    ours.peak_rss_kib = 0;
    peak >> ours.peak_rss_kib;
    fs::remove_all(work / "ours");
    ChildRun peer;
    if (with_peer) {
      const std::string script = "curl -s --cacert '" + (work / "ca.pem").string() + "' -o '" + (work / "f").string() +
                                 "' '" + server.base_url() + path + "' && sha256sum '" + (work / "f").string() +
                                 "' > /dev/null";
      peer = run_child({"sh", "-c", script});
      fs::remove(work / "f");
    }
    return std::make_pair(ours, peer);
  };

  auto [small, unused] = measure(20, false);
  auto [large, peer] = measure(200, true);
  fs::remove_all(work);
  if (!small.ok || !large.ok || !peer.ok) {
    std::fprintf(stderr, "a download failed (ours 20 MB %d, ours 200 MB %d, curl %d)\n", small.ok, large.ok, peer.ok);
    return 1;
  }
  std::printf("ours 200 MB: %.3f s, peak RSS %ld KiB\n", large.seconds, large.peak_rss_kib);
  std::printf("ours  20 MB: %.3f s, peak RSS %ld KiB\n", small.seconds, small.peak_rss_kib);
  std::printf("curl + sha256sum 200 MB: %.3f s\n", peer.seconds);
  std::printf("RATIO update_download_vs_curl_sha256sum %.3f\n", large.seconds / peer.seconds);
  std::printf("RATIO update_peak_rss_200mb_vs_20mb %.3f\n",
              static_cast<double>(large.peak_rss_kib) / static_cast<double>(small.peak_rss_kib));
  return 0;
}
