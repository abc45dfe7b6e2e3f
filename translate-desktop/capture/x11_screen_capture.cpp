// The primary monitor from X11: the monitor rectangle from XRandR, the pixels by MIT-SHM (a plain GetImage when the
// server refuses shared memory), converted by the visual's masks. A Display of our own per capture: this runs on
// worker threads, never on GTK's connection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "capture/exclude_own_window.h"
#include "capture/own_windows.h"
#include "capture/screen_capture.h"
#include "capture/x11_util.h"
#include "images/image_log.h"

namespace voxantra {
namespace {

using namespace x11;

struct MonitorRect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

struct MonitorsDeleter {
  void operator()(XRRMonitorInfo* m) const {
    if (m) XRRFreeMonitors(m);
  }
};

MonitorRect primary_monitor(Display* d, Window root) {
  XWindowAttributes root_attrs{};
  XGetWindowAttributes(d, root, &root_attrs);
  const MonitorRect whole{0, 0, static_cast<unsigned>(root_attrs.width), static_cast<unsigned>(root_attrs.height)};
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(d, &event_base, &error_base)) return whole;
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> monitors(XRRGetMonitors(d, root, True, &count));
  if (!monitors || count <= 0) return whole;
  const XRRMonitorInfo* chosen = nullptr;
  for (int i = 0; i < count && !chosen; ++i) {
    if (monitors.get()[i].primary) chosen = &monitors.get()[i];
  }
  for (int i = 0; i < count && !chosen; ++i) {
    if (monitors.get()[i].x == 0 && monitors.get()[i].y == 0) chosen = &monitors.get()[i];
  }
  if (!chosen) chosen = &monitors.get()[0];
  return {chosen->x, chosen->y, static_cast<unsigned>(chosen->width), static_cast<unsigned>(chosen->height)};
}

struct XImageDeleter {
  void operator()(XImage* i) const {
    if (i) XDestroyImage(i);
  }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// One sample of a masked channel scaled to 8 bits (a 5- or 6-bit channel spreads over the whole range).
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long v = (pixel & mask) >> shift;
  const unsigned long max = (1ul << bits) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

Image to_rgba(XImage* xi, const Visual* visual) {
  Image out = Image::blank(static_cast<std::uint32_t>(xi->width), static_cast<std::uint32_t>(xi->height), 4);
  const unsigned long rm = visual->red_mask, gm = visual->green_mask, bm = visual->blue_mask;
  const bool fast = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && rm == 0xff0000 && gm == 0xff00 &&
                    bm == 0xff;
  for (int y = 0; y < xi->height; ++y) {
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.stride();
    if (fast) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(xi->data + static_cast<std::ptrdiff_t>(y) *
                                                                             xi->bytes_per_line);
      for (int x = 0; x < xi->width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
    } else {
      for (int x = 0; x < xi->width; ++x, dst += 4) {
        const unsigned long p = XGetPixel(xi, x, y);
        dst[0] = channel(p, rm);
        dst[1] = channel(p, gm);
        dst[2] = channel(p, bm);
        dst[3] = 255;
      }
    }
  }
  return out;
}

// Shared memory first; when the server cannot use it (a remote display, a refused segment) a plain request.
XImagePtr grab(Display* d, Window root, const MonitorRect& m) {
  const int screen = DefaultScreen(d);
  if (XShmQueryExtension(d)) {
    XShmSegmentInfo shm{};
    XImagePtr image(XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                                    ZPixmap, nullptr, &shm, m.width, m.height));
    if (image) {
      shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
                         IPC_CREAT | 0600);
      if (shm.shmid >= 0) {
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shmctl(shm.shmid, IPC_RMID, nullptr);  // freed when the last user detaches
        shm.readOnly = False;
        bool ok = false;
        if (shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm)) {
          ok = XShmGetImage(d, root, image.get(), m.x, m.y, AllPlanes);
          XShmDetach(d, &shm);
          XSync(d, False);
        }
        if (ok) {
          // Copy out of the segment so the XImage can own ordinary memory.
          const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * image->height;
          char* copy = static_cast<char*>(std::malloc(size));
          if (copy) std::memcpy(copy, shm.shmaddr, size);
          shmdt(shm.shmaddr);
          image->data = copy;
          if (copy) return image;
        } else {
          if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
          image->data = nullptr;
        }
      } else {
        image->data = nullptr;
      }
    }
  }
  return XImagePtr(XGetImage(d, root, m.x, m.y, m.width, m.height, AllPlanes, ZPixmap));
}

