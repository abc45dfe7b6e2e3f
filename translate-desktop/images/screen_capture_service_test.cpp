// The screenshot and image-file commands through the router, as the page calls them.
#include "images/screen_capture_service.h"

#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/base64.h"
#include "base/chosen_paths.h"
#include "commands/router_test_support.h"
#include "images/image_prompts.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;

// Runs the real service behind the router with no live session, so a shared picture ends up in
// app.state.pending_capture, where the tests inspect it.
class PictureCommands : public testing::RouterTest {
 protected:
  void SetUp() override {
    app.services->set_service(Service::ScreenCapture, make_screen_capture_service());
    dir_ = fs::temp_directory_path() / ("vox-pictures-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The chosen paths outlive the fixture, so a pick left here would permit a file in the next
    // test.
    chosen_paths::forget_all();
    fs::remove_all(dir_);
  }

  // Writes a real PNG whatever the name says, with all four channels at 90, and marks it as picked
  // so that send_image_file will accept it.
  std::string write_png(const std::string& name, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 90);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = PNG_FORMAT_RGBA;
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr));
    chosen_paths::remember(path);  // as the open dialog does
    return path;
  }

  // The size of the JPEG waiting for the next session.
  std::pair<int, int> pending_size() {
    auto pending = app.state.pending_capture.get();
    EXPECT_TRUE(pending.has_value());
    if (!pending) return {0, 0};
    auto bytes = base64::decode(pending->base64_jpeg);
    EXPECT_TRUE(bytes.ok());
    int w = 0, h = 0, subsamp = 0, cs = 0;
    tjhandle tj = tjInitDecompress();
    // Reading the header is enough for the size; the pixels are not decoded.
    tjDecompressHeader3(tj, bytes->data(), bytes->size(), &w, &h, &subsamp, &cs);
    tjDestroy(tj);
    return {w, h};
  }

  fs::path dir_;
};

TEST_F(PictureCommands, ALargePhotoWaitsForTheNextSessionAtTheModelsSize) {
  const std::string path = write_png("photo.PNG", 4000, 3000);
  EXPECT_EQ(invoke_text("send_image_file", testing::args(R"({"path": ")" + path + R"("})")), "\"queued\"");
  // The height sets the scale: 576 / 3000 = 0.192, and 4000 × 0.192 = 768, so the proportions are
  // kept.
  EXPECT_EQ(pending_size(), std::make_pair(768, 576));
  EXPECT_EQ(app.state.pending_capture.get()->prompt, std::string(IMAGE_PROMPT));
  EXPECT_TRUE(app.state.pending_capture.get()->clear_previous);
}

// Covers a real PNG without an extension, a missing file, a folder and a symbolic link to a real
// PNG; each must fail and leave nothing pending.
TEST_F(PictureCommands, AFileThatIsNotAPictureSaysWhy) {
  const std::string picture = write_png("real.png", 10, 10);
  fs::copy_file(picture, dir_ / "noext");
  fs::create_symlink(picture, dir_ / "link.png");
  for (const std::string& path :
       {(dir_ / "noext").string(), (dir_ / "missing.png").string(), dir_.string(), (dir_ / "link.png").string()}) {
    // send_image_file turns away a path that was not picked before it tries to decode, so each one
    // is remembered first.
    chosen_paths::remember(path);
    const std::string answer = invoke_text("send_image_file", testing::args(R"({"path": ")" + path + R"("})"));
    EXPECT_EQ(answer.rfind("error: Cannot open image: ", 0), 0u) << answer;
  }
  EXPECT_FALSE(app.state.pending_capture.get().has_value());
}

TEST_F(PictureCommands, OnlyAFileTheUserPickedIsOpened) {
  const std::string picture = write_png("real.png", 10, 10);
  // Undoes the pick that write_png made, leaving a good picture that nobody chose.
  chosen_paths::forget_all();
  EXPECT_EQ(invoke_text("send_image_file", testing::args(R"({"path": ")" + picture + R"("})")),
            "error: Cannot open image: path not permitted");
  EXPECT_FALSE(app.state.pending_capture.get().has_value());
}

TEST_F(PictureCommands, ScreenshotOfTheTestDisplayOrAClearFailure) {
  const char* display = std::getenv("DISPLAY");
  if (!display) GTEST_SKIP() << "DISPLAY is not set (the test runner starts Xvfb)";
  EXPECT_EQ(invoke_text("send_screen_shot"), "\"queued\"");
  auto [w, h] = pending_size();
  EXPECT_GT(w, 0);
  EXPECT_LE(w, 1024);
  EXPECT_LE(h, 576);
  EXPECT_EQ(app.state.pending_capture.get()->prompt, std::string(SCREEN_PROMPT));

  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = display;
  ::setenv("DISPLAY", ":9999", 1);  // no such server
  // The service dates from SetUp, so this failure shows that the display is looked up at each
  // capture.
  EXPECT_EQ(invoke_text("send_screen_shot"), "error: Screen capture failed");
  ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace voxantra
