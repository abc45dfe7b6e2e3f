#include "host/gtk_support.h"

// GLib hands the task to the main loop through its own locks, which ThreadSanitizer cannot see: the hand-off is
// declared to it, so a real race on either side of it is still reported.
#if defined(__SANITIZE_THREAD__)
#define VOX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOX_TSAN 1
#endif
#endif
#ifdef VOX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace voxantra {
namespace {

void handed_over(void* task) {
#ifdef VOX_TSAN
  __tsan_release(task);
#else
  (void)task;
#endif
}

void taken_over(void* task) {
#ifdef VOX_TSAN
  __tsan_acquire(task);
#else
  (void)task;
#endif
}

}  // namespace

void on_main_thread(std::function<void()> fn) {
  using Task = std::function<void()>;
  gpointer task = box<Task>(std::move(fn));
  handed_over(task);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        taken_over(p);
        unbox<Task>(p)();
        return G_SOURCE_REMOVE;
      },
      task, &free_box<Task>);
}

}  // namespace voxantra
