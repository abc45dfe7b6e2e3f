#pragma once
// The page's content-security policy: five directives whose outside hosts are settings. Images come only from the
// page's own origin (the flags are bundled) and data: addresses.
#include <string>
#include <string_view>

namespace voxantra {

// Host names (no scheme, no path) the page may reach besides its own origin.
struct PolicyHosts {
  std::string api_host = "api.voxantra.app";                          // the maker's API, over https and wss
  std::string site_host = "voxantra.app";                             // the maker's web site, over https
  std::string live_model_host = "generativelanguage.googleapis.com";  // the live speech model, over https and wss
};

// The policy sent with every HTML page. A non-empty `script_nonce` is added to script-src only: a nonce in
// style-src would switch off 'unsafe-inline', which the formula layout's inline style attributes need.
std::string content_security_policy(const PolicyHosts& hosts, std::string_view script_nonce = {});

}  // namespace voxantra
