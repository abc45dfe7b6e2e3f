#include "audio/mic/mic_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.h"

namespace voxantra {

std::int16_t mic_sample_from_f32(float x) {
  float v = std::round(std::clamp(kMicGain * x, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

std::int16_t mic_sample_from_i16(std::int16_t s) {
  float v = std::clamp(kMicGain * static_cast<float>(s), -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(v);  // truncates toward zero
}

float mic_rms(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (std::int16_t s : samples) {
    double v = static_cast<double>(s) / 32768.0;
    sum += v * v;
  }
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

float mic_level(float rms) { return std::min(1.0f, 5.0f * std::sqrt(rms)); }

MicCapture::MicCapture(std::unique_ptr<Resampler> resampler, std::shared_ptr<MicBuffer> buffer, InputLevelCell level,
                       StopFlag stop, SampleFormat format, std::uint16_t channels)
    : resampler_(std::move(resampler)), buffer_(std::move(buffer)), level_(std::move(level)), stop_(std::move(stop)),
      format_(format), channels_(std::max<std::uint16_t>(channels, 1)) {}

void MicCapture::on_block(const void* data, std::size_t bytes) {
  callbacks_.fetch_add(1);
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

  std::vector<std::uint8_t> result;
  {
    std::lock_guard lock(resampler_mutex_);
    result = resampler_ ? resampler_->resample(converted) : std::move(converted);
  }
  if (result.empty()) return;

  std::vector<std::int16_t> samples(result.size() / 2);
  std::memcpy(samples.data(), result.data(), samples.size() * 2);
  const float rms = mic_rms(samples);
  const float level = mic_level(rms);

  std::lock_guard lock(buffer_->mutex);
  if (stop_->load()) return;
  auto& buf = buffer_->bytes;
  buf.insert(buf.end(), result.begin(), result.end());
  if (buf.size() > MicBuffer::kCapacity) {
    // Whole samples only, so the stream of 16-bit samples stays aligned.
    std::size_t excess = (buf.size() - MicBuffer::kCapacity + 1) & ~std::size_t{1};
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(excess));
  }
  if (level > 0.01f) {
    const char* tag = format_ == SampleFormat::F32 ? "[MIC-F32]" : "[MIC-I16]";
    VOX_LOG_DEBUG(logging::target::kMicSource, "{} rms={} boosted={}", tag, rms, level);
  }
  level_->store(level);
}

void MicCapture::on_error(const std::string& text) {
  VOX_LOG_ERROR(logging::target::kMicSource, "microphone stream error: {}", text);
}

}  // namespace voxantra
