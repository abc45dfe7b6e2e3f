// The microphone's logic over a fake device layer: device choice and error texts, conversion, mix-down, the 16 kHz
// chunks, the level, the bounded ring, the waits and the stop flag.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio/mic/real_microphone_source.h"
#include "audio/mic/reopening_microphone.h"
#include "audio/mic/testing/fake_input_host.h"
#include "audio/mic/tone_measure.h"
#include "base/json_writer.h"

namespace voxantra {
namespace {

using FakeHost = testing::FakeInputHost;

TEST(MicConversion, GainClampAndRounding) {
  EXPECT_EQ(mic_sample_from_f32(0.5f), 32767);
  EXPECT_EQ(mic_sample_from_f32(-0.2f), -16384);
  EXPECT_EQ(mic_sample_from_f32(-1.0f), -32767);
  EXPECT_EQ(mic_sample_from_f32(0.0f), 0);
  EXPECT_EQ(mic_sample_from_i16(20000), 32767);
  EXPECT_EQ(mic_sample_from_i16(-3), -7);
  EXPECT_EQ(mic_sample_from_i16(-20000), -32768);
}

struct OpenCase {
  const char* what;
  std::optional<std::string> name;
  std::function<void(FakeHost&)> setup;
  std::optional<std::string> error;  // none: opens
};

TEST(OpenMic, ChoosesTheDeviceOrAnswersTheErrorText) {
  const OpenCase cases[] = {
      {"named", "Mic A", [](FakeHost&) {}, std::nullopt},
      {"default", std::nullopt, [](FakeHost&) {}, std::nullopt},
      {"case differs", "mic a", [](FakeHost&) {}, "Device 'mic a' not found"},
      {"unknown", "Mic C", [](FakeHost&) {}, "Device 'Mic C' not found"},
      {"not enumerable", "Mic A", [](FakeHost& h) { h.enumerable = false; }, "Device 'Mic A' not found"},
      {"no default", std::nullopt, [](FakeHost& h) { h.has_default = false; }, "No input device"},
      {"config", "Mic A", [](FakeHost& h) { h.layer.config_error = "device gone"; }, "device gone"},
      {"u16", "Mic A", [](FakeHost& h) { h.config.format = SampleFormat::U16; }, "Unsupported sample format: U16"},
      {"u8", std::nullopt, [](FakeHost& h) { h.config.format = SampleFormat::U8; }, "Unsupported sample format: U8"},
      {"i16", "Mic A", [](FakeHost& h) { h.config.format = SampleFormat::I16; }, std::nullopt},
      {"build", "Mic A", [](FakeHost& h) { h.layer.build_error = "busy"; }, "Build stream: busy"},
      {"start", "Mic A", [](FakeHost& h) { h.layer.start_error = "cannot start"; }, "cannot start"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    c.setup(host);
    auto mic = open_mic_on(host, c.name, make_input_level());
    if (!c.error) {
      ASSERT_TRUE(mic) << c.what << ": " << mic.error().payload();
      EXPECT_TRUE(host.layer.started) << c.what;
      EXPECT_EQ((*mic)->sample_rate(), 16000u);
      EXPECT_EQ((*mic)->channels(), 1u);
      EXPECT_EQ((*mic)->device_rate(), 48000u);
    } else {
      ASSERT_FALSE(mic) << c.what;
      EXPECT_EQ(mic.error(), CoreError::audio(*c.error)) << c.what;
      EXPECT_EQ(mic.error().display(), "Audio hardware error: " + *c.error);
    }
  }
}

// A person reads the device's description; the id stays the name that opens it.
TEST(ListInputDevices, NamedDevicesInOrderAndTheirJson) {
  FakeHost host;
  auto list = list_input_devices(host);
  ASSERT_EQ(list.size(), 2u);                         // the device without a readable name is left out
  EXPECT_EQ(list[0], (MicDevice{"Mic A", "Mic A"}));  // no description: its name is all there is
  EXPECT_EQ(json::write_compact(list[1].to_json()), R"({"id":"Mic B","name":"USB Headset Microphone"})");
  EXPECT_TRUE(open_mic_on(host, list[1].id, make_input_level()));
  host.enumerable = false;
  EXPECT_TRUE(list_input_devices(host).empty());
}

std::vector<float> tone_frames(double freq, double amp, std::uint32_t rate, std::uint16_t ch, std::size_t start,
                               std::size_t n) {
  std::vector<float> out;
  for (std::size_t k = start; k < start + n; ++k) {
    float v = float(amp * std::sin(2 * std::numbers::pi * freq * double(k) / rate));
    for (std::uint16_t c = 0; c < ch; ++c) out.push_back(v);
  }
  return out;
}

struct DeviceCase {
  std::uint32_t rate;
  std::uint16_t channels;
  std::size_t block;
};

class MicDevices : public ::testing::TestWithParam<DeviceCase> {};

// One second of a 1 kHz tone at 0.2 (0.5 after the gain) comes out as 16 kHz mono chunks of at most 10 ms, even in
// length, about 16000 samples, at 1 kHz and level 0.5.
TEST_P(MicDevices, DeliverSixteenKilohertzMonoChunks) {
  auto [rate, channels, block] = GetParam();
  FakeHost host;
  host.config = {rate, channels, SampleFormat::F32};
  auto level = make_input_level();
  auto mic = open_mic_on(host, std::nullopt, level);
  ASSERT_TRUE(mic);
  std::vector<std::uint8_t> all;
  for (std::size_t start = 0; start < rate; start += block) {
    host.push(tone_frames(1000, 0.2, rate, channels, start, block));
    for (;;) {
      auto chunk = testing::take_ready_chunk(**mic);
      ASSERT_TRUE(chunk);
      if (chunk->empty()) break;
      EXPECT_EQ(chunk->size(), 320u);
      all.insert(all.end(), chunk->begin(), chunk->end());
    }
  }
  const auto whole_blocks = (rate + block - 1) / block * block;  // the input is read in whole blocks
  const double expected = double(whole_blocks) * 16000.0 / rate;
  const std::size_t samples = all.size() / 2;
  EXPECT_LE(double(samples), expected + 1);
  EXPECT_GE(double(samples), expected - 200);  // the filter's delay
  auto x = testing::i16_bytes_to_floats(all);
  auto tone = testing::measure_tone(std::span<const float>(x).subspan(1000, 12000), 16000);
  EXPECT_NEAR(tone.frequency, 1000.0, 1.0);
  EXPECT_NEAR(tone.amplitude, 0.5, 0.01);
  EXPECT_EQ(level->load(), 1.0f);  // min(1, 5 sqrt(rms)) with rms = 0.5 / sqrt 2
}

INSTANTIATE_TEST_SUITE_P(Devices, MicDevices,
                         ::testing::Values(DeviceCase{48000, 2, 480}, DeviceCase{44100, 1, 441},
                                           DeviceCase{44100, 1, 1024}, DeviceCase{16000, 1, 160}));

TEST(MicCapture, SilenceStoresLevelZero) {
  FakeHost host;
  host.config = {16000, 1, SampleFormat::I16};
  auto level = make_input_level();
  level->store(0.7f);
  auto mic = open_mic_on(host, std::nullopt, level);
  ASSERT_TRUE(mic);
  for (int k = 0; k < 20; ++k) host.push_i16(std::vector<std::int16_t>(160, 0));
  EXPECT_EQ(level->load(), 0.0f);
}

// Everything the ring holds, oldest first.
std::vector<std::int16_t> take_all(MicRing& ring) {
  std::vector<std::int16_t> out(ring.available());
  out.resize(ring.read(out));
  return out;
}

TEST(MicCapture, SixteenBitStereoIsMixedDownWithTruncation) {
  // Without a resampler the converted samples are the result: check the mix-down exactly.
  MicCapture capture(nullptr, make_input_level(), make_stop_flag(), SampleFormat::I16, 2);
  std::vector<std::int16_t> frames = {100, -101, 3, 4, 20000, 20000};  // x2.5: 250,-252 | 7,10 | clamp
  capture.on_block(frames.data(), frames.size() * 2);
  EXPECT_EQ(take_all(capture.ring()), (std::vector<std::int16_t>{-1, 8, 32767}));
}

// A block longer than the capture's working slices (48 kHz stereo, 5000 frames) comes out whole and in order, as
// the same block cut into small pieces does.
TEST(MicCapture, ALongBlockEqualsTheSameAudioInSmallBlocks) {
  auto frames = [](std::size_t n) {
    std::vector<float> out;
    for (std::size_t k = 0; k < n; ++k) {
      const auto v = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(k * k % 7919)));
      out.push_back(v);
      out.push_back(-v);
    }
    return out;
  };
  const auto audio = frames(5000);
  MicCapture whole(Resampler::create(48000, 16000), make_input_level(), make_stop_flag(), SampleFormat::F32, 2);
  whole.on_block(audio.data(), audio.size() * 4);
  MicCapture pieces(Resampler::create(48000, 16000), make_input_level(), make_stop_flag(), SampleFormat::F32, 2);
  for (std::size_t at = 0; at < audio.size(); at += 960) {
    const std::size_t n = std::min<std::size_t>(960, audio.size() - at);
    pieces.on_block(audio.data() + at, n * 4);
  }
  const auto a = take_all(whole.ring());
  EXPECT_GT(a.size(), 1500u);
  EXPECT_EQ(a, take_all(pieces.ring()));
}

TEST(MicCapture, RingKeepsTheNewestFiveSecondsAndIsFrozenAfterStop) {
  auto stop = make_stop_flag();
  MicCapture capture(nullptr, make_input_level(), stop, SampleFormat::I16, 1);
  std::vector<std::int16_t> block(160);
  for (int b = 0; b < 1000; ++b) {  // 10 s with nobody reading
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::int16_t>((b * 160 + k) % 30000 / 3);
    capture.on_block(block.data(), block.size() * 2);
  }
  ASSERT_EQ(capture.ring().available() * 2, 160000u);
  stop->store(true);
  capture.on_block(block.data(), block.size() * 2);
  ASSERT_EQ(capture.ring().available() * 2, 160000u);
  const auto kept = take_all(capture.ring());
  EXPECT_EQ(kept.back(), mic_sample_from_i16(block.back()));
  EXPECT_EQ(kept.front(), mic_sample_from_i16(static_cast<std::int16_t>((500 * 160) % 30000 / 3)));
  capture.on_block(block.data(), block.size() * 2);
  EXPECT_EQ(capture.ring().available(), 0u);
}

// The stream fails (the sound server went away): what was captured is still handed out, then the input ends.
TEST(RealMicrophoneSource, AFailedStreamEndsTheInputAfterItsAudio) {
  FakeHost host;
  host.config = {16000, 1, SampleFormat::F32};
  auto mic = open_mic_on(host, std::nullopt, make_input_level());
  ASSERT_TRUE(mic);
  host.push(std::vector<float>(480, 0.1f));
  host.layer.callbacks.on_error("Connection terminated");
  std::size_t delivered = 0;
  for (int k = 0; k < 10; ++k) {
    auto chunk = testing::pull_chunk(**mic);
    if (!chunk) break;
    EXPECT_FALSE(chunk->empty());
    delivered += chunk->size();
  }
  EXPECT_GT(delivered, 0u);
  EXPECT_FALSE(testing::pull_chunk(**mic).has_value());
}

// A source over a capture that the test feeds with 16 kHz mono 16-bit blocks. The device counts as quiet only after
// `quiet` without a block.
struct FedMicrophone {
  explicit FedMicrophone(std::chrono::milliseconds quiet = std::chrono::minutes(5)) : quiet(quiet) {}
  std::chrono::milliseconds quiet;
  StopFlag stop = make_stop_flag();
  std::shared_ptr<MicCapture> capture =
      std::make_shared<MicCapture>(nullptr, make_input_level(), stop, SampleFormat::I16, 1);
  RealMicrophoneSource mic{nullptr, capture, stop, make_input_level(), 16000, quiet};

