#include "history/history_service.h"

#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/paths.h"
#include "commands/answers.h"
#include "commands/command_call.h"
#include "history/transcript_files.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

using logging::target::kCommands;

std::string save_failed(std::string_view cause) { return "Failed to save: " + std::string(cause); }
std::string read_failed(std::string_view cause) { return "Failed to read: " + std::string(cause); }

Reply get_history(CommandCall& call) {
  std::vector<HistoryEntry> copy = call.state().history.get();
  json::Array list;
  list.reserve(copy.size());
  for (const auto& e : copy) list.push_back(to_json(e));
  return answer::value(std::move(list));
}

Reply clear_history(CommandCall& call) {
  TranslateState& s = call.state();
  std::vector<HistoryEntry> copy = s.history.get();
  s.cleared_history.set(std::move(copy));
  s.history.lock()->clear();
  s.history_id_counter.set(0);
  return answer::nothing();
}

Reply undo_clear_history(CommandCall& call) {
  TranslateState& s = call.state();
  // Held for the whole undo; the counter and then the list are taken inside it, one after the other.
  auto cleared = s.cleared_history.lock();
  if (!*cleared) return answer::error("Nothing to undo");
  std::vector<HistoryEntry> copy = std::move(**cleared);
  cleared->reset();
  std::uint32_t next = 1;
  if (!copy.empty()) {
    std::uint32_t largest = 0;
    for (const auto& e : copy) largest = std::max(largest, e.id);
    next = largest + 1u;  // wraps to 0 after 4294967295
  }
  s.history_id_counter.set(next);
  s.history.set(std::move(copy));
  return answer::nothing();
}

Reply save_translations(CommandCall& call) {
  // A path that is not UTF-8 reaches the page, and comes back, as its file URI.
  const std::string path = paths::path_of_page_text(call.text("path"));
  if (!transcript_files::permitted(path)) return answer::error(save_failed(transcript_files::kNotPermitted));
  // The history stays locked while the file is written, so the file holds one consistent list.
  auto history = call.state().history.lock();
  auto written = replace_user_file(path, transcript_text(*history));
  if (!written) return answer::error(save_failed(written.error()));
  VOX_LOG_INFO(kCommands, "[SAVE] Saved translations to {}", path);
  return answer::nothing();
}

Reply save_translations_raw(CommandCall& call) {
  // A path that is not UTF-8 reaches the page, and comes back, as its file URI.
  const std::string path = paths::path_of_page_text(call.text("path"));
  if (!transcript_files::permitted(path)) return answer::error(save_failed(transcript_files::kNotPermitted));
  auto written = replace_user_file(path, call.text("content"));
  if (!written) return answer::error(save_failed(written.error()));
  VOX_LOG_INFO(kCommands, "[SAVE] Saved raw translations to {}", path);
  return answer::nothing();
}

Reply read_file_content(CommandCall& call) {
  const std::string path = paths::path_of_page_text(call.text("path"));
  if (!transcript_files::permitted(path)) return answer::error(read_failed(transcript_files::kNotPermitted));
  auto text = transcript_files::read_text(path);
  if (!text) return answer::error(read_failed(text.error()));
  return answer::text(std::move(text).value());
}

Reply get_save_path(CommandCall&) { return answer::opt_text(transcript_files::remembered_save_path()); }

Reply set_save_path(CommandCall& call) {
  const std::string& path = call.text("path");
  // The empty text forgets the path (Save As); anything else must be a path the user picked, or the one already
  // remembered, so a page script cannot plant a path for the next save.
  if (!text::is_blank(path) && !transcript_files::permitted(paths::path_of_page_text(text::trim(path)))) {
    return answer::error(save_failed(transcript_files::kNotPermitted));
  }
  auto file = transcript_files::save_path_file();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto written = write_file_atomically(file, path);
  if (!written) return answer::error(written.error());
  return answer::nothing();
}

}  // namespace

std::string transcript_text(const std::vector<HistoryEntry>& history) {
  std::string out;
  for (const auto& e : history) {
    if (text::is_blank(e.text)) continue;
    out += e.text;
    out += "\n\n";
  }
  return out;
}

json::Value to_json(const HistoryEntry& entry) {
  json::Value o = json::object();
  o.add("id", static_cast<std::uint64_t>(entry.id)).add("text", entry.text).add("timestamp", entry.timestamp);
  return o;
}

Reply HistoryService::call(CommandCall& call) {
  std::string_view name = call.name();
  if (name == "get_history") return get_history(call);
  if (name == "clear_history") return clear_history(call);
  if (name == "undo_clear_history") return undo_clear_history(call);
  if (name == "save_translations") return save_translations(call);
  if (name == "save_translations_raw") return save_translations_raw(call);
  if (name == "read_file_content") return read_file_content(call);
  if (name == "get_save_path") return get_save_path(call);
  if (name == "set_save_path") return set_save_path(call);
  return UnavailableService().call(call);
}

boost::asio::awaitable<Reply> HistoryService::run(CommandCall& call) { co_return this->call(call); }

}  // namespace voxantra
