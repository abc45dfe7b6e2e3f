#pragma once
// The page side of the bridge, injected as a user script at document start in the main frame (so the page's
// content-security policy does not govern it).
#include <string_view>

namespace voxantra {

// The script-message channel the page posts to.
inline constexpr std::string_view kBridgeChannel = "voxantra";
// The channel on which the page keeps one request standing for its next batch of answers and events; the host answers
// it with one JSON array text.
inline constexpr std::string_view kBridgePull = "voxantraPull";
// The page function that takes such a batch (the pull's answers go to it; tests hand it events too).
inline constexpr std::string_view kBridgeDeliver = "__voxantraDeliver";

// Gives the page `window.__voxantra` = {invoke, listen, unlisten, host, window, dialog, shell}, turns clicks on
// target="_blank" links to http, https, mailto and tel addresses into shell.open, presses on an element marked
// data-drag-region (outside its controls and anything marked data-no-drag) into a move of the window, and a double
// click there into maximising or restoring it.
std::string_view bridge_script();

}  // namespace voxantra
