#pragma once
// The sending side of a running session's channels (images and typed text), held in the application state so that
// commands can feed the session. The session engine provides the implementation.
#include <memory>
#include <string>

#include "session/shared_image.h"

namespace voxantra {

template <class T>
class ChannelSender {
 public:
  virtual ~ChannelSender() = default;
  // False when the session's receiver is gone or the channel is full.
  virtual bool try_send(T value) = 0;
};

using ImageSender = std::shared_ptr<ChannelSender<SharedImage>>;
using TextSender = std::shared_ptr<ChannelSender<std::string>>;

}  // namespace voxantra
