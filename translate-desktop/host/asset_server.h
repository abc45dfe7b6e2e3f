#pragma once
// Answers the page's requests from the embedded table: path resolution, content type, nonces and policy.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/asset_table.h"
#include "host/content_policy.h"

namespace voxantra {

// Placeholders the page shell carries where fresh nonces go.
inline constexpr std::string_view kStyleNoncePlaceholder = "__VOX_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__VOX_SCRIPT_NONCE__";

struct ServedAsset {
  std::string key;  // the table entry that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::string policy;  // the content-security policy; set for HTML only
};

using NonceSource = std::function<std::string()>;
// The stored settings the shell is served in, so that its first picture, drawn before the page's script has run, is
// already the learner's: the theme, and the app mode, which decides whether the tutor's mode row is drawn.
struct ShellSettings {
  std::string theme;
  std::string app_mode;
};
using ShellSettingsSource = std::function<ShellSettings()>;

// The app mode the shell's own first screen is drawn for. The built shell also carries, in a template of this
// marker, the first screen of every other app mode, which the server puts in its place for such a mode.
inline constexpr std::string_view kShellAppMode = "agent";
inline constexpr std::string_view kOtherModesFirstScreen = R"(<template data-first-screen="other-modes">)";

// A fresh random nonce: 16 bytes from the system's generator, base64.
std::string fresh_nonce();

class AssetServer {
 public:
  AssetServer(const EmbeddedAssetTable& table, PolicyHosts hosts, NonceSource nonce = fresh_nonce,
              ShellSettingsSource settings = {});

  // Every request is answered: an unknown path gets the page shell. Fails only when the table has no page shell
  // that decompresses.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

 private:
  const EmbeddedAssetTable& table_;
  PolicyHosts hosts_;
  NonceSource nonce_;
  ShellSettingsSource settings_;
};

// Writes `theme` as the value of the theme attribute of the shell's root element, when the shell has one there and
// the name is a plain lowercase word (it comes from the preferences file); otherwise the shell stays as it is.
void set_shell_theme(std::string& shell, std::string_view theme);

// Leaves the shell with the first screen of `app_mode`: for the shell's own mode (or a name that is not a plain
// lowercase word) its own; for any other, the one of the other-modes template, with the mode in the app-mode
// attribute of the root element. The template itself is never served.
void set_shell_app_mode(std::string& shell, std::string_view app_mode);

// The content type from the path's extension, else from the first bytes.
std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body);

}  // namespace voxantra
