/*
 * Asks the desktop's screenshot portal over the session bus for an interactive picture and returns
 * the file's bytes. Each public call that talks to the bus runs inside portal::with_own_context.
 * Failing to connect or to place the request is an error, whereas a cancelled, late or empty
 * answer is a normal result whose detail says what happened.
 */
#include "images/snip_portal.h"

#include "capture/desktop_portal.h"

namespace voxantra {
namespace {

constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";

// Runs with `context` as this thread's default, so the Response signal is dispatched here and nowhere else.
Result<SnipOutput, std::string> ask_portal(GMainContext* context, const SnipLimits& limits) {
  // Set before connecting, so the time spent reaching the bus counts towards the limit.
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  auto bus = portal::connect_session_bus();
  if (!bus) return make_err(std::move(bus).error());
  auto args = [](const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The portal uses this token in the object path of its request, so the path can be known
    // before the call is made.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    return g_variant_new("(sa{sv})", "", &options);
  };
  auto response = portal::call_and_wait(context, bus->get(), kScreenshotInterface, "Screenshot", args, deadline);
  if (!response) return make_err("the screenshot portal refused the request: " + response.error());

  SnipOutput out;
  const gchar* uri = nullptr;
  // The outcome is tested before the code, which means something only when the portal has
  // answered.
  if (response->outcome != portal::Response::Outcome::Answered) {
    out.detail = "no region within the time limit; the portal's request was closed";
  } else if (response->code == 1) {
    out.detail = "cancelled in the portal";
  } else if (response->code != 0) {
    // The "&s" format borrows the string from the results, so uri is valid only while response
    // lives.
    out.detail = "the portal ended the request (response " + std::to_string(response->code) + ")";
  } else if (!g_variant_lookup(response->results.get(), "uri", "&s", &uri) || !uri || !*uri) {
    out.detail = "the portal answered without a file";
  } else {
    portal::PortalFile file = portal::read_portal_file(uri, limits.max_output);
    out.png = std::move(file.bytes);
    out.too_large = file.too_large;
    out.detail = std::move(file.problem);
  }
  return out;
}

}  // namespace

std::optional<std::string> session_bus_address() { return portal::session_bus_address(); }

bool screenshot_portal_on_bus() {
  return portal::with_own_context([](GMainContext*) {
    auto bus = portal::connect_session_bus();
    // A failed connection counts as no portal.
    return bus && portal::name_has_owner(bus->get(), portal::kBusName);
  });
}

Result<SnipOutput, std::string> run_portal_screenshot(const SnipLimits& limits) {
  return portal::with_own_context([&](GMainContext* context) { return ask_portal(context, limits); });
}

}  // namespace voxantra
