#pragma once
// One PipeWire video stream of the screen, read at the caller's pace: the newest buffer is held (older ones go
// straight back to the producer) and copied only when a frame is asked for, so an unread stream costs no copies.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "images/image.h"

namespace voxantra {

// The stream's node name on the daemon.
inline constexpr const char* kScreenStreamName = "voxantra-screen";

struct VideoStreamLimits {
  std::uint32_t max_side = 8'192;  // a larger frame is not copied
};

class PipeWireVideoStream {
 public:
  // Connects through `fd` (the portal's PipeWire remote; taken over), or to the default daemon when it is -1, and
  // asks for node `node_id`. `notify` runs on the stream's own thread when the first frame has come and once the
  // stream, its node or the daemon has gone; it must not call back into the stream.
  static Result<std::unique_ptr<PipeWireVideoStream>, std::string> open(int fd, std::uint32_t node_id,
                                                                        std::function<void()> notify,
                                                                        VideoStreamLimits limits = {});
  ~PipeWireVideoStream();
  PipeWireVideoStream(const PipeWireVideoStream&) = delete;
  PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

  // A copy of the newest frame as RGBA, or nothing before the first one (or after the loss).
  std::optional<Image> latest();
  bool lost() const;
  bool has_frame() const;

  struct Impl;

 private:
  explicit PipeWireVideoStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxantra
