#pragma once
// The updater: reads the release manifest, downloads the offered AppImage while hashing it, and remembers what it
// offered and what it verified, so that only that file can be downloaded and installed.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/account_settings.h"
#include "base/json_value.h"
#include "base/result.h"
#include "commands/update_info.h"
#include "shell/events.h"

namespace voxantra {

inline constexpr std::string_view kManifestPath = "/download/voxantra/latest.json";
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
inline constexpr std::string_view kUpdateFileName = "Voxantra-x86_64.AppImage";

// The offer of a manifest for this platform; none when it names no version or no url.
std::optional<UpdateInfo> offer_from_manifest(const json::Value& manifest);

// A download that passed its check: the file and its digest.
struct VerifiedUpdate {
  std::filesystem::path path;
  std::string sha256;
};

class DownloadFolderLock;
struct DownloadsInProgress;

// Removes what earlier downloads left in `updates` (a download cut off by the end of its process, an installer
// nobody installed): every download folder that no running copy of the application holds. The folder of the
// running program itself stays.
void remove_download_leftovers(const std::filesystem::path& updates);

class Updater {
 public:
  // Clears the leftovers of earlier downloads from the updates folder.
  explicit Updater(std::shared_ptr<const AccountSettings> settings);
  // A download still running is abandoned: its partial file goes with it.
  ~Updater();

  boost::asio::awaitable<Result<std::optional<UpdateInfo>, std::string>> check_for_update();
  // Emits "update-progress" through `events`; answers the verified file's path.
  boost::asio::awaitable<Result<std::string, std::string>> download_update(UpdateInfo info,
                                                                           std::shared_ptr<EventEmitter> events);

  std::optional<VerifiedUpdate> verified() const;
  const AccountSettings& settings() const { return *settings_; }

 private:
  std::shared_ptr<const AccountSettings> settings_;
  mutable std::mutex mutex_;
  std::optional<UpdateInfo> offered_;
  std::optional<VerifiedUpdate> verified_;
  std::unique_ptr<DownloadFolderLock> verified_lock_;  // keeps the verified file's folder from other copies' sweeps
  std::shared_ptr<DownloadsInProgress> in_progress_;
};

}  // namespace voxantra
