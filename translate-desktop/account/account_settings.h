#pragma once
// Where sign-in and the updater reach the maker's service, and the limits they work under. Production values come
// from the environment; tests point them at a fake service with its own certificate authority.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace voxantra {

inline constexpr const char* kServiceUrlVariable = "VOXANTRA_SERVICE_URL";
inline constexpr std::string_view kDefaultServiceUrl = "https://voxantra.com";
inline constexpr std::string_view kProductSlug = "voxantra";

// Hands an address to the desktop's browser.
using UrlOpener = std::function<Status<std::string>(const std::string& url)>;

// No installer of this application comes near this; a download that grows past it is a fault of the server.
inline constexpr std::uint64_t kMaxInstallerBytes = std::uint64_t{1} << 30;

struct DownloadLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  // A download slower than this for that long (a stalled one too) is given up.
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  // The whole download: long enough for an installer on a slow line.
  std::chrono::milliseconds total{std::chrono::minutes(30)};
  // Bytes past the announced length, or past this, end the download.
  std::uint64_t max_bytes = kMaxInstallerBytes;
  // "update-progress" events come at most this often (the final one always comes).
  std::chrono::milliseconds progress_interval{100};
};

struct AccountSettings {
  std::string service_base_url{kDefaultServiceUrl};
  std::optional<std::string> ca_pem;  // trust only this CA (tests); none: the system store
  std::chrono::milliseconds poll_interval{std::chrono::seconds(2)};
  int poll_limit = 90;
  std::chrono::milliseconds browser_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds email_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds check_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds check_connect_timeout{std::chrono::seconds(10)};
  DownloadLimits download;
  std::filesystem::path updates_dir;  // empty: $XDG_CACHE_HOME/Voxantra/updates (or ~/.cache/...)
  UrlOpener open_url;                 // none: the host's

  // VOXANTRA_SERVICE_URL when set and not empty (trailing "/" removed), else the maker's address.
  static AccountSettings from_environment();
  std::filesystem::path updates_folder() const;
};

// The service base with its trailing slashes removed.
std::string service_base(std::string_view url);
// Requests go to https only, or to plain http on the loopback (127.0.0.1, ::1, localhost).
bool is_allowed_service_url(std::string_view url);
// `text` as a query component: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string percent_encode_component(std::string_view text);

}  // namespace voxantra
