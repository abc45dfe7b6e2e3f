/*
 * Takes an update from the release manifest to a verified file on disk: a check stores the offer
 * it found, and a download runs only for that stored offer, so the calls come in this order. The
 * HTTP client's transfer thread feeds a DownloadSink, which creates the file when the answer's
 * head arrives, then writes, hashes and counts each piece. The coroutine judges the sink once the
 * transfer has ended. Each download has its own folder, and a lock on it tells other running
 * copies not to sweep it. The mutex of the Updater guards the offer, the verified file and its
 * lock, and is not held across a co_await.
 */
#include "account/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "account/service_json.h"
#include "account/sha256_stream.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/paths.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kUpdateTarget = "didivaziv_ezeruda_viz::updater";

// A null holder or a missing key gives an empty string, so a manifest can be read field by field
// and judged once at the end.
std::string text_or_empty(const json::Value* holder, std::string_view key) {
  if (!holder) return {};
  const std::string* s = text_member(*holder, key);
  return s ? *s : std::string();
}

std::shared_ptr<HttpClient> client_for(const AccountSettings& s) {
  HttpClientOptions options;
  options.ca_pem = s.ca_pem;
  return make_http_client(std::move(options));
}

bool is_https(std::string_view url) {
  return url.size() > 8 && (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://");
}

constexpr std::string_view kDownloadFolderPrefix = "download-";

}  // namespace

