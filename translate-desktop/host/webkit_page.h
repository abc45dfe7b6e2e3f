#pragma once
// The web view and its wiring to the back end: the view's settings, the bridge script and its message channel, the
// batches of answers and events sent to the page, where navigation may go, and the reload after the page's process
// ended.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "host/page_bridge.h"
#include "host/page_queue.h"
#include "host/webkit_live.h"
#include "shell/app.h"

namespace voxantra {

// A new web view in `context`: page messages go to `bridge`, clicked outside links open through `app.host`, and
// `live` follows the page's close-request handlers. `bridge`, `app` and `live` must outlive the view.
WebKitWebView* new_page_view(WebKitWebContext* context, bool automation, const std::vector<std::string>& extra_scripts,
                             PageBridge& bridge, App& app, Live& live);

// Sends everything queued for the page as one batch, as data: the page function receives a string argument.
// Main thread.
void deliver_to_page(Live& live, PageQueue& queue);

}  // namespace voxantra
