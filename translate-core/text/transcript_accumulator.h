#pragma once
// Gathers the fragments of one kind of model text (the output transcription, or the text parts of the model turn)
// into sentence segments. Every fragment is reported at once as a TextDelta; a finished sentence, an interruption
// or the end of a turn reports the gathered text as a SentenceSegment followed by TurnStarted.
#include <string>
#include <string_view>

#include "events/engine_event.h"

namespace voxantra {

struct TranscriptAccumulator {
  std::string turn_text;          // cleaned fragments since the last flush
  std::string previous_fragment;  // last raw output-transcription fragment taken into account; survives flushes
};

// A text part of the model turn.
void handle_model_text(std::string_view fragment, TranscriptAccumulator& acc, const EventCallback& emit);

// A fragment of the output transcription: a fragment that extends the previous one contributes only its
// continuation; any other fragment silently starts the turn text over.
void handle_output_transcript(std::string_view fragment, TranscriptAccumulator& acc, const EventCallback& emit);

// Reports the trimmed turn text (when not blank) as SentenceSegment then TurnStarted, and clears it.
void flush_segment(TranscriptAccumulator& acc, const EventCallback& emit);

// Flushes the output-transcription accumulator in translate mode, the model-text accumulator otherwise.
void flush_active_segment(TranscriptAccumulator& output_transcript, TranscriptAccumulator& model_text,
                          bool is_translate_mode, const EventCallback& emit);

}  // namespace voxantra