  void feed(std::size_t samples, std::int16_t value = 1000) {
    const std::vector<std::int16_t> block(samples, value);
    capture->on_block(block.data(), block.size() * 2);
  }
};

// Whole 10 ms pieces only: a part of a piece waits for the rest, however the device cuts its blocks.
TEST(RealMicrophoneSource, WholeTenMillisecondPiecesThenNothingReadyThenEndAtStop) {
  FedMicrophone m;
  m.feed(165);
  EXPECT_EQ(testing::take_ready_chunk(m.mic)->size(), 320u);
  EXPECT_EQ(testing::take_ready_chunk(m.mic)->size(), 0u);  // 5 samples: would wait, abandoned, nothing lost
  m.feed(80);
  EXPECT_EQ(testing::take_ready_chunk(m.mic)->size(), 0u);  // 85
  m.feed(75, 3);
  const auto piece = testing::pull_chunk(m.mic);
  ASSERT_TRUE(piece);
  ASSERT_EQ(piece->size(), 320u);
  EXPECT_EQ(piece->at(318), 3 * 5 / 2);  // the piece ends with the newest sample
  m.feed(320);
  m.stop->store(true);  // captured audio is not delivered after the stop
  EXPECT_FALSE(testing::pull_chunk(m.mic).has_value());
  EXPECT_FALSE(testing::pull_chunk(m.mic).has_value());
}

// A call with nothing captured waits, on its run time, for what ends the wait: a block from the capture thread
// (delivered whole), the stop flag (seen by the capture thread's next block), a stream failure, or a device quiet
// for longer than a working device ever is (an empty chunk).
TEST(RealMicrophoneSource, AWaitingCallEndsWithTheNextBlockTheStopOrAFailure) {
  struct Case {
    const char* what;
    std::function<void(FedMicrophone&)> from_capture_thread;
    std::optional<std::size_t> bytes;  // none: the end of the input
    std::chrono::milliseconds quiet = std::chrono::minutes(5);
  };
  const Case cases[] = {
      {"block", [](FedMicrophone& m) { m.feed(160); }, 320},
      {"stop",
       [](FedMicrophone& m) {
         m.stop->store(true);
         m.feed(160);
       },
       std::nullopt},
      {"failure", [](FedMicrophone& m) { m.capture->on_error("device unplugged"); }, std::nullopt},
      {"quiet device", [](FedMicrophone&) {}, 0, std::chrono::milliseconds(10)},
  };
  for (const auto& c : cases) {
    FedMicrophone m(c.quiet);
    std::atomic<bool> waiting{false};
    std::optional<PcmChunk> got;
    std::thread consumer([&] {
      boost::asio::io_context ctx;
      boost::asio::co_spawn(
          ctx,
          [&]() -> boost::asio::awaitable<void> {
            waiting = true;
            got = co_await m.mic.next_chunk();
          },
          boost::asio::detached);
      ctx.run();
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.from_capture_thread(m);
    consumer.join();
    if (c.bytes) {
      ASSERT_TRUE(got.has_value()) << c.what;
      EXPECT_EQ(got->size(), *c.bytes) << c.what;
    } else {
      EXPECT_FALSE(got.has_value()) << c.what;
    }
  }
}

// A consumer that asks the source to gather is woken once that much more has been captured, and then takes it all
// piece by piece; asking for every piece again wakes it for the next one.
TEST(RealMicrophoneSource, AWaitingCallThatAskedForMoreEndsOnceThatMuchIsThere) {
  FedMicrophone m;
  m.mic.set_wake_amount(std::chrono::milliseconds(40));
  bool done = false;
  std::optional<PcmChunk> got;
  boost::asio::io_context ctx;
  auto pull = [&]() -> boost::asio::awaitable<void> {
    got = co_await m.mic.next_chunk();
    done = true;
  };
  // Up to the point where the call waits for the signal, then whatever the signal lets through, without blocking.
  const auto settle = [&] {
    ctx.restart();
    (void)ctx.poll();
  };
  boost::asio::co_spawn(ctx, pull, boost::asio::detached);
  settle();
  ASSERT_FALSE(done);
  m.feed(320);  // one device block of 20 ms: two pieces, half of what was asked for
  settle();
  EXPECT_FALSE(done);
  m.feed(320);
  settle();
  ASSERT_TRUE(done);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 320u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.mic.ready_chunk().value_or(PcmChunk()).size(), 320u);
  EXPECT_FALSE(m.mic.ready_chunk().has_value());

  m.mic.set_wake_amount(std::chrono::milliseconds(0));
  done = false;
  boost::asio::co_spawn(ctx, pull, boost::asio::detached);
  settle();
  ASSERT_FALSE(done);
  m.feed(160);
  settle();
  ASSERT_TRUE(done);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 320u);
}

// A ready chunk is a whole piece taken without waiting, in order with what `next_chunk` hands out; the rest of a
// piece, the end of a failed stream and the stop are left to `next_chunk`.
TEST(RealMicrophoneSource, AReadyChunkIsAWholePieceTakenWithoutWaiting) {
  FedMicrophone m;
  EXPECT_FALSE(m.mic.ready_chunk().has_value());
  m.feed(160, 2);
  m.feed(240, 4);  // two and a half pieces
  const auto first = m.mic.ready_chunk();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 320u);
  EXPECT_EQ(first->at(0), 2 * 5 / 2);
  const auto second = m.mic.ready_chunk();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->size(), 320u);
  EXPECT_FALSE(m.mic.ready_chunk().has_value());  // 80 samples: not a whole piece
  m.feed(80, 6);
  const auto third = testing::pull_chunk(m.mic);
  ASSERT_TRUE(third.has_value());
  ASSERT_EQ(third->size(), 320u);
  EXPECT_EQ(third->at(0), 4 * 5 / 2);
  EXPECT_EQ(third->at(318), 6 * 5 / 2);

  m.feed(200);
  m.capture->on_error("device unplugged");
  EXPECT_FALSE(m.mic.ready_chunk().has_value());
  EXPECT_EQ(testing::pull_chunk(m.mic)->size(), 320u);
  EXPECT_EQ(testing::pull_chunk(m.mic)->size(), 80u);  // the last, partly filled piece
  EXPECT_FALSE(testing::pull_chunk(m.mic).has_value());

  FedMicrophone stopped;
  stopped.feed(320);
  stopped.stop->store(true);
  EXPECT_FALSE(stopped.mic.ready_chunk().has_value());
}

