#pragma once
// The peer: a SoX effects chain (highpass, ten equalizer bands, compand, gain) run over an in-memory buffer in
// blocks of the same size as ours.
#include <cstddef>
#include <span>

namespace voxantra::bench {

// Sets SoX up once per process; false when it cannot start.
bool sox_start();
void sox_finish();

// Runs the peer chain over `signal` and returns the CPU seconds its processing took (the chain is built before the
// clock starts). `band_gains_db` are the ten equalizer gains; bands at or above half the rate move just below it.
double sox_chain_cpu_seconds(std::span<const float> signal, float sample_rate, std::size_t block,
                             std::span<const float> band_gains_db);

}  // namespace voxantra::bench
