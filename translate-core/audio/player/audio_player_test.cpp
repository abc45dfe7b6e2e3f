// The player's logic over an in-memory output device: configuration choice, the chunk path, the ring with its
// overflow, interrupt and stop, and the settings.
#include "audio/audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio/player/chunk_decode.h"
#include "audio/player/fake_output.h"
#include "voice_chain.h"

namespace voxantra {
namespace {

using testing::FakeOutputHost;

std::vector<std::uint8_t> tone_pcm(std::size_t n, double freq = 300, double amp = 0.3, std::size_t start = 0,
                                   std::uint32_t rate = 24000) {
  std::vector<std::uint8_t> out(n * 2);
  for (std::size_t k = 0; k < n; ++k) {
    auto s = static_cast<std::int16_t>(
        std::lround(amp * 32767 * std::sin(2 * std::numbers::pi * freq * double(start + k) / rate)));
    std::memcpy(out.data() + 2 * k, &s, 2);
  }
  return out;
}

struct Player {
  explicit Player(std::uint32_t default_rate = 24000) {
    host->default_config = OutputConfig{default_rate, 2, SampleFormat::F32};
    auto created = AudioPlayer::create(host);
    EXPECT_TRUE(created) << (created ? "" : created.error());
    player = std::move(created).value();
  }
  std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>();
  std::shared_ptr<AudioPlayer> player;
};

// ------------------------------------------------------------ creation

struct CreateCase {
  const char* what;
  std::function<void(FakeOutputHost&)> setup;
  std::optional<std::uint32_t> rate;  // none: creation fails
  std::string error;
  std::vector<std::uint32_t> opened;
  int listings;
};

TEST(AudioPlayerCreate, ChoosesAndProbesTheOutputConfiguration) {
  const std::vector<OutputConfigRange> i32_only = {{8000, 96000, 2, SampleFormat::I32}};
  const std::vector<OutputConfigRange> two_f32 = {{8000, 96000, 2, SampleFormat::F32},
                                                  {16000, 48000, 1, SampleFormat::I16}};
  const CreateCase cases[] = {
      {"default at 24 kHz: one candidate, no listing",
       [](FakeOutputHost& h) {
         h.default_config = OutputConfig{24000, 2, SampleFormat::I32};
       },
       24000,
       "",
       {24000},
       0},
      {"48 kHz default with F32 ranges: only 24 kHz candidates",
       [&](FakeOutputHost& h) { h.ranges = two_f32; },
       24000,
       "",
       {24000},
       1},
      {"all 24 kHz candidates rejected: the default is not tried",
       [&](FakeOutputHost& h) {
         h.ranges = two_f32;
         h.rejected_rates = {24000};
       },
       std::nullopt,
       "could not probe a usable output config",
       {24000, 24000},
       1},
      {"no filtered range: the default", [&](FakeOutputHost& h) { h.ranges = i32_only; }, 48000, "", {48000}, 1},
      {"listing fails: the default", [](FakeOutputHost& h) { h.ranges.reset(); }, 48000, "", {48000}, 1},
      {"no default config: the first range with 24 kHz, any format",
       [&](FakeOutputHost& h) {
         h.default_config.reset();
         h.ranges = i32_only;
       },
       24000,
       "",
       {24000},
       1},
      {"nothing at all",
       [](FakeOutputHost& h) {
         h.default_config.reset();
         h.ranges.reset();
       },
       std::nullopt,
       "no usable output config (tried 24 kHz and device default)",
       {},
       1},
      {"no device",
       [](FakeOutputHost& h) { h.has_device = false; },
       std::nullopt,
       "no default output audio device available. Check Sound settings -> Output device.",
       {},
       0},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeOutputHost>();
    c.setup(*host);
    auto player = AudioPlayer::create(host);
    if (c.rate) {
      ASSERT_TRUE(player) << c.what << ": " << player.error();
      EXPECT_EQ((*player)->sample_rate(), *c.rate) << c.what;
    } else {
      ASSERT_FALSE(player) << c.what;
      EXPECT_EQ(player.error(), c.error) << c.what;
    }
    EXPECT_EQ(host->log.opened_rates, c.opened) << c.what;
    EXPECT_EQ(host->log.range_listings, c.listings) << c.what;
    EXPECT_EQ(host->log.live_streams, 0) << c.what << ": probe streams are closed";
  }
}

// ------------------------------------------------------------ chunk path

TEST(AudioPlayerChunks, NothingHappensForEmptyOrInterruptedChunks) {
  Player p;
  const std::uint8_t one = 1;
  p.player->play_chunk({}, 24000, 1);
  p.player->play_chunk({&one, 1}, 24000, 1);
  EXPECT_EQ(p.player->output_level(), 0.0f);
  EXPECT_EQ(p.player->buffered_ms(), 0u);
  EXPECT_EQ(p.host->log.sinks_built, 0);
}

TEST(AudioPlayerChunks, TheStartAmountStartsTheSinkWithTheSettings) {
  Player p;
  p.player->set_volume(0.4f);
  p.player->set_speed(1.5f);
  constexpr std::size_t kStart = 2400;  // a tenth of a second at 24 kHz
  auto chunk = tone_pcm(kStart - 1);
  p.player->play_chunk(chunk, 24000, 1);
  EXPECT_EQ(p.host->sink(), nullptr);
  EXPECT_EQ(p.player->buffered_ms(), 99u);
  p.player->play_chunk(tone_pcm(1, 300, 0.3, kStart - 1), 24000, 1);
  auto* sink = p.host->sink();
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->playing);
  EXPECT_EQ(sink->volume, 0.4f);
  EXPECT_EQ(sink->speed, 1.5f);
  EXPECT_EQ(sink->source->sample_rate(), 24000u);
  EXPECT_NEAR(p.player->output_level(), chunk_level(decode_chunk(tone_pcm(1, 300, 0.3, kStart - 1), 24000, 1, 24000)),
              1e-6);
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  EXPECT_EQ(p.host->log.sinks_built, 1);  // one sink per ring
}

TEST(AudioPlayerChunks, WavImagesAndOtherRatesAreConverted) {
  Player p;
  std::vector<std::uint8_t> wav(44, 0);
  std::memcpy(wav.data(), "RIFF", 4);
  std::memcpy(wav.data() + 8, "WAVE", 4);
  std::memcpy(wav.data() + 12, "fmt ", 4);
  wav[22] = 2;
  std::memcpy(wav.data() + 36, "data", 4);
  auto body = tone_pcm(4800);  // 2400 stereo frames
  wav.insert(wav.end(), body.begin(), body.end());
  p.player->play_chunk(wav, 24000, 1);
  EXPECT_EQ(p.player->queue_depth().first, 2400u);
  p.player->play_chunk(tone_pcm(4800, 300, 0.3, 0, 48000), 48000, 1);
  EXPECT_EQ(p.player->queue_depth().first, 4800u);
}

// What the player must produce for a run of chunks that nobody plays yet: decode, smoothing, the chain, and a
// fade-in of every chunk that finds less than 50 ms in the ring.
struct Reference {
  VoiceChain chain{24000.0f};
  float s[3] = {0, 0, 0};
  std::vector<float> out;

