#pragma once
// The history and transcript-file commands: get_history, clear_history, undo_clear_history, save_translations,
// save_translations_raw, read_file_content, get_save_path and set_save_path.
#include <string>
#include <vector>

#include "commands/command_service.h"
#include "shell/state.h"

namespace voxantra {

// The transcript written by save_translations: each entry's text that is not blank, untrimmed, followed by two line
// feeds.
std::string transcript_text(const std::vector<HistoryEntry>& history);

json::Value to_json(const HistoryEntry& entry);

class HistoryService final : public CommandService {
 public:
  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;
};

}  // namespace voxantra
