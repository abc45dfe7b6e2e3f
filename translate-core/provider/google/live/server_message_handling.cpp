/*
 * Turns one wire frame into engine events, changes to the loop state and a verdict on how the loop
 * goes on. Frames that end the connection are settled first; the others are decoded to text,
 * parsed, and read in a fixed order: setup, go-away, resumption handle, error, content. Within the
 * content, transcripts and model parts come before interruption and turn end, because the turn end
 * judges the text that this and earlier messages gathered in turn_raw_text. The caller passes the
 * time in, so everything one message changes carries the same instant.
 */
#include "provider/google/live/server_message_handling.h"

#include "base/log.h"
#include "provider/google/protocol/server_message.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kGoogleClient;

long long since_start(const LiveLoopState& s, Clock::time_point now) { return whole_ms(now - s.timing.started_at); }

// Transcript, speech and text all pass through here before their event is emitted, so whichever
// arrives first marks the model as talking and tells the gate.
void model_output_step(LiveLoopState& s, Clock::time_point now) {
  s.timing.model_active = true;
  s.gate.on_model_output();
  s.timing.last_model_output_at = now;
}

// last_model_output_at moves to the end of the turn, so idle time counts from there and not from
// the last chunk.
void turn_end_step(LiveLoopState& s, Clock::time_point now) {
  s.timing.model_active = false;
  s.gate.on_turn_end(now);
  s.timing.last_model_output_at = now;
}

// Takes the content by mutable reference because the input text and the PCM are moved out into
// events; log or measure them before that point.
void handle_content(ServerContent& content, LiveLoopState& s, const ServerHandlingContext& ctx, Clock::time_point now) {
  if (content.input_transcription && !content.input_transcription->text.empty()) {
    auto& text = content.input_transcription->text;
    s.timing.last_user_input_at = now;
    s.last_evt = "input_transcript";
    VOX_LOG_DEBUG(kLog, "[EVT] t=+{}ms input_transcript text={}", since_start(s, now), text);
    ctx.emit(EngineEvent::input_text(std::move(text)));
  }

  if (content.output_transcription && !content.output_transcription->text.empty()) {
    const auto& text = content.output_transcription->text;
    model_output_step(s, now);
    s.last_evt = "output_transcript";
    s.turn_raw_text += text;
    VOX_LOG_DEBUG(kLog, "[EVT] t=+{}ms output_transcript text={}", since_start(s, now), text);
    handle_output_transcript(text, s.output_transcript, ctx.emit);
  }

  if (content.model_turn) {
    for (auto& part : content.model_turn->parts) {
      // Sizes here are those of the base64 text, not of the decoded sound: "AAA=" adds 4 to
      // rx_bytes though it holds 2 bytes.
      if (part.inline_data && part.inline_data->data && part.inline_data->data->base64_size > 0) {
        auto& audio = *part.inline_data->data;
        model_output_step(s, now);
        s.last_evt = "audio_chunk";
        ++s.audio_rx;
        s.rx_bytes += audio.base64_size;
        VOX_LOG_DEBUG(kLog, "[AUDIO] t=+{}ms chunk#{} b64={} rx={} bytes={}", since_start(s, now), s.audio_rx,
                      audio.base64_size, s.audio_rx, s.rx_bytes);
        // Speech that was not base64 still counts as the model's output; there is only nothing to play.
        if (audio.pcm) ctx.emit(EngineEvent::audio_chunk(std::move(*audio.pcm)));
      }
      // A separate check, since one part can carry both speech and text. Text that is skipped here
      // neither marks the model as talking nor enters turn_raw_text.
      if (part.text && !text::is_blank(*part.text) && !ctx.is_translate_mode && !part.thought) {
        const auto& text = *part.text;
        model_output_step(s, now);
        s.last_evt = "model_text";
        s.turn_raw_text += text;
        VOX_LOG_DEBUG(kLog, "[EVT] t=+{}ms model_text {}", since_start(s, now), text);
        handle_model_text(text, s.model_text, ctx.emit);
      }
    }
  }

  // Has to run before the turn end below: with the turn text emptied here, a message that carries
  // both does not record a question the learner cut off.
  if (content.interrupted) {
    s.timing.asked = false;
    s.turn_raw_text.clear();
    turn_end_step(s, now);
    s.last_evt = "interrupted";
    VOX_LOG_DEBUG(kLog, "[EVT] t=+{}ms interrupted=true (barge-in) turn_active=false asked=false audio_rx={}",
                  since_start(s, now), s.audio_rx);
    flush_active_segment(s.output_transcript, s.model_text, ctx.is_translate_mode, ctx.emit);
    ctx.emit(EngineEvent::audio_done());
  }

  // A message with both flags ends the turn once, under the name turn_complete.
  if (content.turn_complete || content.generation_complete) {
    const char* name = content.turn_complete ? "turn_complete" : "generation_complete";
    turn_end_step(s, now);
    s.last_evt = name;
    s.timing.asked = ends_with_question(s.turn_raw_text);
    // With a question_wait of 7 s, a question ending at 2 s sets 9 s. A statement leaves an
    // earlier value in place, so this field alone does not tell whether the last turn asked.
    if (s.timing.asked) s.timing.question_wait_until = now + ctx.limits.question_wait;
    s.turn_raw_text.clear();
    VOX_LOG_DEBUG(kLog,
                  "[EVT] t=+{}ms {} turn_active=false asked={} out_idle_ms={} usr_idle_ms={} audio_rx={} bytes={}",
                  since_start(s, now), name, s.timing.asked, whole_ms(now - s.timing.last_model_output_at),
                  whole_ms(now - s.timing.last_user_input_at), s.audio_rx, s.rx_bytes);
    flush_active_segment(s.output_transcript, s.model_text, ctx.is_translate_mode, ctx.emit);
    ctx.emit(EngineEvent::response_completed());
  }
}

}  // namespace

