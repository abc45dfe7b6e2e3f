/*
 * Two yes-or-no checks, an exact lookup in the granted list and a test of the address's scheme,
 * each paired with the text for a refusal.
 */
#include "host/capability.h"

#include <algorithm>
#include <cctype>

namespace voxantra {

bool host_operation_granted(std::string_view operation) {
  return std::find(std::begin(kGrantedHostOperations), std::end(kGrantedHostOperations), operation) !=
         std::end(kGrantedHostOperations);
}

std::string permission_denied_text(std::string_view operation) {
  return std::string(operation) + " not allowed: the window \"main\" has no permission for it";
}

bool external_url_allowed(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // Schemes match in any case, so "HTTPS" passes; taking unsigned char keeps tolower defined for
  // bytes above 127.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return (scheme == "mailto" || scheme == "tel") && !rest.empty();
}

std::string url_not_allowed_text(std::string_view url) {
  return "Not allowed to open " + std::string(url) + ": only http, https, mailto and tel addresses open outside";
}

}  // namespace voxantra
