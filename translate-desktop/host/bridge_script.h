#pragma once
// The page side of the bridge, injected as a user script at document start in the main frame (so the page's
// content-security policy does not govern it).
#include <string_view>

namespace voxantra {

// The script-message channel the page posts to.
inline constexpr std::string_view kBridgeChannel = "voxantra";
// The page function the host calls with each batch of answers and events (one JSON array text, passed as data).
inline constexpr std::string_view kBridgeDeliver = "__voxantraDeliver";

// Gives the page `window.__voxantra` = {invoke, listen, unlisten, host, window, dialog, shell}, turns clicks on
// target="_blank" links to http, https, mailto and tel addresses into shell.open, and presses on an element marked
// data-drag-region into a move of the window.
std::string_view bridge_script();

}  // namespace voxantra
