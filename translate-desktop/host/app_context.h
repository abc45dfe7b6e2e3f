#pragma once
// The application context: identity, the one window's table, the page's policy hosts and the embedded assets.
// Fixed at build time; nothing here is read from disk.
#include <string_view>

#include "host/asset_table.h"
#include "host/content_policy.h"

namespace voxantra {

struct WindowTable {
  std::string_view label = "main";
  std::string_view title = "Voxantra";
  std::string_view page = "index.html";
  int width = 486;  // inner size, logical pixels
  int height = 929;
  int min_width = 360;
  int min_height = 600;
  bool visible = false;  // shown by the setup hook once placed
  bool decorations = false;
  bool shadow = true;
  bool resizable = true;
  bool focus = true;
};

struct AppContext {
  std::string_view product_name = "Voxantra";
  std::string_view version = "1.0.0";
  std::string_view identifier = "com.zentorvale.app";
  WindowTable window;
  PolicyHosts hosts;
  const EmbeddedAssetTable* assets = nullptr;
  // The default window icon: the title-bar icon's picture.
  std::string_view icon_asset = "/icons/icon2.png";
};

AppContext build_app_context(const EmbeddedAssetTable& assets);

}  // namespace voxantra
