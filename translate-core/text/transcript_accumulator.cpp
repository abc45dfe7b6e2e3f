#include "text/transcript_accumulator.h"

#include "text/text_utils.h"
#include "text/transcript_cleanup.h"

namespace voxantra {
namespace {

// Clean, gather, report, and flush on a real sentence end; the tests look at this piece only.
void take_piece(std::string_view piece, TranscriptAccumulator& acc, const EventCallback& emit) {
  std::string cleaned = clean_fragment(piece);
  bool filler = is_filler_fragment(cleaned);
  bool sentence_end = ends_sentence(cleaned);
  acc.turn_text += cleaned;
  emit(EngineEvent::text_delta(std::move(cleaned)));
  if (!filler && sentence_end) flush_segment(acc, emit);
}

}  // namespace

void handle_model_text(std::string_view fragment, TranscriptAccumulator& acc, const EventCallback& emit) {
  if (text::is_blank(fragment)) return;
  take_piece(fragment, acc, emit);
}

void handle_output_transcript(std::string_view fragment, TranscriptAccumulator& acc, const EventCallback& emit) {
  if (text::is_blank(fragment)) return;
  std::string_view piece;
  if (fragment.starts_with(acc.previous_fragment)) {
    piece = fragment.substr(acc.previous_fragment.size());
    if (piece.empty()) return;
  } else {
    acc.turn_text.clear();
    acc.previous_fragment.clear();
    piece = fragment;
  }
  // `piece` views `fragment`, which stays alive; the stored copy is taken before it is used.
  acc.previous_fragment.assign(fragment);
  take_piece(piece, acc, emit);
}

void flush_segment(TranscriptAccumulator& acc, const EventCallback& emit) {
  std::string_view segment = text::trim(acc.turn_text);
  if (!segment.empty()) {
    emit(EngineEvent::sentence_segment(std::string(segment)));
    emit(EngineEvent::turn_started());
  }
  acc.turn_text.clear();
}

void flush_active_segment(TranscriptAccumulator& output_transcript, TranscriptAccumulator& model_text,
                          bool is_translate_mode, const EventCallback& emit) {
  flush_segment(is_translate_mode ? output_transcript : model_text, emit);
}

}  // namespace voxantra
