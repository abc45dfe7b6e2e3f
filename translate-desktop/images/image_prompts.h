#pragma once
// The instructions that travel with each kind of picture, and the records each picture source makes.
#include <string>
#include <string_view>

#include "session/shared_image.h"

namespace voxantra {

inline constexpr std::string_view SCREEN_PROMPT =
    "I just shared my screen with you. This is a NEW image \u2014 ignore all previous images or screens you saw "
    "earlier. Please look at ONLY this screen carefully, describe what you see, and use it as the main teaching "
    "material \u2014 ask me questions about it and help me learn from what's on the screen.";

inline constexpr std::string_view IMAGE_PROMPT =
    "I just shared an image with you. This is a NEW image \u2014 ignore all previous images you saw earlier. Please "
    "look at ONLY this image carefully, describe what you see, and use it as the main teaching material \u2014 ask "
    "me questions about it and help me learn from what's in the image. Remember its exact geometry: if I later ask "
    "you to redraw or reproduce this image, your drawing must faithfully match it \u2014 same shapes, same "
    "arrangement, same proportions, same intersection points, and same labels.";

inline constexpr std::string_view SNIP_PROMPT =
    "I just shared a screenshot region with you. Please look at it carefully and use it as teaching material.";

// The screenshot command's record: forget earlier pictures.
inline SharedImage screen_shot_image(std::string base64_jpeg) {
  return {std::move(base64_jpeg), std::string(SCREEN_PROMPT), true};
}
// The screen watcher's record: one more frame of the same lesson.
inline SharedImage watched_screen_image(std::string base64_jpeg) {
  return {std::move(base64_jpeg), std::string(SCREEN_PROMPT), false};
}
inline SharedImage snip_image(std::string base64_jpeg) {
  return {std::move(base64_jpeg), std::string(SNIP_PROMPT), true};
}
inline SharedImage image_file_image(std::string base64_jpeg) {
  return {std::move(base64_jpeg), std::string(IMAGE_PROMPT), true};
}

}  // namespace voxantra