  void add(const std::vector<std::uint8_t>& bytes) {
    auto y = decode_chunk(bytes, 24000, 1, 24000);
    for (float& v : y) {
      s[0] += 0.87f * (v - s[0]);
      s[1] += 0.87f * (s[0] - s[1]);
      s[2] += 0.87f * (s[1] - s[2]);
      v = s[2];
    }
    chain.process(y);
    if (out.size() < 1200) {
      for (std::size_t k = 0; k < 720; ++k) y[k] *= float(0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / 720.0));
    }
    out.insert(out.end(), y.begin(), y.end());
  }
};

// Thirty seconds handed over at once, outside any session (nobody asks for buffered_ms): the ring takes four
// seconds, the rest waits in overflow and is fed in while the ring drains. Every sample plays, in order.
TEST(AudioPlayerChunks, ThirtySecondsOfSpeechPlayOutWhole) {
  Player p;
  Reference ref;
  constexpr std::size_t kChunk = 960, kChunks = 750;
  for (std::size_t c = 0; c < kChunks; ++c) {
    auto bytes = tone_pcm(kChunk, 200 + double(c % 7) * 50, 0.3, c * kChunk);
    p.player->play_chunk(bytes, 24000, 1);
    ref.add(bytes);
  }
  const std::size_t total = kChunk * kChunks;
  auto [ring, overflow] = p.player->queue_depth();
  EXPECT_EQ(ring, 96000u);
  EXPECT_EQ(ring + overflow, total);
  auto* sink = p.host->sink();
  ASSERT_NE(sink, nullptr);

  std::vector<float> played;
  while (played.size() < total) {
    const std::size_t want = std::min<std::size_t>(24000, total - played.size());
    // The output thread would find the ring topped up; wait for the feeder rather than underrun.
    for (int k = 0; k < 10000 && p.player->queue_depth().first < want; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(p.player->queue_depth().first, want) << "the overflow is not fed into the ring";
    auto got = sink->pull(want);
    played.insert(played.end(), got.begin(), got.end());
  }
  ASSERT_EQ(played.size(), ref.out.size());
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < total; ++k) wrong += std::abs(played[k] - ref.out[k]) > 1e-6f;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(p.player->buffered_ms(), 0u);
}

