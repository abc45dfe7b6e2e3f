#pragma once
// The app's own origin: the custom scheme that serves the embedded assets to the web view.
#include <webkit2/webkit2.h>

#include <string_view>

#include "host/asset_server.h"

namespace voxantra {

inline constexpr const char* kScheme = "voxantra";
inline constexpr std::string_view kOrigin = "voxantra://localhost";

// Answers `context`'s requests for the scheme from `server` (which must outlive the context) and marks the scheme
// secure.
void register_app_scheme(WebKitWebContext* context, AssetServer& server);

// Whether `uri` is on the app's own origin.
bool is_own_origin(std::string_view uri);

}  // namespace voxantra
