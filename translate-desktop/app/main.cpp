#include <cstring>

#include "app/startup.h"
#include "host/web_host.h"

int main(int argc, char** argv) {
  // The one switch: --automation lets WebKitWebDriver drive the window (tests only).
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  voxantra::prefer_x11_backend();
  return voxantra::run(voxantra::default_hooks(automation));
}