// A lock on one download's folder while this process uses it (downloading into it, or holding its verified file): a
// start of the application sweeps only folders that nobody holds. The lock goes with the process, however it ends.
class DownloadFolderLock {
 public:
  // O_NOFOLLOW makes a symbolic link fail to open, so a link is never locked in place of a real
  // folder. O_CLOEXEC keeps the descriptor, and the lock with it, out of programs this process
  // starts.
  explicit DownloadFolderLock(const fs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    // LOCK_NB returns at once when someone else has the lock. The descriptor is then closed and
    // set to -1, so fd_ >= 0 means exactly that the lock is held.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~DownloadFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DownloadFolderLock(const DownloadFolderLock&) = delete;
  DownloadFolderLock& operator=(const DownloadFolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The folders of the downloads under way, removed when the updater goes (the process ending mid-transfer: the
// transfer's thread may outlive everything else, and the partial file must not).
struct DownloadsInProgress {
  std::mutex mutex;
  std::vector<fs::path> folders;
  // Set once and never cleared: from then on add() refuses, so a transfer whose head arrives after
  // the updater has gone cannot leave a new folder behind.
  bool abandoned = false;

  bool add(const fs::path& folder) {
    std::lock_guard lock(mutex);
    if (abandoned) return false;
    folders.push_back(folder);
    return true;
  }
  void remove(const fs::path& folder) {
    std::lock_guard lock(mutex);
    std::erase(folders, folder);
  }
  void abandon_all() {
    std::vector<fs::path> left;
    {
      std::lock_guard lock(mutex);
      abandoned = true;
      // The list is taken over under the mutex and the folders are deleted after it is released,
      // so a transfer thread calling add() or remove() does not wait for the disk. A DownloadFile
      // that later discards the same folder finds nothing there, which remove_all does not treat
      // as an error.
      left.swap(folders);
    }
    for (const auto& folder : left) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
};

namespace {

// The file of one download, in a fresh private folder; removed with its folder unless kept.
class DownloadFile {
 public:
  explicit DownloadFile(std::shared_ptr<DownloadsInProgress> in_progress) : in_progress_(std::move(in_progress)) {}
  ~DownloadFile() {
    close();
    if (!keep_) discard();
  }

  // Makes the folder, locks it, registers it and then opens the file. A failure after mkdtemp
  // leaves folder_ set, so the destructor still removes the folder.
  Status<std::string> create(const fs::path& updates) {
    std::error_code ec;
    fs::create_directories(updates, ec);
    if (ec) return make_err(ec.message());
    // mkdtemp replaces the six X in place, which is why the template is a mutable string, and
    // creates the folder with mode 0700. The prefix is what remove_download_leftovers looks for.
    std::string folder_template = (updates / (std::string(kDownloadFolderPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(folder_template.data())) return make_err(os_error_text(errno));
    folder_ = folder_template;
    lock_ = std::make_unique<DownloadFolderLock>(folder_);
    if (!in_progress_->add(folder_)) {
      discard();
      return make_err(std::string("the application is ending"));
    }
    path_ = folder_ / kUpdateFileName;
    // O_EXCL insists on a new file, and the mode 0700 makes it executable for its owner, as an
    // AppImage must be to start.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd_ < 0) return make_err(os_error_text(errno));
    return ok_unit();
  }

  // write(2) may take fewer bytes than it was given, so the loop drops what was written and goes
  // on. With 1000 bytes and a first write of 600, the second round writes the remaining 400. A
  // call interrupted by a signal is repeated.
  Status<std::string> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_err(os_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_unit();
  }

  // Has to run before close(), while the descriptor is still open. It also brings out write errors
  // that the system reports only when the data reaches the disk.
  Status<std::string> flush() {
    if (::fsync(fd_) != 0) return make_err(os_error_text(errno));
    return ok_unit();
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Deletes the folder before letting go of its lock, so another copy's sweep does not work on it
  // at the same time. Clearing folder_ makes a second call do nothing.
  void discard() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    in_progress_->remove(folder_);
    lock_.reset();
    folder_.clear();
  }
  // The download is done and verified: the file stays, and the caller holds its folder's lock from now on.
  std::unique_ptr<DownloadFolderLock> keep() {
    // With this flag set the destructor only closes the file. Leaving the in-progress list matters
    // as well: abandon_all() would otherwise delete the verified installer when the updater goes.
    keep_ = true;
    in_progress_->remove(folder_);
    return std::move(lock_);
  }
  bool created() const { return fd_ >= 0 || !folder_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  std::shared_ptr<DownloadsInProgress> in_progress_;
  fs::path folder_;
  fs::path path_;
  std::unique_ptr<DownloadFolderLock> lock_;
  int fd_ = -1;
  bool keep_ = false;
};

// What the transfer thread shares with the task: the file, the running digest and the counters.
struct DownloadSink {
  explicit DownloadSink(std::shared_ptr<DownloadsInProgress> in_progress) : file(std::move(in_progress)) {}
  fs::path updates;
  std::shared_ptr<EventEmitter> events;
  DownloadFile file;
  Sha256Stream hash;
  DownloadLimits limits;
  bool head_seen = false;
  int status = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t announced = 0;  // the answer's Content-Length; 0 when it gave none
  // Stays at least 1, so a page that divides by it never divides by zero. It remains 1 when the
  // answer gives no length.
  std::uint64_t total = 1;
  std::optional<std::chrono::steady_clock::time_point> last_progress;
  std::optional<std::string> error;  // the text the download fails with

  // Runs when the answer's head arrives; returning false ends the transfer. A status outside 200
  // to 299 sets no error text, because download_update builds that message from `status`. An
  // announced length over the limit is refused before any folder is made.
  bool on_head(int code, std::uint64_t length) {
    head_seen = true;
    status = code;
    if (code < 200 || code > 299) return false;
    if (length > limits.max_bytes) {
      error = "Download error: the installer is larger than " + size_text(limits.max_bytes);
      return false;
    }
    announced = length;
    total = length > 0 ? length : 1;
    if (auto made = file.create(updates); !made) {
      error = "Create file failed: " + made.error();
      return false;
    }
    return true;
  }

  // Both limits are tested before the piece is written, so the file never grows past them. With
  // 1000 bytes announced and 900 received, a piece of 200 gives 1100 and stops the download. Only
  // pieces that were written in full are hashed and counted, which keeps file, digest and counter
  // in step.
  bool on_body(std::string_view piece) {
    const std::uint64_t after = downloaded + piece.size();
    if (announced > 0 && after > announced) {
      error = "Download error: more bytes than the announced " + std::to_string(announced);
      return false;
    }
    if (after > limits.max_bytes) {
      error = "Download error: the installer is larger than " + size_text(limits.max_bytes);
      return false;
    }
    if (auto written = file.write(piece); !written) {
      error = "Write file failed: " + written.error();
      return false;
    }
    hash.update(piece);
    downloaded = after;
    // The page redraws its bar for each event: a fast line would flood its queue with thousands a second.
    const auto now = std::chrono::steady_clock::now();
    // The first piece is always reported because last_progress is still empty; later ones only
    // after the interval has passed. The last pieces may go unreported, and the "ready" event of
    // download_update makes up for that.
    if (!last_progress || now - *last_progress >= limits.progress_interval) {
      last_progress = now;
      json::Value progress = json::object();
      progress.add("downloaded", downloaded).add("total", total);
      (void)events->emit(page_events::kUpdateProgress.name, std::move(progress));  // a lost event is ignored
    }
    return true;
  }
};

std::string status_text(int status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

}  // namespace

// Reads only the entry of this platform. A missing version or url means no offer, while a missing
// sha256 passes here as an empty string and is left to the digest check after the download.
std::optional<UpdateInfo> offer_from_manifest(const json::Value& manifest) {
  UpdateInfo info;
  info.version = text_or_empty(&manifest, "version");
  info.notes = text_or_empty(&manifest, "notes");
  info.pub_date = text_or_empty(&manifest, "pub_date");
  const json::Value* platforms = manifest.find("platforms");
  const json::Value* ours = platforms ? platforms->find(kPlatformKey) : nullptr;
  info.url = text_or_empty(ours, "url");
  info.sha256 = text_or_empty(ours, "sha256");
  if (info.version.empty() || info.url.empty()) return std::nullopt;
  return info;
}

namespace {

// The folder that holds the running program, when it runs from an updates folder (a downloaded AppImage started as
// it is) or is the AppImage that names it.
std::vector<fs::path> running_program_folders() {
  // Both sources are needed: inside a running AppImage /proc/self/exe points into its mounted
  // image, and the APPIMAGE variable names the file the user started.
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) out.push_back(exe.parent_path());
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
    out.push_back(fs::path(appimage).parent_path());
  }
  return out;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Compares the folders themselves, not their spelling, so a path through a link still matches. A
  // folder that cannot be examined counts as different.
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

void remove_download_leftovers(const fs::path& updates) {
  std::error_code ec;
  fs::directory_iterator entries(updates, ec);
  if (ec) return;  // no updates folder yet
  const std::vector<fs::path> running = running_program_folders();
  for (const auto& entry : entries) {
    const fs::path& folder = entry.path();
    if (!folder.filename().string().starts_with(kDownloadFolderPrefix)) continue;
    // is_directory follows links, so a link to a folder would pass it; the second test keeps the
    // sweep away from folders elsewhere.
    if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    if (std::any_of(running.begin(), running.end(), [&](const fs::path& r) { return same_folder(r, folder); })) {
      continue;
    }
    // The lock stays held during remove_all and is released at the end of the round. flock locks
    // conflict between separate opens even in one process, so a folder locked by another updater
    // of this process is skipped too.
    DownloadFolderLock lock(folder);
    if (!lock.held()) continue;  // a running copy downloads into it or may still install from it
    VOX_LOG_INFO(kUpdateTarget, "[UPDATE] removing the leftover download {}", folder.string());
    fs::remove_all(folder, ec);
  }
}

Updater::Updater(std::shared_ptr<const AccountSettings> settings)
    : settings_(std::move(settings)), in_progress_(std::make_shared<DownloadsInProgress>()) {
  remove_download_leftovers(settings_->updates_folder());
}

Updater::~Updater() { in_progress_->abandon_all(); }

std::optional<VerifiedUpdate> Updater::verified() const {
  std::lock_guard lock(mutex_);
  return verified_;
}

asio::awaitable<Result<std::optional<UpdateInfo>, std::string>> Updater::check_for_update() {
  HttpRequest request;
  request.url = service_base(settings_->service_base_url) + std::string(kManifestPath);
  request.timeout = settings_->check_timeout;
  request.connect_timeout = settings_->check_connect_timeout;
  auto answer = co_await exchange_json(client_for(*settings_), std::move(request));
  std::optional<UpdateInfo> offer;
  if (!answer) {
    std::string error = "Update check failed: " + answer.error();
    VOX_LOG_ERROR(kUpdateTarget, "[UPDATE] check error: {}", error);
    co_return make_err(std::move(error));
  }
  // The status is looked at before the body, so an error page that is not JSON means "no update"
  // and not a parse failure.
  if (answer->status >= 200 && answer->status <= 299) {
    if (!answer->body) {
      std::string error = "Parse update manifest failed: " + answer->body.error();
      VOX_LOG_ERROR(kUpdateTarget, "[UPDATE] check error: {}", error);
      co_return make_err(std::move(error));
    }
    offer = offer_from_manifest(answer->body.value());
  }
  if (offer) {
    VOX_LOG_INFO(kUpdateTarget, "[UPDATE] manifest fetched: {} (pub {})", offer->version, offer->pub_date);
  }
  std::lock_guard lock(mutex_);
  // Any completed check replaces the stored offer, and one that finds no release clears it. The
  // failing returns above leave the earlier offer in place.
  offered_ = offer;
  co_return offer;
}

asio::awaitable<Result<std::string, std::string>> Updater::download_update(UpdateInfo info,
                                                                           std::shared_ptr<EventEmitter> events) {
  VOX_LOG_INFO(kUpdateTarget, "[UPDATE] downloading v{} from {}", info.version, logging::url_without_query(info.url));
  {
    std::lock_guard lock(mutex_);
    // `info` comes back from the caller, so the two fields that decide what is fetched and
    // accepted must equal the stored offer. Version and notes are not compared.
    if (!offered_ || offered_->url != info.url || offered_->sha256 != info.sha256) {
      co_return make_err(std::string("Download failed: not the offered update"));
    }
  }
  if (!is_https(info.url)) co_return make_err(std::string("Download failed: the address must be an https URL"));

  auto sink = std::make_shared<DownloadSink>(in_progress_);
  sink->updates = settings_->updates_folder();
  sink->events = events ? std::move(events) : std::make_shared<NullEmitter>();
  sink->limits = settings_->download;

  HttpRequest request;
  request.url = info.url;
  request.timeout = settings_->download.total;
  request.connect_timeout = settings_->download.connect;
  request.low_speed_bytes = settings_->download.low_speed_bytes;
  request.low_speed_time = settings_->download.low_speed_time;
  request.accept_encoding = false;  // the installer's own bytes, as announced and as hashed
  // Both callbacks own a share of the sink, so it lives as long as the transfer can still call
  // them. A failing return needs no cleanup: the last owner to go destroys the DownloadFile, which
  // removes its folder.
  request.on_head = [sink](int status, std::uint64_t length) { return sink->on_head(status, length); };
  request.on_body = [sink](std::string_view piece) { return sink->on_body(piece); };
  HttpResult sent = co_await http_send(client_for(*settings_), std::move(request));

  // The transfer thread is done with the sink from here on.
  if (sink->error) co_return make_err(*sink->error);
  if (sink->head_seen && (sink->status < 200 || sink->status > 299)) {
    co_return make_err("Download failed with status " + status_text(sink->status));
  }
  if (!sent) {
    co_return make_err((sink->head_seen ? "Download error: " : "Download failed: ") + sent.error().message);
  }
  if (!sink->head_seen) {  // a reply without a body
    const int status = sent->status;
    if (status < 200 || status > 299) co_return make_err("Download failed with status " + status_text(status));
    // Calling on_head by hand creates an empty file, so the flush and the digest check below work
    // as usual.
    if (!sink->on_head(status, 0)) co_return make_err(*sink->error);
  }
  if (auto flushed = sink->file.flush(); !flushed) co_return make_err("Flush failed: " + flushed.error());
  sink->file.close();

  const std::string digest = sink->hash.finish_hex();
  // The file is still unkept here, so a mismatch deletes it with its folder.
  if (!same_digest(info.sha256, digest)) {
    VOX_LOG_ERROR(kUpdateTarget, "[UPDATE] SHA-256 mismatch: expected {}, got {}", info.sha256, digest);
    co_return make_err(std::string("SHA-256 checksum mismatch \u2014 update file corrupted"));
  }
  const std::string path = sink->file.path().string();
  VOX_LOG_INFO(kUpdateTarget, "[UPDATE] downloaded {} bytes to {}", sink->downloaded, path);
  std::optional<VerifiedUpdate> previous;
  std::unique_ptr<DownloadFolderLock> previous_lock;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(verified_);
    // Holding the old lock in a local keeps the earlier folder locked until this function ends,
    // past its removal below, which runs outside the mutex.
    previous_lock = std::move(verified_lock_);
    verified_ = VerifiedUpdate{sink->file.path(), digest};
    verified_lock_ = sink->file.keep();
  }
  if (previous && previous->path != sink->file.path()) {
    std::error_code ec;
    fs::remove_all(previous->path.parent_path(), ec);  // an earlier download nobody installed
  }
  json::Value ready = json::object();
  // Sends the total in both fields, so the bar ends full even without a known length: 1000 of
  // 1000, or 1 of 1.
  ready.add("downloaded", sink->total).add("status", "ready").add("total", sink->total);
  (void)sink->events->emit(page_events::kUpdateProgress.name, std::move(ready));
  co_return paths::page_text_of_path(path);  // a folder name that is not UTF-8 travels as a file URI
}

}  // namespace voxantra