// A window's outer rectangle in root coordinates: its client area plus the frame the window manager draws.
std::optional<PixelRect> outer_rect(Display* d, const Atoms& atoms, Window root, Window w) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child)) return std::nullopt;
  PixelRect r{rx, ry, attrs.width, attrs.height};
  if (auto ext = read_longs(d, w, atoms.frame_extents, XA_CARDINAL); ext && ext->size() == 4) {
    // A frame wider than any screen is a bogus property, not a frame.
    auto extent = [&](int i) { return static_cast<std::int64_t>(std::min<unsigned long>((*ext)[i], 65535)); };
    const std::int64_t left = extent(0), right = extent(1), top = extent(2), bottom = extent(3);
    r.x -= left;
    r.y -= top;
    r.width += left + right;
    r.height += top + bottom;
  }
  return r;
}

std::optional<unsigned long> client_leader(Display* d, const Atoms& atoms, Window w) {
  auto v = read_longs(d, w, atoms.client_leader, XA_WINDOW);
  if (!v || v->empty() || v->front() == 0) return std::nullopt;
  return v->front();
}

// Our windows: the ones the host published, and every top-level window led by the same client leader (the
// toolkit gives all windows of one process one leader, so open dialogs count too). Panels: the dock windows.
std::vector<PixelRect> rects_to_blank(Display* d, Window root) {
  const Atoms atoms = intern_atoms(d);
  std::vector<PixelRect> out;
  std::vector<Window> ours;
  std::vector<unsigned long> leaders;
  for (std::uint64_t id : own_windows()) {
    const auto w = static_cast<Window>(id);
    ours.push_back(w);
    if (auto leader = client_leader(d, atoms, w)) leaders.push_back(*leader);
  }
  for (Window top : top_level_windows(d, atoms, root)) {
    const Window w = client_window(d, atoms, top);
    if (has_window_type(d, atoms, w, atoms.type_dock)) {
      if (auto r = outer_rect(d, atoms, root, w)) out.push_back(*r);
      continue;
    }
    auto leader = client_leader(d, atoms, w);
    if (leader && std::find(leaders.begin(), leaders.end(), *leader) != leaders.end() &&
        std::find(ours.begin(), ours.end(), w) == ours.end()) {
      ours.push_back(w);
    }
  }
  for (Window w : ours) {
    if (auto r = outer_rect(d, atoms, root, w)) out.push_back(*r);
  }
  return out;
}

}  // namespace

void paint_black(Image& rgba, const PixelRect& rect) {
  if (rect.width <= 0 || rect.height <= 0 || rgba.empty() || rgba.channels != 4) return;
  const std::int64_t W = rgba.width, H = rgba.height;
  const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0), y0 = std::max<std::int64_t>(rect.y, 0);
  // An end beyond the range of the arithmetic lies beyond the picture too.
  std::int64_t x1 = 0, y1 = 0;
  if (__builtin_add_overflow(rect.x, rect.width, &x1)) x1 = W;
  if (__builtin_add_overflow(rect.y, rect.height, &y1)) y1 = H;
  x1 = std::min(x1, W);
  y1 = std::min(y1, H);
  if (x0 >= x1 || y0 >= y1) return;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* px = rgba.pixels.data() + static_cast<std::size_t>(y) * rgba.stride() + x0 * 4;
    for (std::int64_t x = x0; x < x1; ++x, px += 4) {
      px[0] = px[1] = px[2] = 0;
      px[3] = 255;
    }
  }
}

std::optional<Image> capture_primary_screen(const std::string& display_name) {
  static std::once_flag wayland_told;
  if (std::getenv("WAYLAND_DISPLAY")) {
    std::call_once(wayland_told, [] {
      VOX_LOG_INFO(kScreenTarget, "[SCREEN] Under Wayland the screen is read through X11: windows of native Wayland "
                                  "programs are not in the picture");
    });
  }
  return capture_primary_screen(display_name, exclude_own_window.load());
}

std::optional<Image> capture_primary_screen(const std::string& display_name, bool exclude_own) {
  std::lock_guard lock(enumeration_mutex());
  DisplayPtr display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display) return std::nullopt;
  Display* d = display.get();
  QuietErrors quiet(d);
  const Window root = DefaultRootWindow(d);
  const MonitorRect monitor = primary_monitor(d, root);
  if (monitor.width == 0 || monitor.height == 0) return std::nullopt;
  XImagePtr xi = grab(d, root, monitor);
  if (!xi) return std::nullopt;
  Image image = to_rgba(xi.get(), DefaultVisual(d, DefaultScreen(d)));
  if (exclude_own) {
    for (PixelRect r : rects_to_blank(d, root)) {
      r.x -= monitor.x;
      r.y -= monitor.y;
      paint_black(image, r);
    }
  }
  XSync(d, False);
  return image;
}

}  // namespace voxantra
