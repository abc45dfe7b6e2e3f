/*
 * Hands out named spdlog loggers from one process-wide registry and keeps them on a common level.
 * The loggers write to one distributing sink, so adding or removing a sink there also reaches
 * loggers already handed out. The registry mutex guards the logger map and the stored level; the
 * sink list has its own lock inside spdlog.
 */
#include "base/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace voxantra::logging {
namespace {

spdlog::level::level_enum level_from_env() {
  const char* v = std::getenv("VOXANTRA_LOG");
  if (!v || !*v) return spdlog::level::info;
  auto level = spdlog::level::from_str(v);
  // from_str answers "off" for anything it does not know; an unknown word keeps the default instead.
  if (level == spdlog::level::off && std::string_view(v) != "off") return spdlog::level::info;
  return level;
}

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::level::level_enum level = level_from_env();

  Registry() { sinks->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>()); }
};

Registry& registry() {
  // Never destroyed: threads may log while static destructors run at exit.
  static auto* r = new Registry();
  return *r;
}

}  // namespace

// The reference stays valid after the lock is released, since map entries are never erased and the
// registry is never destroyed.
spdlog::logger& logger(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    auto l = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
    l->set_level(r.level);
    // The Z is literal text, true only because the pattern is set to UTC time.
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
    it = r.loggers.emplace(std::string(target), std::move(l)).first;
  }
  return *it->second;
}

void set_level(spdlog::level::level_enum level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Kept for loggers created later, which take their level from here.
  r.level = level;
  for (auto& [_, l] : r.loggers) l->set_level(level);
}

void add_sink(const spdlog::sink_ptr& sink) { registry().sinks->add_sink(sink); }
void remove_sink(const spdlog::sink_ptr& sink) { registry().sinks->remove_sink(sink); }

void flush_all() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [_, l] : r.loggers) l->flush();
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Bytes of the form 10xxxxxx continue a character. Cutting C3 A9 at 1 lands on A9, so end steps
  // back to 0 and the result is empty.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string url_without_query(std::string_view url) {
  auto cut = url.find_first_of("?#");
  // With no match cut is npos, and substr then keeps the whole text.
  return std::string(url.substr(0, cut));
}

}  // namespace voxantra::logging
