#pragma once
// The host under a test driver: WebKitWebDriver's session on the web context, the page's close ending the window,
// and the in-process probe the window tests drive.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "host/page_probe.h"
#include "host/placement.h"
#include "host/webkit_live.h"

namespace voxantra {

// Lets WebKitWebDriver drive `context`: its session is told the application's name and drives the view in `live`,
// which must outlive the context.
void allow_automation(WebKitWebContext* context, Live& live);

// The driver ends its session by closing the page: that closes the window, which ends the application.
void close_window_with_page(WebKitWebView* view, Live& live);

// The probe into the running host; `shown_at` is where the window was first mapped (main thread only).
std::unique_ptr<PageProbe> make_page_probe(std::shared_ptr<Live> live,
                                           std::shared_ptr<std::optional<PhysicalPosition>> shown_at);

}  // namespace voxantra
