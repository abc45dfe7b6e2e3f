#include "host/gtk_support.h"

namespace voxantra {

void on_main_thread(std::function<void()> fn) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        unbox<Task>(p)();
        return G_SOURCE_REMOVE;
      },
      box<Task>(std::move(fn)), &free_box<Task>);
}

}  // namespace voxantra
