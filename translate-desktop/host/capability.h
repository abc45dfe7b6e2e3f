#pragma once
// What the page may ask of the host beyond the application's own commands, and which addresses leave the app.
#include <string>
#include <string_view>

namespace voxantra {

// The host operations granted to the page of the window "main": the window's read-only queries and its maximise
// toggle, and close, minimise, full screen, the three dialogs and opening an address. Every other one (showing,
// destroying, dragging the window, ...) is refused.
inline constexpr std::string_view kGrantedHostOperations[] = {
    "window.is_fullscreen", "window.is_maximized", "window.toggle_maximize",
    "window.close",         "window.minimize",     "window.set_fullscreen",
    "dialog.message",       "dialog.open",         "dialog.save",
    "shell.open",
};

bool host_operation_granted(std::string_view operation);
// The error a refused operation is answered with.
std::string permission_denied_text(std::string_view operation);

// http, https, mailto and tel addresses may be handed to the system; nothing else leaves the app.
bool external_url_allowed(std::string_view url);
std::string url_not_allowed_text(std::string_view url);

}  // namespace voxantra
