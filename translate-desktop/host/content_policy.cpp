/*
 * Builds the policy as one string, directive by directive, from the host settings and an optional
 * nonce.
 */
#include "host/content_policy.h"

namespace voxantra {

std::string content_security_policy(const PolicyHosts& hosts, std::string_view script_nonce) {
  std::string csp = "default-src 'self'; connect-src 'self'";
  // These sources extend connect-src, the directive still open; the next "; " closes it, so the
  // loop must come first.
  for (const auto& source : {"https://" + hosts.api_host, "wss://" + hosts.api_host, "https://" + hosts.site_host,
                             "https://" + hosts.live_model_host, "wss://" + hosts.live_model_host}) {
    csp += " " + source;
  }
  csp += "; style-src 'self' 'unsafe-inline'; script-src 'self'";
  if (!script_nonce.empty()) {
    csp += " 'nonce-";
    csp += script_nonce;
    csp += "'";
  }
  csp += "; img-src 'self' data:";
  return csp;
}

}  // namespace voxantra