TEST(AudioPlayerChunks, BufferedTimeCountsTheOverflowAndMovesItIn) {
  Player p;
  p.player->play_chunk(tone_pcm(24000 * 4 + 1200), 24000, 1);
  auto [ring, overflow] = p.player->queue_depth();
  EXPECT_EQ(ring, 96000u);
  EXPECT_EQ(overflow, 1200u);
  p.host->sink()->pull(1200);
  EXPECT_EQ(p.player->buffered_ms(), 4000u);
  EXPECT_EQ(p.player->queue_depth(), (std::pair<std::size_t, std::size_t>{96000u, 0u}));
}

// ------------------------------------------------------------ interrupt and stop

TEST(AudioPlayerControl, InterruptDropsChunksUntilCleared) {
  Player p;
  p.player->set_volume(0.6f);
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  ASSERT_NE(p.host->sink(), nullptr);
  p.player->interrupt();
  EXPECT_TRUE(p.player->interrupted());
  EXPECT_EQ(p.host->sink(), nullptr);
  EXPECT_EQ(p.host->log.live_streams, 0);
  EXPECT_EQ(p.player->buffered_ms(), 0u);
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  EXPECT_EQ(p.player->buffered_ms(), 0u);
  EXPECT_EQ(p.host->sink(), nullptr);
  p.player->clear_interrupt();
  EXPECT_FALSE(p.player->interrupted());
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  EXPECT_EQ(p.player->buffered_ms(), 200u);
  ASSERT_NE(p.host->sink(), nullptr);
  EXPECT_EQ(p.host->sink()->volume, 0.6f);
  auto start = p.host->sink()->pull(4800);
  EXPECT_LT(std::abs(start[1]), 0.01f);  // faded in again
}

TEST(AudioPlayerControl, StopEmptiesAndResets) {
  Player p;
  p.player->set_volume(0.7f);
  p.player->set_speed(2.0f);
  p.player->stop();  // nothing playing
  EXPECT_EQ(p.player->volume(), 0.05f);
  p.player->set_volume(0.7f);
  p.player->play_chunk(tone_pcm(9600), 24000, 1);
  p.player->interrupt();
  p.player->stop();
  EXPECT_FALSE(p.player->interrupted());
  EXPECT_EQ(p.player->volume(), 0.05f);
  EXPECT_EQ(p.player->speed(), 2.0f);
  EXPECT_EQ(p.player->buffered_ms(), 0u);
  EXPECT_EQ(p.host->sink(), nullptr);
  p.player->play_chunk(tone_pcm(4800), 24000, 1);  // the next chunk starts playback again
  ASSERT_NE(p.host->sink(), nullptr);
  EXPECT_EQ(p.host->sink()->volume, 0.05f);
}

// A stop that lands while the sink is being built: the new sink would play a ring the stop dropped.
TEST(AudioPlayerControl, ASinkBuiltAcrossAStopIsDiscarded) {
  Player p;
  p.host->on_next_play = [&] { p.player->stop(); };
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  EXPECT_EQ(p.host->sink(), nullptr);
  EXPECT_EQ(p.host->log.live_streams, 0);
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  EXPECT_NE(p.host->sink(), nullptr);
}

