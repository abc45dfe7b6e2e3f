#include "speech/tts_commands.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/chosen_paths.h"
#include "base/log.h"
#include "commands/answers.h"
#include "provider/soniox/wav_file.h"
#include "shell/state.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kCommands;
constexpr std::size_t kLoggedTextChars = 80;
constexpr std::string_view kNoAudio = "No TTS audio available. Generate TTS first.";

std::string write_failed(std::string_view cause) { return "Failed to write: " + std::string(cause); }

// At most `n` characters (Unicode scalar values) of `text`.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) (void)text::next_char(text, pos);
  return text.substr(0, pos);
}

// Only a path the user picked in a save dialog, and only a regular file when something is there already.
Status<std::string> check_destination(const std::string& dest) {
  if (!chosen_paths::contains(dest)) return make_err(std::string("path not permitted"));
  struct stat st {};
  if (::lstat(dest.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return make_err(os_error_text(ELOOP));
    if (S_ISDIR(st.st_mode)) return make_err(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return make_err(std::string("not a regular file"));
  }
  return ok_unit();
}

}  // namespace

boost::asio::awaitable<Reply> tts_play(CommandCall& call, std::shared_ptr<const SpeechOptions> options) {
  TtsRequest request{call.text("language"), call.text("voice"), call.text("text")};
  VOX_LOG_INFO(kLog, "[TTS] text='{}' lang={} voice={}", first_chars(request.text, kLoggedTextChars), request.language,
               request.voice);
  TranslateState& state = call.state();
  SpeechSettings settings = options->settings();
  TtsLimits limits = options->tts;
  auto audio = co_await tts_synthesize(std::move(settings), std::move(request), limits);
  if (!audio) {
    VOX_LOG_ERROR(kLog, "[TTS] ERROR: {}", audio.error());
    co_return answer::error("TTS failed: " + audio.error());
  }
  VOX_LOG_INFO(kLog, "[TTS] Got {} bytes of PCM audio", audio->size());
  // Preparing a long utterance takes a while: the player is taken out under its lock and played without it, so the
  // setters on the main thread never wait for it.
  std::optional<AudioPlayerPtr> player = state.audio_player.get();
  if (player && *player) {
    (void)(*player)->play_pcm(*audio, 24000, 1);
    // The clip is whole: what the voice tone holds plays now, and a clip too short to start the output starts it.
    (*player)->finish_turn();
  }
  state.last_tts_audio.set(std::move(audio).value());
  co_return answer::text("ok");
}

Reply save_tts_as(CommandCall& call) {
  const std::string& dest = call.text("dest");
  TranslateState& state = call.state();
  // A copy: the stored audio stays until the file is in place, so a failed write loses nothing.
  std::optional<std::vector<std::uint8_t>> audio = state.last_tts_audio.get();
  if (!audio) return answer::error(std::string(kNoAudio));
  if (auto allowed = check_destination(dest); !allowed) return answer::error(write_failed(allowed.error()));
  const std::vector<std::uint8_t> wav = build_tts_wav(*audio);
  auto written = replace_user_file(dest, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
  if (!written) return answer::error(write_failed(written.error()));
  // Each synthesis is saved once; a newer one that arrived meanwhile stays.
  {
    auto guard = state.last_tts_audio.lock();
    if (*guard == audio) guard->reset();
  }
  return answer::text(dest);
}

}  // namespace voxantra