// A call abandoned while a block arrives takes nothing it does not deliver: that call and the next one together
// hand out the block exactly once.
TEST(RealMicrophoneSource, AnAbandonedWaitLosesNothing) {
  FedMicrophone m;
  boost::asio::io_context ctx;
  boost::asio::cancellation_signal abandon;
  std::optional<PcmChunk> first;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { first = co_await m.mic.next_chunk(); },
      boost::asio::bind_cancellation_slot(abandon.slot(), boost::asio::detached));
  ctx.poll();  // the call waits
  m.feed(160, 7);
  abandon.emit(boost::asio::cancellation_type::terminal);
  ctx.run();
  auto second = testing::take_ready_chunk(m.mic);
  ASSERT_TRUE(second.has_value());
  const std::size_t first_bytes = first ? first->size() : 0;
  EXPECT_EQ(first_bytes + second->size(), 320u);
  const PcmChunk& delivered = first_bytes ? *first : *second;
  EXPECT_EQ(delivered.at(0), 7 * 5 / 2);  // the gain of 2.5, truncated
}

// A lesson's microphone whose stream fails: tried again (with growing pauses) while the device cannot be opened,
// delivering on once it can; a stop while it is away ends the input without calling the microphone lost.
TEST(ReopeningMicrophone, OpensTheSameDeviceAgainAfterAFailure) {
  auto host = std::make_shared<FakeHost>();
  host->config = {16000, 1, SampleFormat::F32};
  MicReopenLimits limits;
  limits.first_pause = limits.idle_answer = std::chrono::milliseconds(5);
  auto mic = open_reopening_mic_on(host, std::string("Mic A"), make_input_level(), limits);
  ASSERT_TRUE(mic);
  const StopFlag stop = (*mic)->stop_flag();
  host->push(std::vector<float>(160, 0.1f));
  EXPECT_EQ(testing::pull_chunk(**mic)->size(), 320u);

  {
    std::lock_guard lock(host->layer.mutex);
    host->layer.build_error = "Connection refused";
    host->layer.started = false;
  }
  host->fail("Connection terminated");
  for (int k = 0; k < 5; ++k) {
    auto chunk = testing::pull_chunk(**mic);
    ASSERT_TRUE(chunk) << "the input ended while the device was away";
    EXPECT_TRUE(chunk->empty());
  }
  {
    std::lock_guard lock(host->layer.mutex);
    host->layer.build_error.reset();
  }
  std::optional<PcmChunk> chunk = PcmChunk{};
  for (int k = 0; k < 1000 && chunk && chunk->empty(); ++k) {
    if (host->layer.started) host->push(std::vector<float>(160, 0.1f));
    chunk = testing::pull_chunk(**mic);
  }
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->size(), 320u);
  EXPECT_EQ((*mic)->stop_flag(), stop);

  {
    std::lock_guard lock(host->layer.mutex);
    host->layer.build_error = "Connection refused";
  }
  host->fail("Connection terminated");
  EXPECT_TRUE(testing::pull_chunk(**mic)->empty());
  stop->store(true);
  EXPECT_FALSE(testing::pull_chunk(**mic).has_value());
  EXPECT_FALSE((*mic)->lost_reason());
}

