/*
 * Checks where a shared picture ends up: in the running session's channel, or in the single
 * pending slot when there is no channel or it refuses. The last test checks the prompt and clear
 * flag that each kind of picture carries.
 */
#include "images/deliver_shared_image.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "images/image_prompts.h"

namespace voxantra {
namespace {

// Stands in for a session's channel: it records what it accepts, and once `closed` is set it
// refuses as if the receiver had gone.
class RecordingSender final : public ChannelSender<SharedImage> {
 public:
  bool try_send(SharedImage value) override {
    if (closed) return false;
    sent.push_back(std::move(value));
    return true;
  }
  bool closed = false;
  std::vector<SharedImage> sent;
};

// The two shared cells a delivery works on; both start empty, which means no session and nothing
// waiting.
struct Slots {
  Shared<std::optional<ImageSender>> sender;
  Shared<std::optional<SharedImage>> pending;
};

TEST(DeliverSharedImage, WithoutASessionTheNewestWaits) {
  Slots s;
  EXPECT_EQ(deliver_shared_image(s.sender, s.pending, screen_shot_image("AAA"), "note").value(), "queued");
  // The second picture replaces the first, as the slot holds just one.
  EXPECT_EQ(deliver_shared_image(s.sender, s.pending, image_file_image("BBB"), "note").value(), "queued");
  auto pending = s.pending.get();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->base64_jpeg, "BBB");
  EXPECT_EQ(pending->prompt, std::string(IMAGE_PROMPT));
  EXPECT_TRUE(pending->clear_previous);
}

TEST(DeliverSharedImage, ARunningSessionGetsItAndThePendingSlotIsUntouched) {
  Slots s;
  auto channel = std::make_shared<RecordingSender>();
  s.sender.set(channel);
  // An older picture is already parked, to show that a successful send neither replaces nor clears
  // it.
  s.pending.set(snip_image("OLD"));
  EXPECT_EQ(deliver_shared_image(s.sender, s.pending, screen_shot_image("NEW"), "note").value(), "sent");
  ASSERT_EQ(channel->sent.size(), 1u);
  EXPECT_EQ(channel->sent[0].base64_jpeg, "NEW");
  EXPECT_EQ(s.pending.get()->base64_jpeg, "OLD");
}

TEST(DeliverSharedImage, AClosedChannelParksThePictureForTheNextSession) {
  Slots s;
  auto channel = std::make_shared<RecordingSender>();
  // The sender stays published but refuses, so delivery falls through to the pending slot.
  channel->closed = true;
  s.sender.set(channel);
  EXPECT_EQ(deliver_shared_image(s.sender, s.pending, snip_image("PIC"), "note").value(), "queued");
  ASSERT_TRUE(s.pending.get().has_value());
  EXPECT_EQ(s.pending.get()->base64_jpeg, "PIC");
}

TEST(ImagePrompts, RecordsCarryTheirPromptAndClearFlag) {
  EXPECT_FALSE(watched_screen_image("x").clear_previous);
  EXPECT_EQ(watched_screen_image("x").prompt, std::string(SCREEN_PROMPT));
  EXPECT_TRUE(snip_image("x").clear_previous);
  EXPECT_EQ(snip_image("x").prompt, std::string(SNIP_PROMPT));
  // The prompts carry em dashes, never hyphens.
  EXPECT_NE(SCREEN_PROMPT.find("NEW image \u2014 ignore"), std::string_view::npos);
  // Sizes count bytes, not characters: an em dash takes three in UTF-8, so swapping one for a
  // hyphen changes the total.
  EXPECT_EQ(SCREEN_PROMPT.size(), 294u);
  EXPECT_EQ(IMAGE_PROMPT.size(), 497u);
  EXPECT_EQ(SNIP_PROMPT.size(), 104u);
}

}  // namespace
}  // namespace voxantra
