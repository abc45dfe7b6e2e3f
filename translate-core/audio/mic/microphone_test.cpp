// The microphone's logic over a fake device layer: device choice and error texts, conversion, mix-down, the 16 kHz
// chunks, the level, the bounded buffer and the stop flag.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/mic/real_microphone_source.h"
#include "audio/mic/tone_measure.h"
#include "base/json_writer.h"

namespace voxantra {
namespace {

struct FakeLayer {
  std::optional<std::string> build_error, start_error, config_error;
  InputCallbacks callbacks;
  bool started = false;
};

class FakeStream final : public InputStream {
 public:
  explicit FakeStream(FakeLayer& l) : l_(l) {}
  Status<std::string> start() override {
    if (l_.start_error) return make_err(*l_.start_error);
    l_.started = true;
    return ok_unit();
  }

 private:
  FakeLayer& l_;
};

class FakeDevice final : public InputDevice {
 public:
  FakeDevice(FakeLayer& l, std::optional<std::string> name, InputConfig c) : l_(l), name_(std::move(name)), c_(c) {}
  std::optional<std::string> name() const override { return name_; }
  Result<InputConfig, std::string> default_config() override {
    if (l_.config_error) return make_err(*l_.config_error);
    return c_;
  }
  Result<std::unique_ptr<InputStream>, std::string> build_stream(const InputConfig&, InputCallbacks cb) override {
    if (l_.build_error) return make_err(*l_.build_error);
    l_.callbacks = std::move(cb);
    return std::unique_ptr<InputStream>(std::make_unique<FakeStream>(l_));
  }

 private:
  FakeLayer& l_;
  std::optional<std::string> name_;
  InputConfig c_;
};

class FakeHost final : public InputHost {
 public:
  FakeLayer layer;
  InputConfig config{48000, 2, SampleFormat::F32};
  bool enumerable = true;
  bool has_default = true;

  Result<std::vector<std::unique_ptr<InputDevice>>, std::string> input_devices() override {
    if (!enumerable) return make_err(std::string("no enumeration"));
    std::vector<std::unique_ptr<InputDevice>> d;
    d.push_back(std::make_unique<FakeDevice>(layer, std::nullopt, config));
    d.push_back(std::make_unique<FakeDevice>(layer, "Mic A", config));
    d.push_back(std::make_unique<FakeDevice>(layer, "Mic B", config));
    return d;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!has_default) return nullptr;
    return std::make_unique<FakeDevice>(layer, "Mic B", config);
  }

  // Delivers interleaved float frames as one device block.
  void push(const std::vector<float>& frames) { layer.callbacks.on_data(frames.data(), frames.size() * 4); }
  void push_i16(const std::vector<std::int16_t>& frames) { layer.callbacks.on_data(frames.data(), frames.size() * 2); }
};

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

TEST(ListInputDevices, NamedDevicesInOrderAndTheirJson) {
  FakeHost host;
  auto list = list_input_devices(host);
  ASSERT_EQ(list.size(), 2u);  // the device without a readable name is left out
  EXPECT_EQ(list[0], (MicDevice{"Mic A", "Mic A"}));
  EXPECT_EQ(json::write_compact(list[1].to_json()), R"({"id":"Mic B","name":"Mic B"})");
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
      auto chunk = testing::pull_chunk(**mic);
      ASSERT_TRUE(chunk);
      if (chunk->empty()) break;
      EXPECT_LE(chunk->size(), 320u);
      EXPECT_EQ(chunk->size() % 2, 0u);
      all.insert(all.end(), chunk->begin(), chunk->end());
    }
  }
  const double expected = double((rate + block - 1) / block * block) * 16000.0 / rate;
  EXPECT_LE(double(all.size() / 2), expected + 1);
  EXPECT_GE(double(all.size() / 2), expected - 200);  // the filter's delay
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

TEST(MicCapture, SixteenBitStereoIsMixedDownWithTruncation) {
  // Without a resampler the converted samples are the result: check the mix-down exactly.
  auto buffer = make_mic_buffer();
  MicCapture capture(nullptr, buffer, make_input_level(), make_stop_flag(), SampleFormat::I16, 2);
  std::vector<std::int16_t> frames = {100, -101, 3, 4, 20000, 20000};  // x2.5: 250,-252 | 7,10 | clamp
  capture.on_block(frames.data(), frames.size() * 2);
  std::vector<std::uint8_t> raw = buffer->take_all();
  std::vector<std::int16_t> got(raw.size() / 2);
  std::memcpy(got.data(), raw.data(), raw.size());
  EXPECT_EQ(got, (std::vector<std::int16_t>{-1, 8, 32767}));
}

TEST(MicCapture, BufferIsBoundedToTheNewestAudioAndFrozenAfterStop) {
  auto buffer = make_mic_buffer();
  auto stop = make_stop_flag();
  MicCapture capture(nullptr, buffer, make_input_level(), stop, SampleFormat::I16, 1);
  std::vector<std::int16_t> block(160);
  for (int b = 0; b < 1000; ++b) {  // 10 s with nobody reading
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::int16_t>((b * 160 + k) % 30000 / 3);
    capture.on_block(block.data(), block.size() * 2);
  }
  ASSERT_EQ(buffer->size(), kMicBufferBytes);
  stop->store(true);
  capture.on_block(block.data(), block.size() * 2);
  EXPECT_EQ(buffer->size(), kMicBufferBytes);
  const std::vector<std::uint8_t> kept = buffer->take_all();
  std::int16_t last;
  std::uint8_t lo = kept[kept.size() - 2], hi = kept.back();
  last = static_cast<std::int16_t>(lo | (hi << 8));
  EXPECT_EQ(last, mic_sample_from_i16(block.back()));
  capture.on_block(block.data(), block.size() * 2);
  EXPECT_EQ(buffer->size(), 0u);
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

TEST(RealMicrophoneSource, ChunksOfAtMostTenMillisecondsThenEmptyThenEndAtStop) {
  auto buffer = make_mic_buffer();
  auto stop = make_stop_flag();
  RealMicrophoneSource mic(nullptr, buffer, nullptr, stop, make_input_level(), 16000);
  buffer->append(std::vector<std::uint8_t>(330, 1));
  EXPECT_EQ(testing::pull_chunk(mic)->size(), 320u);
  EXPECT_EQ(testing::pull_chunk(mic)->size(), 10u);
  EXPECT_EQ(testing::pull_chunk(mic)->size(), 0u);
  buffer->append(std::vector<std::uint8_t>(3, 1));  // an odd byte waits for its partner
  EXPECT_EQ(testing::pull_chunk(mic)->size(), 2u);
  EXPECT_EQ(testing::pull_chunk(mic)->size(), 0u);
  buffer->append(std::vector<std::uint8_t>(640, 1));
  stop->store(true);  // buffered audio is not delivered after the stop
  EXPECT_FALSE(testing::pull_chunk(mic).has_value());
  EXPECT_FALSE(testing::pull_chunk(mic).has_value());
}

}  // namespace
}  // namespace voxantra
