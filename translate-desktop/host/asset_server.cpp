/*
 * Serves the page's files from the embedded asset table. A request path becomes a key, a few
 * fallback keys are tried in turn, and the first body found is returned with its content type.
 * HTML is edited on the way out: fresh nonces replace the placeholders, the stored theme and mode
 * are written into the markup, and a content policy carrying the same script nonce goes with it.
 * Other files are passed on unchanged.
 */
#include "host/asset_server.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "base/base64.h"

namespace voxantra {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string fresh_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device rd;  // OpenSSL's generator is not seeded: fall back to the system's device
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rd());
  }
  return base64::encode(bytes);
}

AssetServer::AssetServer(const EmbeddedAssetTable& table, PolicyHosts hosts, NonceSource nonce,
                         ShellSettingsSource settings)
    : table_(table), hosts_(std::move(hosts)), nonce_(std::move(nonce)), settings_(std::move(settings)) {}

namespace {

// A stored name goes into the shell only as a plain lowercase word (it comes from the preferences file).
bool plain_name(std::string_view name) {
  constexpr std::size_t kLongestName = 32;
  // Letters alone cannot close the attribute or open a tag: "dark" passes, while "Dark",
  // "dark-blue" and anything with a quote are dropped.
  return !name.empty() && name.size() <= kLongestName &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Writes `value` into an attribute of the shell's root element, when it has one there; `attribute_start` is the
// attribute's text up to its value, as in ` data-theme="`.
void set_root_attribute(std::string& shell, std::string_view attribute_start, std::string_view value) {
  const std::size_t tag = shell.find("<html");
  if (tag == std::string::npos) return;
  const std::size_t tag_end = shell.find('>', tag);
  const std::size_t attribute = shell.find(attribute_start, tag);
  // A match behind the root tag's closing bracket belongs to another element and is left alone.
  if (attribute == std::string::npos || attribute > tag_end) return;
  const std::size_t start = attribute + attribute_start.size();
  const std::size_t end = shell.find('"', start);
  if (end == std::string::npos || end > tag_end) return;
  shell.replace(start, end - start, value);
}

}  // namespace

void set_shell_theme(std::string& shell, std::string_view theme) {
  if (plain_name(theme)) set_root_attribute(shell, " data-theme=\"", theme);
}

// The shell carries a second first screen inside a template. The template is removed in any case,
// and its markup replaces the root element's content only when another mode is stored.
void set_shell_app_mode(std::string& shell, std::string_view app_mode) {
  const std::size_t other = shell.find(kOtherModesFirstScreen);
  if (other == std::string::npos) return;
  constexpr std::string_view kTemplateEnd = "</template>";
  const std::size_t markup = other + kOtherModesFirstScreen.size();
  const std::size_t markup_end = shell.find(kTemplateEnd, markup);
  // Without an end tag nothing is cut, since the extent of the template is unknown.
  if (markup_end == std::string::npos) return;
  // Copied before the erase, which removes this markup from the shell.
  const std::string other_screen = shell.substr(markup, markup_end - markup);
  shell.erase(other, markup_end + kTemplateEnd.size() - other);
  if (!plain_name(app_mode) || app_mode == kShellAppMode) return;
  // The built shell has the template right after its root element: `<div id="root">…</div><template …>`.
  constexpr std::string_view kRoot = R"(<div id="root">)", kRootEnd = "</div>";
  // After the erase, `other` is the position where the template began, so the root element's end
  // tag must finish exactly there. If something else stands between them, the shell keeps its own
  // screen and its mode attribute.
  const std::size_t root = shell.rfind(kRoot, other);
  if (root == std::string::npos || other < kRootEnd.size() ||
      shell.compare(other - kRootEnd.size(), kRootEnd.size(), kRootEnd) != 0) {
    return;
  }
  const std::size_t own = root + kRoot.size();
  // Replaces only what lies between the root's opening and closing tags; the 6 characters of the
  // end tag before `other` stay.
  shell.replace(own, other - kRootEnd.size() - own, other_screen);
  set_root_attribute(shell, " data-app-mode=\"", app_mode);
}

std::optional<ServedAsset> AssetServer::serve(std::string_view request_path) const {
  std::string key = asset_key_for_path(request_path);
  // For the key "/about" the order is "/about", "/about.html", "/about/index.html", then
  // "/index.html". An unknown path therefore gets the index page, and nothing is returned only
  // when that is missing too.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    auto body = table_.load(candidate);
    if (!body) continue;
    ServedAsset out;
    out.content_type = content_type_for(candidate, *body);
    if (ends_with(candidate, ".html")) {
      std::string text(body->begin(), body->end());
      // Drawn once and used twice: the markup and the policy must carry the same value, or the
      // browser would refuse the page's own scripts. Styles get a separate nonce.
      std::string script_nonce = nonce_();
      replace_all(text, kStyleNoncePlaceholder, nonce_());
      replace_all(text, kScriptNoncePlaceholder, script_nonce);
      // Read for each HTML answer, so a changed setting shows at the next load. Without a settings
      // source the defaults apply.
      const ShellSettings stored = settings_ ? settings_() : ShellSettings{};
      set_shell_theme(text, stored.theme);
      set_shell_app_mode(text, stored.app_mode);
      out.body.assign(text.begin(), text.end());
      out.policy = content_security_policy(hosts_, script_nonce);
    } else {
      out.body = std::move(*body);
    }
    // Reports the key that was found, which may be a fallback and not the one requested. It is
    // moved last because the type and the HTML check still need it.
    out.key = std::move(candidate);
    return out;
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body) {
  static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".ico", "image/x-icon"},      {".json", "application/json"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},          {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},        {".webp", "image/webp"},
  };
  // The extension decides first; the content is looked at only when no extension matches.
  for (auto [ext, type] : kByExtension) {
    if (ends_with(key, ext)) return std::string(type);
  }
  // The body has no terminating zero, so the view is bounded by its size and by 64 bytes, more
  // than the longest prefix compared below.
  std::string_view head(reinterpret_cast<const char*>(body.data()), std::min<std::size_t>(body.size(), 64));
  if (head.starts_with("\x89PNG")) return "image/png";
  if (head.starts_with("<!doctype") || head.starts_with("<!DOCTYPE") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace voxantra