// A one-shot signal between two test threads.
class Latch {
 public:
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A chunk that arrives while a stop waits for its fade, and whose sink is still being built when the stop has
// finished: nothing of it may play, and the next turn must get a sink of its own.
TEST(AudioPlayerControl, AChunkDuringAStopNeitherPlaysNorSilencesTheNextTurn) {
  auto host = std::make_shared<FakeOutputHost>();
  host->default_config = OutputConfig{24000, 2, SampleFormat::F32};
  std::shared_ptr<AudioPlayer> player;
  std::thread late_chunk;
  Latch chunk_settled;  // the late chunk is inside its sink's play(), or done
  Latch stop_returned;
  bool pinned = false;
  auto pause = [&](std::chrono::milliseconds) {
    if (std::exchange(pinned, true)) return;
    host->on_next_play = [&] {
      chunk_settled.open();
      stop_returned.wait();
    };
    late_chunk = std::thread([&] {
      player->play_chunk(tone_pcm(4800), 24000, 1);
      chunk_settled.open();
    });
    chunk_settled.wait();
  };
  auto created = AudioPlayer::create(host, pause);
  ASSERT_TRUE(created);
  player = std::move(created).value();

  player->play_chunk(tone_pcm(1200), 24000, 1);  // 50 ms: no sink yet
  player->stop();
  stop_returned.open();
  late_chunk.join();
  EXPECT_EQ(host->sink(), nullptr) << "speech of the stopped turn plays";
  EXPECT_EQ(host->log.live_streams, 0);
  EXPECT_EQ(player->buffered_ms(), 0u);

  player->play_chunk(tone_pcm(4800, 300, 0.3), 24000, 1);
  ASSERT_NE(host->sink(), nullptr) << "the turn after the stop gets no sink";
  const auto heard = host->sink()->pull(4800);
  ASSERT_EQ(heard.size(), 4800u);
  EXPECT_LT(std::abs(heard[1]), 0.01f);  // the new turn's fade-in, not the old turn's speech
}

// A sink build that began before a stop, and reaches the ring reader after the stop and after the next turn's
// first chunk made a new ring: the new ring's reader stays for the new ring's own sink.
TEST(AudioPlayerControl, AStaleSinkBuildLeavesTheNextRingsReader) {
  Player p;
  p.host->on_next_open = [&] {
    p.player->stop();
    p.player->play_chunk(tone_pcm(1200), 24000, 1);  // the next turn begins: a ring, no sink yet
  };
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  EXPECT_EQ(p.host->sink(), nullptr);
  p.player->play_chunk(tone_pcm(2400, 300, 0.3, 1200), 24000, 1);
  ASSERT_NE(p.host->sink(), nullptr) << "the next turn lost its ring reader";
  EXPECT_EQ(p.host->sink()->pull(3600).size(), 3600u);
}

// The sound server went away under a playing sink: the speech queued for it is dropped (the voice gate's hold must
// not wait for it), and the next chunk opens the output anew.
TEST(AudioPlayerRecovery, AFailedSinkIsDroppedAndTheNextChunkOpensANewOne) {
  Player p;
  p.player->play_chunk(tone_pcm(24000), 24000, 1);
  ASSERT_NE(p.host->sink(), nullptr);
  p.host->sink()->broken.store(true);
  EXPECT_EQ(p.player->buffered_ms(), 0u);
  EXPECT_EQ(p.host->sink(), nullptr);
  EXPECT_EQ(p.host->log.live_streams, 0);
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  ASSERT_NE(p.host->sink(), nullptr);
  EXPECT_EQ(p.host->log.sinks_built, 2);
  EXPECT_EQ(p.host->sink()->pull(4800).size(), 4800u);
}

// While no output can be opened, chunks do not pile up; once it is back, playback starts again.
TEST(AudioPlayerRecovery, WithoutAnOutputChunksAreDroppedNotQueued) {
  Player p;
  p.host->has_device = false;
  for (int k = 0; k < 100; ++k) p.player->play_chunk(tone_pcm(960, 300, 0.3, 960 * k), 24000, 1);
  p.player->finish_turn();
  EXPECT_LE(p.player->buffered_ms(), 100u);
  EXPECT_EQ(p.host->log.sinks_built, 0);
  p.host->has_device = true;
  p.player->play_chunk(tone_pcm(4800), 24000, 1);
  ASSERT_NE(p.host->sink(), nullptr);
  EXPECT_LE(p.player->buffered_ms(), 300u);
}

// Chunks keep arriving from another thread while an interrupt lands: once it returns, no chunk that was already
// on its way queues anything or starts a sink.
TEST(AudioPlayerControl, NoStaleSpeechAfterAnInterrupt) {
  for (int round = 0; round < 20; ++round) {
    Player p;
    std::atomic<bool> quit{false};
    std::thread feeder([&] {
      std::size_t k = 0;
      while (!quit.load()) p.player->play_chunk(tone_pcm(960, 300, 0.3, 960 * k++), 24000, 1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 5));
    p.player->interrupt();
    for (int k = 0; k < 50; ++k) {
      EXPECT_EQ(p.player->queue_depth(), (std::pair<std::size_t, std::size_t>{0, 0}));
      EXPECT_EQ(p.host->sink(), nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    quit.store(true);
    feeder.join();
    EXPECT_EQ(p.player->buffered_ms(), 0u);
  }
}

// ------------------------------------------------------------ the end of a turn

TEST(AudioPlayerTurns, TheShifterTailPlaysAtTheTurnsEnd) {
  Player p;
  p.player->set_stretch_enabled(true);
  p.player->play_chunk(tone_pcm(1200), 24000, 1);  // 50 ms: too little to start the sink
  EXPECT_EQ(p.host->sink(), nullptr);
  EXPECT_EQ(p.player->queue_depth().first, 1200u);
  p.player->finish_turn();
  EXPECT_EQ(p.player->queue_depth().first, 1200u + 1440u);  // the shifter's latency at 24 kHz
  ASSERT_NE(p.host->sink(), nullptr);
  p.player->finish_turn();  // nothing more held
  EXPECT_EQ(p.player->queue_depth().first, 1200u + 1440u);
  p.player->set_stretch_enabled(false);
  p.player->play_chunk(tone_pcm(1200), 24000, 1);
  p.player->finish_turn();
  EXPECT_EQ(p.player->queue_depth().first, 2u * 1200u + 1440u);
}

// ------------------------------------------------------------ settings

TEST(AudioPlayerSettings, ClampsAndNaN) {
  Player p;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(float)> set;
    std::function<float()> get;
    float in, want;
  };
  auto& a = *p.player;
  // The chain's settings through the player's one accessor.
  auto set_effect = [&a](chain::Setting key) { return [&a, key](float v) { a.effects().set(key, v); }; };
  auto get_effect = [&a](chain::Setting key) { return [&a, key] { return a.effects().get(key); }; };
  using V = chain::Setting;
  const Case cases[] = {
      {"volume high", [&](float v) { a.set_volume(v); }, [&] { return a.volume(); }, 2.0f, 1.0f},
      {"volume zero", [&](float v) { a.set_volume(v); }, [&] { return a.volume(); }, 0.0f, 0.05f},
      {"volume inside", [&](float v) { a.set_volume(v); }, [&] { return a.volume(); }, 0.5f, 0.5f},
      {"volume NaN", [&](float v) { a.set_volume(v); }, [&] { return a.volume(); }, nan, 0.05f},
      {"speed high", [&](float v) { a.set_speed(v); }, [&] { return a.speed(); }, 10.0f, 4.0f},
      {"speed low", [&](float v) { a.set_speed(v); }, [&] { return a.speed(); }, 0.01f, 0.05f},
      {"speed NaN", [&](float v) { a.set_speed(v); }, [&] { return a.speed(); }, nan, 0.05f},
      {"semitones", [&](float v) { a.set_stretch_semitones(v); }, [&] { return a.stretch_semitones(); }, 30, 24},
      {"semitones low", [&](float v) { a.set_stretch_semitones(v); }, [&] { return a.stretch_semitones(); }, -30, -24},
      {"formant", [&](float v) { a.set_stretch_formant(v); }, [&] { return a.stretch_formant(); }, -20, -12},
      {"tonality", [&](float v) { a.set_stretch_tonality(v); }, [&] { return a.stretch_tonality(); }, 2, 1},
      {"tonality NaN", [&](float v) { a.set_stretch_tonality(v); }, [&] { return a.stretch_tonality(); }, nan, 0},
      {"gain", [&](float v) { a.effects().set_gain(3, v); }, [&] { return a.effects().gain(3); }, 15, 12},
      {"exciter", set_effect(V::ExciterAmount), get_effect(V::ExciterAmount), 2, 1},
      {"limiter release", set_effect(V::LimiterRelease), get_effect(V::LimiterRelease), 0, 1},
      {"limiter threshold", set_effect(V::LimiterThreshold), get_effect(V::LimiterThreshold), -9, -6},
      {"loudness", set_effect(V::LoudnessTarget), get_effect(V::LoudnessTarget), 0, -6},
      {"comp threshold", set_effect(V::CompressorThreshold), get_effect(V::CompressorThreshold), -70, -60},
      {"comp ratio", set_effect(V::CompressorRatio), get_effect(V::CompressorRatio), 30, 20},
      {"comp attack", set_effect(V::CompressorAttack), get_effect(V::CompressorAttack), 0, 0.1f},
      {"comp release", set_effect(V::CompressorRelease), get_effect(V::CompressorRelease), 600, 500},
      {"gate threshold", set_effect(V::NoiseGateThreshold), get_effect(V::NoiseGateThreshold), 5, 0},
      {"gate attack", set_effect(V::NoiseGateAttack), get_effect(V::NoiseGateAttack), 200, 100},
      {"gate release", set_effect(V::NoiseGateRelease), get_effect(V::NoiseGateRelease), 0.5f, 1},
      {"enhancer amount", set_effect(V::SpectralAmount), get_effect(V::SpectralAmount), -1, 0},
      {"enhancer freq", set_effect(V::SpectralFreq), get_effect(V::SpectralFreq), 100, 2000},
      {"breath", set_effect(V::BreathAmount), get_effect(V::BreathAmount), 0.25f, 0.25f},
  };
  for (const auto& c : cases) {
    c.set(c.in);
    EXPECT_EQ(c.get(), c.want) << c.what;
  }
}

TEST(AudioPlayerSettings, FlagsBandsAndTheOpenSink) {
  Player p;
  auto& a = *p.player;
  EXPECT_TRUE(a.effects().enabled(chain::Stage::Equalizer));
  EXPECT_TRUE(a.effects().enabled(chain::Stage::Limiter));
  EXPECT_TRUE(a.effects().enabled(chain::Stage::SpectralEnhancer));
  EXPECT_FALSE(a.effects().enabled(chain::Stage::Compressor));
  a.effects().set_enabled(chain::Stage::Compressor, true);
  a.effects().set_enabled(chain::Stage::Denoiser, true);
  a.effects().set_enabled(chain::Stage::NoiseGate, true);
  a.effects().set_enabled(chain::Stage::Exciter, true);
  a.effects().set_enabled(chain::Stage::Loudness, true);
  a.effects().set_enabled(chain::Stage::Breath, true);
  a.effects().set_enabled(chain::Stage::Equalizer, false);
  EXPECT_TRUE(a.effects().enabled(chain::Stage::Compressor) && a.effects().enabled(chain::Stage::Denoiser) &&
              a.effects().enabled(chain::Stage::NoiseGate) && a.effects().enabled(chain::Stage::Exciter) &&
              a.effects().enabled(chain::Stage::Loudness) && a.effects().enabled(chain::Stage::Breath));
  EXPECT_FALSE(a.effects().enabled(chain::Stage::Equalizer));

  a.effects().set_gain(10, 5.0f);  // no band 10
  EXPECT_EQ(a.effects().gain(10), 0.0f);
  EXPECT_EQ(a.effects().gains(), (std::array<float, 10>{}));
  std::vector<float> gains = {1, 2, 3};
  a.effects().set_all_gains(gains);
  EXPECT_EQ(a.effects().gains(), (std::array<float, 10>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));

  a.play_chunk(tone_pcm(4800), 24000, 1);
  auto* sink = p.host->sink();
  ASSERT_NE(sink, nullptr);
  a.set_speed(0.5f);
  a.set_volume(0.9f);
  EXPECT_EQ(sink->speed, 0.5f);  // applied to the open sink at once
  EXPECT_EQ(sink->volume, 0.9f);
  a.effects().reset();  // states only
  EXPECT_EQ(a.effects().gain(2), 3.0f);
}

}  // namespace
}  // namespace voxantra