TEST(ReopeningMicrophone, ADeviceThatStaysAwayIsLost) {
  auto host = std::make_shared<FakeHost>();
  MicReopenLimits limits;
  limits.window = std::chrono::milliseconds(40);
  limits.first_pause = std::chrono::milliseconds(5);
  auto mic = open_reopening_mic_on(host, std::nullopt, make_input_level(), limits);
  ASSERT_TRUE(mic);
  host->has_default = false;
  host->fail("Connection terminated");
  std::optional<PcmChunk> chunk = PcmChunk{};
  for (int k = 0; k < 1000 && chunk; ++k) chunk = testing::pull_chunk(**mic);
  EXPECT_FALSE(chunk.has_value());
  EXPECT_EQ((*mic)->lost_reason(),
            "Microphone lost: Connection terminated; it could not be opened again within 0 s (Audio hardware error: "
            "No input device)");
}

// Each try may take long (a sound server that is slow to refuse): the pause before the next try counts from the end
// of the one before, and doubles.
TEST(ReopeningMicrophone, ThePauseCountsFromTheEndOfTheTryBefore) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlowTry = std::chrono::milliseconds(100);
  struct Tries {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;  // start and end of each try
    std::size_t count() {
      std::lock_guard lock(mutex);
      return spans.size();
    }
  };
  auto tries = std::make_shared<Tries>();
  FakeHost host;
  host.config = {16000, 1, SampleFormat::F32};
  auto first = open_mic_on(host, std::nullopt, make_input_level());
  ASSERT_TRUE(first);
  MicReopenLimits limits;
  limits.window = std::chrono::seconds(60);
  limits.first_pause = std::chrono::milliseconds(30);
  limits.idle_answer = std::chrono::milliseconds(5);
  ReopeningMicrophone mic(
      std::move(first).value(),
      [tries, kSlowTry](const StopFlag&) -> MicResult {
        const auto began = Clock::now();
        std::this_thread::sleep_for(kSlowTry);  // the fake server's slow refusal
        std::lock_guard lock(tries->mutex);
        tries->spans.emplace_back(began, Clock::now());
        return make_err(CoreError::audio("Connection refused"));
      },
      limits);
  host.fail("Connection terminated");
  for (int k = 0; k < 10000 && tries->count() < 3; ++k) ASSERT_TRUE(testing::pull_chunk(mic).has_value());
  mic.stop_flag()->store(true);
  EXPECT_FALSE(testing::pull_chunk(mic).has_value());
  std::lock_guard lock(tries->mutex);
  ASSERT_GE(tries->spans.size(), 3u);
  EXPECT_GE(tries->spans[1].first - tries->spans[0].second, limits.first_pause);
  EXPECT_GE(tries->spans[2].first - tries->spans[1].second, 2 * limits.first_pause);
}

}  // namespace
}  // namespace voxantra
