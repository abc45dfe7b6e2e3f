#pragma once
// What the page may ask of the host beyond the application's own commands, and which addresses leave the app.
#include <string>
#include <string_view>

namespace voxantra {

// The host operations granted to the page of the window "main"; every other one is refused.
inline constexpr std::string_view kGrantedHostOperations[] = {
    "window.close", "window.minimize", "window.set_fullscreen", "dialog.message",
    "dialog.open",  "dialog.save",     "shell.open",
};

bool host_operation_granted(std::string_view operation);
// The error a refused operation is answered with.
std::string permission_denied_text(std::string_view operation);

// http, https, mailto and tel addresses may be handed to the system; nothing else leaves the app.
bool external_url_allowed(std::string_view url);
std::string url_not_allowed_text(std::string_view url);

}  // namespace voxantra
