/*
 * Checks both decisions from each side, with names and addresses that must pass and near misses
 * that must not.
 */
#include "host/capability.h"

#include <gtest/gtest.h>

namespace voxantra {
namespace {

TEST(Capability, GrantsExactlyTheListedHostOperations) {
  for (auto op :
       {"window.close", "window.minimize", "window.set_fullscreen", "window.is_fullscreen", "window.is_maximized",
        "window.toggle_maximize", "dialog.message", "dialog.open", "dialog.save", "shell.open"}) {
    EXPECT_TRUE(host_operation_granted(op)) << op;
  }
  // The lookup is exact: "window.maximize" fails although the toggle is granted, and
  // "Window.close" fails on its capital letter.
  for (auto op : {"window.start_dragging", "window.show", "window.destroy", "window.maximize", "fs.read_file",
                  "shell.execute", "", "Window.close"}) {
    EXPECT_FALSE(host_operation_granted(op)) << op;
  }
}

TEST(Capability, OnlyWebMailAndTelephoneAddressesLeaveTheApp) {
  for (auto url : {"https://example.com/x", "http://example.com", "HTTPS://example.com", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(external_url_allowed(url)) << url;
  }
  // "/relative" has no colon, "http:" and "https:/x" lack the two slashes, "mailto:" has nothing
  // after its colon; the others fail on their scheme.
  for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "voxantra://localhost/", "http:", "https:/x",
                   "mailto:", "ftp://example.com", "/relative", "smb://host/share"}) {
    EXPECT_FALSE(external_url_allowed(url)) << url;
  }
}

}  // namespace
}  // namespace voxantra
