#include "audio/mic/mic_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/pcm_rms.h"
#include "base/log.h"

namespace voxantra {

std::int16_t mic_sample_from_f32(float x) { return float_to_i16(kMicGain * x); }

std::int16_t mic_sample_from_i16(std::int16_t s) {
  float v = std::clamp(kMicGain * static_cast<float>(s), -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(v);  // truncates toward zero
}

float mic_level(float rms) { return std::min(1.0f, 5.0f * std::sqrt(rms)); }

MicCapture::MicCapture(std::unique_ptr<Resampler> resampler, std::shared_ptr<PcmBuffer> buffer, InputLevelCell level,
                       StopFlag stop, SampleFormat format, std::uint16_t channels)
    : resampler_(std::move(resampler)), buffer_(std::move(buffer)), level_(std::move(level)), stop_(std::move(stop)),
      format_(format), channels_(std::max<std::uint16_t>(channels, 1)) {}

void MicCapture::on_block(const void* data, std::size_t bytes) {
  // After the stop flag nobody reads the buffer again: append nothing more.
  if (stop_->load()) return;

  const std::size_t width = format_ == SampleFormat::F32 ? 4 : 2;
  const std::size_t frames = bytes / (width * channels_);
  std::vector<std::uint8_t> converted;
  converted.reserve(frames * 2);
  const auto* raw = static_cast<const std::uint8_t*>(data);
  for (std::size_t f = 0; f < frames; ++f) {
    std::int32_t sum = 0;
    for (std::size_t c = 0; c < channels_; ++c) {
      const std::uint8_t* p = raw + (f * channels_ + c) * width;
      if (format_ == SampleFormat::F32) {
        float x;
        std::memcpy(&x, p, 4);
        sum += mic_sample_from_f32(x);
      } else {
        std::int16_t s;
        std::memcpy(&s, p, 2);
        sum += mic_sample_from_i16(s);
      }
    }
    auto mono = static_cast<std::uint16_t>(static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels_)));
    converted.push_back(static_cast<std::uint8_t>(mono & 0xff));
    converted.push_back(static_cast<std::uint8_t>(mono >> 8));
  }

  const std::vector<std::uint8_t> result = resampler_ ? resampler_->resample(converted) : std::move(converted);
  if (result.empty()) return;

  const float rms = pcm16_rms(result);
  const float level = mic_level(rms);
  buffer_->append(result);
  if (level > 0.01f) {
    const char* tag = format_ == SampleFormat::F32 ? "[MIC-F32]" : "[MIC-I16]";
    VOX_LOG_DEBUG(logging::target::kMicSource, "{} rms={} boosted={}", tag, rms, level);
  }
  level_->store(level);
}

void MicCapture::on_error(const std::string& text) {
  VOX_LOG_ERROR(logging::target::kMicSource, "microphone stream error: {}", text);
  failed_.store(true);
}

}  // namespace voxantra
