/*
 * Each input has a queue of samples not yet mixed. push() appends to it and mix() takes the same
 * length off the front of every queue, so the fronts stay aligned in time. A removed input stays
 * in the map as closed until its queue has drained.
 */
#include "capture/sink_input_mixer.h"

#include <algorithm>
#include <limits>

namespace voxantra {

void SinkInputMixer::add_input(std::uint32_t id) {
  // Adding an id that was removed but not drained reopens it with its old samples kept.
  auto [it, added] = inputs_.try_emplace(id);
  it->second.open = true;
}

void SinkInputMixer::remove_input(std::uint32_t id) {
  auto it = inputs_.find(id);
  if (it == inputs_.end()) return;
  if (it->second.pending.empty()) {
    inputs_.erase(it);
  } else {
    it->second.open = false;
  }
}

bool SinkInputMixer::has_input(std::uint32_t id) const {
  auto it = inputs_.find(id);
  return it != inputs_.end() && it->second.open;
}

void SinkInputMixer::push(std::uint32_t id, std::span<const std::int16_t> samples) {
  auto it = inputs_.find(id);
  if (it == inputs_.end() || !it->second.open) return;
  it->second.pending.insert(it->second.pending.end(), samples.begin(), samples.end());
}

std::vector<std::int16_t> SinkInputMixer::mix() {
  std::size_t furthest = 0;
  // The maximum stands for "no open input seen"; closed inputs never lower it.
  std::size_t common = std::numeric_limits<std::size_t>::max();
  for (const auto& [id, input] : inputs_) {
    furthest = std::max(furthest, input.pending.size());
    if (input.open) common = std::min(common, input.pending.size());
  }
  if (common == std::numeric_limits<std::size_t>::max()) common = furthest;  // only closed inputs left
  // With a lag limit of 1600, queues of 2000 and 0 give common 0 and length 400.
  const std::size_t length = std::max(common, furthest > max_lag_ ? furthest - max_lag_ : 0);
  std::vector<std::int16_t> out;
  if (length == 0) return out;

  // Summed in 32 bits, so that 30000 + 30000 reaches the clamp as 60000 instead of wrapping.
  std::vector<std::int32_t> sum(length, 0);
  for (auto& [id, input] : inputs_) {
    // A shorter queue adds nothing past its end, which is silence.
    const std::size_t n = std::min(length, input.pending.size());
    for (std::size_t i = 0; i < n; ++i) sum[i] += input.pending[i];
    input.pending.erase(input.pending.begin(), input.pending.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::erase_if(inputs_, [](const auto& entry) { return !entry.second.open && entry.second.pending.empty(); });
  out.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], std::numeric_limits<std::int16_t>::min(),
                                                                std::numeric_limits<std::int16_t>::max()));
  }
  return out;
}

}  // namespace voxantra
