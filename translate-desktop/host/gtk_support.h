#pragma once
// Owners for GLib handles, and the boxes that carry C++ values through GLib's C callbacks as user data.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <utility>

namespace voxantra {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// A value moved to the heap for a C callback: `box` hands GLib the pointer, `unbox` reads it in the callback,
// `take_box` owns it again where the callback runs exactly once, and `free_box` / `free_closure_box` are the destroy
// notifies of sources, byte buffers and signal handlers.
template <class T>
gpointer box(T value) {
  return new T(std::move(value));
}
template <class T>
T& unbox(gpointer p) {
  return *static_cast<T*>(p);
}
template <class T>
std::unique_ptr<T> take_box(gpointer p) {
  return std::unique_ptr<T>(static_cast<T*>(p));
}
template <class T>
void free_box(gpointer p) {
  delete static_cast<T*>(p);
}
template <class T>
void free_closure_box(gpointer p, GClosure*) {
  delete static_cast<T*>(p);
}

// Connects `handler` to `signal` of `instance` with `value` boxed as its user data; the box goes with the handler.
template <class T>
gulong connect_boxed(gpointer instance, const char* signal, GCallback handler, T value) {
  return g_signal_connect_data(instance, signal, handler, box(std::move(value)), &free_closure_box<T>,
                               GConnectFlags(0));
}

// Runs `fn` on the GTK main thread, later (never inside the caller's stack). Callable from any thread.
void on_main_thread(std::function<void()> fn);

}  // namespace voxantra
