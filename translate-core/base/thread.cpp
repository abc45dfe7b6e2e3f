/*
 * Starts named threads and runs bodies on threads with a chosen stack size. spawn_named moves the
 * name and body into the new thread, which names itself first and then calls the body through
 * run_guarded, where a thrown exception becomes a log line carrying that name.
 */
#include "base/thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <system_error>

#include "base/log.h"

namespace voxantra {
namespace {

void run_guarded(const std::string& name, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    VOX_LOG_ERROR(logging::target::kApp, "thread {} ended by an exception: {}", name, e.what());
  } catch (...) {
    VOX_LOG_ERROR(logging::target::kApp, "thread {} ended by an unknown exception", name);
  }
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  // Linux refuses a name longer than 15 bytes, so a longer one is cut to keep at least its start.
  std::string cut = name.substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
}

Result<std::thread, std::string> spawn_named(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      set_current_thread_name(name);
      run_guarded(name, body);
    });
  } catch (const std::system_error& e) {
    return make_err(std::string(e.what()));
  }
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  // ctx lives in this stack frame and only points to body; the join below keeps both valid until
  // the new thread is done.
  struct Ctx {
    const std::function<void()>* body;
  } ctx{&body};
  pthread_t tid;
  int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        (*static_cast<Ctx*>(p)->body)();
        return nullptr;
      },
      &ctx);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(tid, nullptr);
  return true;
}

}  // namespace voxantra
