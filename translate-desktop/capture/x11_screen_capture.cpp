// The primary monitor from X11: the monitor rectangle from XRandR, the pixels by MIT-SHM (a plain GetImage when the
// server refuses shared memory), converted by the visual's masks. A Display of our own, kept between captures: this
// runs on worker threads, never on GTK's connection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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
  const bool fast =
      xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && rm == 0xff0000 && gm == 0xff00 && bm == 0xff;
  for (int y = 0; y < xi->height; ++y) {
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.stride();
    if (fast) {
      const auto* src =
          reinterpret_cast<const std::uint8_t*>(xi->data + static_cast<std::ptrdiff_t>(y) * xi->bytes_per_line);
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

// One connection is kept for the captures of a display, with a shared-memory segment the server has attached
// once: attaching a screen-sized segment anew each time makes the server fault in every page of it again, which
// costs far more than the copy itself (the watcher captures every two seconds). Callers hold the enumeration lock.
struct CaptureLink {
  std::string name;
  Display* display = nullptr;
  XShmSegmentInfo shm{};
  std::size_t shm_size = 0;
  bool attached = false;
};

CaptureLink& capture_link() {
  static CaptureLink link;
  return link;
}

// Between captures nothing is due from the server; unasked events (a keyboard mapping change) are read and
// dropped. An end of stream means the server has gone away.
bool server_gone(Display* d) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte;
  if (::recv(ConnectionNumber(d), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return true;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
  }
  return false;
}

void drop_link(CaptureLink& link) {
  if (!link.display) return;
  if (server_gone(link.display)) {
    // Xlib ends the process when it writes to a dead connection: only its socket is closed, the small Display
    // record is left behind.
    ::close(ConnectionNumber(link.display));
  } else {
    if (link.attached) XShmDetach(link.display, &link.shm);
    XCloseDisplay(link.display);
  }
  if (link.shm.shmaddr) shmdt(link.shm.shmaddr);
  link = CaptureLink{};
}

// `display_name` empty: the DISPLAY of the environment as it is now (it may change between captures).
Display* open_link(const std::string& display_name) {
  const std::string name = XDisplayName(display_name.empty() ? nullptr : display_name.c_str());
  CaptureLink& link = capture_link();
  if (link.display && (link.name != name || server_gone(link.display))) drop_link(link);
  if (!link.display) {
    link.display = XOpenDisplay(name.c_str());
    link.name = name;
  }
  return link.display;
}

// A segment of at least `size` bytes attached on both sides, or false.
bool attach_segment(CaptureLink& link, std::size_t size) {
  if (link.attached && link.shm_size >= size) return true;
  if (link.attached) XShmDetach(link.display, &link.shm);
  if (link.shm.shmaddr) shmdt(link.shm.shmaddr);
  link.shm = XShmSegmentInfo{};
  link.shm_size = 0;
  link.attached = false;
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  auto* addr = static_cast<char*>(shmat(id, nullptr, 0));
  if (addr == reinterpret_cast<char*>(-1)) {  // NOLINT(performance-no-int-to-ptr): shmat's failure value
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  link.shm.shmid = id;
  link.shm.shmaddr = addr;
  link.shm.readOnly = False;
  link.shm_size = size;
  link.attached = XShmAttach(link.display, &link.shm);
  XSync(link.display, False);
  shmctl(id, IPC_RMID, nullptr);  // freed once neither side has it attached
  return link.attached;
}

// Shared memory first; when the server cannot use it (a remote display, a refused segment) a plain request.
std::optional<Image> grab(CaptureLink& link, Window root, const MonitorRect& m) {
  Display* d = link.display;
  const int screen = DefaultScreen(d);
  const Visual* visual = DefaultVisual(d, screen);
  if (XShmQueryExtension(d)) {
    XShmSegmentInfo shape{};
    XImagePtr image(XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                                    ZPixmap, nullptr, &shape, m.width, m.height));
    if (image) {
      const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * image->height;
      std::optional<Image> out;
      if (attach_segment(link, size)) {
        image->data = link.shm.shmaddr;
        image->obdata = reinterpret_cast<char*>(&link.shm);
        if (XShmGetImage(d, root, image.get(), m.x, m.y, AllPlanes)) out = to_rgba(image.get(), visual);
      }
      image->data = nullptr;  // the segment is the link's, not the XImage's
      if (out) return out;
      if (link.attached) {  // the server could not use it: plain requests from now on for this connection
        XShmDetach(d, &link.shm);
        link.attached = false;
      }
    }
  }
  XImagePtr plain(XGetImage(d, root, m.x, m.y, m.width, m.height, AllPlanes, ZPixmap));
  if (!plain) return std::nullopt;
  return to_rgba(plain.get(), visual);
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
  return capture_primary_screen(display_name, exclude_own_window.load());
}

std::optional<Image> capture_primary_screen(const std::string& display_name, bool exclude_own) {
  std::lock_guard lock(enumeration_mutex());
  Display* d = open_link(display_name);
  if (!d) return std::nullopt;
  QuietErrors quiet(d);
  const Window root = DefaultRootWindow(d);
  const MonitorRect monitor = primary_monitor(d, root);
  if (monitor.width == 0 || monitor.height == 0) return std::nullopt;
  std::optional<Image> grabbed = grab(capture_link(), root, monitor);
  if (!grabbed) return std::nullopt;
  Image image = std::move(*grabbed);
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

Image fit_to_primary_screen(Image desktop, bool exclude_own, const std::string& display_name) {
  std::lock_guard lock(enumeration_mutex());
  Display* d = open_link(display_name);
  if (!d || desktop.channels != 4) return desktop;
  QuietErrors quiet(d);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes root_attrs{};
  if (!XGetWindowAttributes(d, root, &root_attrs) || static_cast<std::uint32_t>(root_attrs.width) != desktop.width ||
      static_cast<std::uint32_t>(root_attrs.height) != desktop.height) {
    return desktop;  // laid out differently (scaled outputs): X11's rectangles would land in the wrong places
  }
  MonitorRect m = primary_monitor(d, root);
  Image image = std::move(desktop);
  if (m.width > 0 && m.height > 0 && (m.width != image.width || m.height != image.height) && m.x >= 0 && m.y >= 0 &&
      m.x + m.width <= image.width && m.y + m.height <= image.height) {
    Image cut = Image::blank(m.width, m.height, 4);
    for (unsigned y = 0; y < m.height; ++y) {
      std::memcpy(cut.pixels.data() + static_cast<std::size_t>(y) * cut.stride(),
                  image.pixels.data() + static_cast<std::size_t>(m.y + y) * image.stride() + m.x * 4u, cut.stride());
    }
    image = std::move(cut);
  } else {
    m = MonitorRect{0, 0, image.width, image.height};
  }
  if (exclude_own) {
    for (PixelRect r : rects_to_blank(d, root)) {
      r.x -= m.x;
      r.y -= m.y;
      paint_black(image, r);
    }
  }
  XSync(d, False);
  return image;
}

}  // namespace voxantra
