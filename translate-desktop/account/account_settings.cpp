/*
 * Works out where the account commands connect and where downloads are kept, and checks and
 * encodes the pieces of their addresses. Environment variables that are set but empty are treated
 * as missing, so the next choice applies.
 */
#include "account/account_settings.h"

#include <boost/url/parse.hpp>

#include <cstdlib>

#include "net/http_fields.h"

namespace voxantra {

AccountSettings AccountSettings::from_environment() {
  AccountSettings s;
  if (const char* url = std::getenv(kServiceUrlVariable); url && *url) s.service_base_url = service_base(url);
  return s;
}

std::filesystem::path AccountSettings::updates_folder() const {
  if (!updates_dir.empty()) return updates_dir;
  std::filesystem::path cache;
  // Only an absolute XDG_CACHE_HOME is used; a relative one falls through to HOME, then to the
  // temporary folder.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    cache = std::filesystem::path(home) / ".cache";
  } else {
    cache = std::filesystem::temp_directory_path();
  }
  return cache / "Voxantra" / "updates";
}

std::string service_base(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

bool is_allowed_service_url(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  // An absolute URI has no fragment, so an address with "#" is refused here, as is one without a
  // host.
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return false;
  const std::string scheme = http_fields::ascii_lower(parsed->scheme());
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string host = http_fields::ascii_lower(parsed->host());
  // The whole host must match, so "localhost.example.com" is refused. The IPv6 loopback is
  // compared with the brackets it has in an address.
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are read as unsigned so that the shift gives 0 to 15; a two-byte character such as "é"
  // becomes "%C3%A9".
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace voxantra
