#pragma once
// Mixes the sound of several sink inputs of one application tree into one stream. Each input delivers at its own
// pace; a mix goes out as far as every open input has delivered, or, when one input lags (paused, just started)
// more than `max_lag` samples behind the furthest, as far as keeps the lag at `max_lag` with silence for the
// laggard. Samples add with saturation.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace voxantra {

class SinkInputMixer {
 public:
  explicit SinkInputMixer(std::size_t max_lag) : max_lag_(max_lag) {}

  void add_input(std::uint32_t id);
  // What the input has delivered is still mixed; it holds back nothing afterwards.
  void remove_input(std::uint32_t id);
  bool has_input(std::uint32_t id) const;
  void push(std::uint32_t id, std::span<const std::int16_t> samples);

  // The samples ready to go out now (empty when none).
  std::vector<std::int16_t> mix();

 private:
  struct Input {
    std::deque<std::int16_t> pending;
    bool open = true;
  };
  std::size_t max_lag_;
  std::map<std::uint32_t, Input> inputs_;
};

}  // namespace voxantra
