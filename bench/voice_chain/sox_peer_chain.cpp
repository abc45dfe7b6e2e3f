/*
 * Times a SoX effects chain over a buffer in memory. Two custom effects close the chain's ends:
 * the source hands out the signal block by block, and the sink swallows the result, so no file
 * access enters the timing. The chain is built effect by effect in processing order, and then one
 * flow call pulls the whole signal through it. sox_start must succeed before a chain is built, and
 * sox_finish comes last.
 */
#include "sox_peer_chain.h"

#include <sox.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain_defaults.h"
#include "thread_cpu_time.h"

namespace voxantra::bench {
namespace {

struct Source {
  // A view only: the caller's samples must outlive the run.
  std::span<const float> signal;
  std::size_t at = 0;
  std::size_t block = 0;
};
struct Sink {
  double checksum = 0.0;
};

// Hands the buffer to the chain one block per call.
int source_drain(sox_effect_t* effp, sox_sample_t* obuf, size_t* osamp) {
  auto* src = *static_cast<Source**>(effp->priv);
  // The smallest of SoX's buffer space, our block and what is left, so the last block may be short
  // and the one after it is empty, which ends the stream.
  const std::size_t n = std::min({*osamp, src->block, src->signal.size() - src->at});
  SOX_SAMPLE_LOCALS;
  for (std::size_t i = 0; i < n; ++i) {
    // Samples beyond full scale are clipped and counted in effp->clips.
    obuf[i] = SOX_FLOAT_32BIT_TO_SAMPLE(src->signal[src->at + i], effp->clips);
  }
  src->at += n;
  *osamp = n;
  return n == 0 ? SOX_EOF : SOX_SUCCESS;
}

// Leaving *isamp unchanged tells SoX that all the input was consumed.
int sink_flow(sox_effect_t* effp, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp, size_t* osamp) {
  auto* sink = *static_cast<Sink**>(effp->priv);
  if (*isamp > 0) sink->checksum += ibuf[0];
  *osamp = 0;
  return SOX_SUCCESS;
}

// NOLINTBEGIN(bugprone-sizeof-expression): each effect's private area holds one pointer to our state.
const sox_effect_handler_t kSourceHandler = {"vox_source", nullptr,      SOX_EFF_MCHAN, nullptr, nullptr,
                                             nullptr,      source_drain, nullptr,       nullptr, sizeof(Source*)};
const sox_effect_handler_t kSinkHandler = {"vox_sink", nullptr, SOX_EFF_MCHAN, nullptr, nullptr,
                                           sink_flow,  nullptr, nullptr,       nullptr, sizeof(Sink*)};
// NOLINTEND(bugprone-sizeof-expression)

bool add(sox_effects_chain_t* chain, sox_signalinfo_t* signal, const char* name, std::vector<std::string> args) {
  sox_effect_t* e = sox_create_effect(sox_find_effect(name));
  if (!e) return false;
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (auto& a : args) argv.push_back(a.data());
  if (sox_effect_options(e, static_cast<int>(argv.size()), argv.data()) != SOX_SUCCESS) {
    std::free(e);
    return false;
  }
  // The signal description serves as input and output, so each effect sees the format left by the
  // one before. The chain keeps its own copy of the effect, hence the free below.
  const int rc = sox_add_effect(chain, e, signal, signal);
  std::free(e);
  return rc == SOX_SUCCESS;
}

bool add_custom(sox_effects_chain_t* chain, sox_signalinfo_t* signal, const sox_effect_handler_t* handler,
                void* state) {
  sox_effect_t* e = sox_create_effect(handler);
  *static_cast<void**>(e->priv) = state;
  const int rc = sox_add_effect(chain, e, signal, signal);
  std::free(e);
  return rc == SOX_SUCCESS;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

bool sox_start() {
  if (sox_init() != SOX_SUCCESS) return false;
  sox_get_globals()->verbosity = 1;  // failures only
  return true;
}
void sox_finish() { sox_quit(); }

// Returns -1 when the chain cannot be built. band_gains_db needs at least kBandCount entries, as
// it is indexed unchecked.
double sox_chain_cpu_seconds(std::span<const float> signal, float sample_rate, std::size_t block,
                             std::span<const float> band_gains_db) {
  sox_signalinfo_t info{};
  info.rate = sample_rate;
  info.channels = 1;
  info.precision = 32;
  sox_encodinginfo_t encoding{};
  encoding.encoding = SOX_ENCODING_FLOAT;
  encoding.bits_per_sample = 32;
  const std::unique_ptr<sox_effects_chain_t, decltype(&sox_delete_effects_chain)> owned(
      sox_create_effects_chain(&encoding, &encoding), &sox_delete_effects_chain);
  sox_effects_chain_t* chain = owned.get();

  // The chain stores pointers to these two, so they must stay in place until the flow ends.
  Source source{signal, 0, block};
  Sink sink;
  bool ok = add_custom(chain, &info, &kSourceHandler, &source);
  ok = ok && add(chain, &info, "highpass", {"80"});
  for (std::size_t k = 0; k < chain::kBandCount && ok; ++k) {
    // At 24 kHz the limit is 10800 Hz, so a higher centre would be moved down to it.
    const double centre = std::min<double>(chain::kBandCentresHz[k], 0.45 * sample_rate);
    ok = add(chain, &info, "equalizer", {number(centre), "1.414q", number(band_gains_db[k])});
  }
  // Attack 10 ms, decay 80 ms. Levels up to -20 dB pass unchanged and 0 dB becomes -10 dB, so -10
  // dB comes out near -15 dB.
  ok = ok && add(chain, &info, "compand", {"0.01,0.08", "-20,-20,0,-10"});
  ok = ok && add(chain, &info, "gain", {"-1"});
  ok = ok && add_custom(chain, &info, &kSinkHandler, &sink);
  if (!ok) {
    std::fprintf(stderr, "could not build the SoX chain\n");
    return -1.0;
  }
  const double start = thread_cpu_seconds();
  // Returns once the source has reported its end and the effects have drained.
  sox_flow_effects(chain, nullptr, nullptr);
  const double spent = thread_cpu_seconds() - start;
  if (sink.checksum == 0.5) std::puts("");  // keeps the output alive for the optimizer
  return spent;
}

}  // namespace voxantra::bench
