#include "speech/stt_commands.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <utility>

#include "base/log.h"
#include "base/thread.h"
#include "commands/answers.h"
#include "commands/blocking_pool.h"
#include "shell/app.h"
#include "shell/events.h"
#include "shell/page_events.h"
#include "shell/state.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
constexpr auto kLog = logging::target::kCommands;
constexpr std::size_t kChannelChunks = 64;

// Moves the microphone's chunks into the channel until the stop flag, the end of the input, or the client's end.
// Empty chunks (the microphone yields one when its device has been quiet for a while, which also lets this loop see
// its stop flag) are dropped here: the provider reads an empty frame as the end of the audio.
asio::awaitable<void> stt_forward_task(AudioSource& microphone, StopFlag stop, SttAudioChannel& channel) {
  for (;;) {
    if (stop->load()) co_return;
    auto chunk = co_await microphone.next_chunk();
    if (!chunk) co_return;
    if (chunk->empty()) continue;
    if (!channel.send(std::move(*chunk))) co_return;
  }
}

// The body of the session's thread: its own run time for the forward task; the microphone is released and the
// channel closed when it ends.
void stt_thread_main(std::shared_ptr<AudioSource> microphone, StopFlag stop,
                     const std::shared_ptr<SttAudioChannel>& channel) {
  {
    asio::io_context io;
    asio::co_spawn(io, stt_forward_task(*microphone, std::move(stop), *channel), asio::detached);
    io.run();
  }
  microphone.reset();
  channel->close_sending();
}

// The client's run and the report of its end.
asio::awaitable<void> stt_task(std::shared_ptr<EventEmitter> events, std::shared_ptr<const SpeechOptions> options,
                               std::string language, std::shared_ptr<SttAudioChannel> channel, StopFlag stop) {
  TranscriptCallback on_transcript = [events](const std::string& transcript) {
    VOX_LOG_INFO(kLog, "[STT] Transcript: {}", transcript);
    (void)events->emit(page_events::kSttTranscript.name, json::Value(transcript));
  };
  SpeechSettings settings = options->settings();
  SttLimits limits = options->stt;
  auto ended = co_await run_stt_stream(std::move(settings), std::move(language), std::move(channel), std::move(stop),
                                       std::move(on_transcript), limits);
  if (!ended) {
    VOX_LOG_ERROR(kLog, "[STT] Error: {}", ended.error());
    (void)events->emit(page_events::kEngineError.name, json::Value("STT error: " + ended.error()));
  }
  (void)events->emit(page_events::kSttStopped.name, json::Value(nullptr));
}

}  // namespace

boost::asio::awaitable<Reply> start_stt(CommandCall& call, std::shared_ptr<const SpeechOptions> options) {
  const std::string language = call.text("language");
  const std::optional<std::string>& device_name = call.opt_text("deviceName");
  VOX_LOG_INFO(kLog, "[STT] Starting, lang={}", language);
  TranslateState& state = call.state();

  // One step: the new session's flag goes in and the previous one is raised, so no start or stop can slip between
  // them and leave a session nobody can stop.
  StopFlag stop = make_stop_flag();
  {
    auto slot = state.stt_stop_flag.lock();
    if (*slot && **slot) (**slot)->store(true);
    *slot = stop;
  }

  std::optional<std::string> device;
  if (device_name && !device_name->empty() && *device_name != "default") device = *device_name;
  // A named local handed over by move: GCC 12 destroys a capturing temporary twice inside a co_await expression.
  auto open = [options, device, level = state.input_level] { return options->open_mic(device, level); };
  BlockingOutcome<Result<AudioSourcePtr, CoreError>> opened = co_await run_blocking(std::move(open));
  if (!opened || !*opened) co_return answer::error("Mic error: " + (opened ? opened->error() : "not opened"));
  auto microphone = std::move(**opened);
  if (!microphone) co_return answer::error("Mic error: " + microphone.error().display());

  auto channel = std::make_shared<SttAudioChannel>(kChannelChunks);
  std::shared_ptr<AudioSource> source = std::move(microphone).value();
  auto thread = spawn_named("stt-audio", [source, stop, channel] { stt_thread_main(source, stop, channel); });
  if (!thread) {
    channel->close_sending();
    co_return answer::error("Mic error: " + thread.error());
  }
  thread->detach();

  // The shared run time has several threads: the session's reader, sender and receive loop share one connection
  // and state, so they run on one strand.
  asio::co_spawn(asio::make_strand(call.app().services->runtime().executor()),
                 stt_task(call.app().events, std::move(options), language, channel, stop), asio::detached);
  co_return answer::text("started");
}

Reply stop_stt(CommandCall& call) {
  VOX_LOG_INFO(kLog, "[STT] Stopping");
  // Taken out and raised in one step, for the same reason as in start_stt.
  auto slot = call.state().stt_stop_flag.lock();
  if (*slot && **slot) (**slot)->store(true);
  slot->reset();
  return answer::nothing();
}

}  // namespace voxantra