ServerItemOutcome handle_server_item(WireFrame item, LiveLoopState& s, const ServerHandlingContext& ctx,
                                     Clock::time_point now) {
  // Stamped before the kind is examined, so pings and unreadable messages renew it too.
  s.last_server_message_at = now;
  switch (item.kind) {
    // A broken or closed connection ends the loop as a success, which lets it return the
    // resumption handle.
    case WireFrame::Kind::End: return ServerItemOutcome::end_success();
    case WireFrame::Kind::Error:
      VOX_LOG_DEBUG(kLog, "[Voxantra] WS error: {}", item.payload);
      return ServerItemOutcome::end_success();
    case WireFrame::Kind::Close:
      VOX_LOG_DEBUG(kLog, "[Voxantra] Server closed: {}", close_debug_text(item.close));
      return ServerItemOutcome::end_success();
    default: break;
  }

  auto text = received_frame_text(std::move(item));
  if (!text) return ServerItemOutcome::end_of_pass();
  // Once stop is set, a frame is dropped before parsing and emits nothing.
  if (ctx.stop && ctx.stop->load()) return ServerItemOutcome::end_success();

  auto read = ServerMessage::from_json(*text);
  if (!read) {
    VOX_LOG_DEBUG(kLog, "[Voxantra] Raw: {}", logging::cut_utf8(*text, ctx.limits.raw_frame_log_bytes));
    return ServerItemOutcome::end_of_pass();
  }
  auto& msg = read.value();

  // Anything else in a message that confirms the setup is dropped with it.
  if (msg.setup_complete) return ServerItemOutcome::next_pass();

  if (msg.go_away) {
    const auto left = time_left_text(msg.go_away->time_left);
    VOX_LOG_DEBUG(kLog, "[Voxantra] GoAway received (time_left={}s) \xe2\x80\x94 preparing to resume on reconnect",
                  left);
    VOX_LOG_WARN(kLog, "Server GoAway (time_left={}s) \xe2\x80\x94 will resume session on reconnect", left);
  }

  if (msg.session_resumption_update) {
    auto& update = *msg.session_resumption_update;
    // An update that is not resumable, or has no handle, leaves the last good one in place.
    if (update.new_handle && !update.new_handle->empty() && update.resumable) {
      VOX_LOG_DEBUG(kLog, "[Voxantra] sessionResumptionUpdate newHandle len={}", update.new_handle->size());
      s.resumption_handle = std::move(update.new_handle);
    }
  }

  // Read after the resumption update, so a handle that came in the same message is discarded as
  // well.
  if (msg.error) {
    auto text_of_error = server_error_text(*msg.error);
    VOX_LOG_WARN(kLog, "Server error: {}", text_of_error);
    ctx.emit(EngineEvent::error(text_of_error));
    s.resumption_handle.reset();
    return ServerItemOutcome::end_error(server_failure(*msg.error, std::move(text_of_error)));
  }

  if (msg.server_content) handle_content(*msg.server_content, s, ctx, now);
  return ServerItemOutcome::end_of_pass();
}

}  // namespace voxantra
