// History and transcript files through the router: the undo rules, the exact transcript bytes, the read table, the
// guard that admits only paths the user picked, and writes that never leave a half-written transcript.
#include "history/history_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/chosen_paths.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/testing/log_capture.h"
#include "commands/router_test_support.h"
#include "commands/testing/file_size_limit.h"
#include "history/transcript_files.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using testing::args;
using testing::EqTestFolder;

// Commands run through the router against a temporary folder made for each test. The list of
// picked paths outlives a fixture object, so it is emptied before and after each test; otherwise a
// path picked in one test would still be permitted in the next.
class HistoryTest : public testing::RouterTest {
 protected:
  fs::path dir;

  void SetUp() override {
    chosen_paths::forget_all();
    // mkdtemp writes the folder's final name over the X characters, so it needs this writable
    // string and not a temporary path's text.
    std::string tmpl = (fs::temp_directory_path() / "transcripts-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    chosen_paths::forget_all();
    // With an error code remove_all reports a failure here instead of throwing, so a failed
    // cleanup does not end the test run.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // A path the user picked in a dialog.
  std::string chosen(const std::string& name) {
    std::string p = (dir / name).string();
    // Only the path's text is remembered and no file is created, so a test may pick a name that is
    // missing or made later.
    chosen_paths::remember(p);
    return p;
  }
  static json::Value path_args(const std::string& path) {
    json::Value a = json::object();
    a.add("path", path);
    return a;
  }
  static json::Value raw_args(const std::string& path, const std::string& content) {
    json::Value a = path_args(path);
    a.add("content", content);
    return a;
  }
  // Puts entries straight into the shared state without a command, so the id counter and the undo
  // copy stay as they were.
  void set_history(std::vector<HistoryEntry> entries) { app.state.history.set(std::move(entries)); }
};

TEST_F(HistoryTest, UndoRestoresTheListAndMovesTheCounterPastItsLargestId) {
  EXPECT_EQ(invoke_text("get_history"), "[]");
  EXPECT_EQ(invoke_text("undo_clear_history"), "error: Nothing to undo");

  struct Case {
    std::vector<std::uint32_t> ids;
    std::uint32_t counter;
  };
  // The counter follows the largest id, not the last: 3, 7, 5 gives 7 + 1 = 8. An empty list gives
  // 1, and so does a lone id 0. 4294967294 still has a successor, while 4294967295 + 1 wraps to 0.
  const Case cases[] = {
      {{3, 7, 5}, 8}, {{}, 1}, {{0}, 1}, {{4294967294u}, 4294967295u}, {{12, 4294967295u}, 0},  // wraps
  };
  for (const auto& c : cases) {
    std::vector<HistoryEntry> entries;
    for (auto id : c.ids) entries.push_back({id, std::string("t").append(std::to_string(id)), "10:00"});
    set_history(entries);
    // No case expects 99, so the 0 after the clear and the value after the undo must both have
    // been set by the commands.
    app.state.history_id_counter.set(99);
    EXPECT_EQ(invoke_text("clear_history"), "null");
    EXPECT_EQ(invoke_text("get_history"), "[]");
    EXPECT_EQ(app.state.history_id_counter.get(), 0u);
    // Undo replaces the whole list and does not merge, so this entry must be gone when the list is
    // compared below.
    set_history({{50, "arrived after the clear", ""}});  // dropped by the undo
    EXPECT_EQ(invoke_text("undo_clear_history"), "null");
    EXPECT_EQ(app.state.history.get(), entries);
    EXPECT_EQ(app.state.history_id_counter.get(), c.counter);
    // The first undo used up the copy. A second one must fail and leave the restored list alone,
    // not restore an empty one.
    EXPECT_EQ(invoke_text("undo_clear_history"), "error: Nothing to undo");
    EXPECT_EQ(app.state.history.get(), entries);
  }
}

// There is one undo copy and not a stack of them, so entry 1 cannot be brought back after the
// second clear.
TEST_F(HistoryTest, EachClearReplacesTheUndoCopy) {
  set_history({{1, "a", "t"}});
  (void)invoke("clear_history");
  (void)invoke("clear_history");  // copies the now empty list
  // A copy of an empty list still counts as a copy: the undo succeeds, where a state without a
  // copy would answer "Nothing to undo". With no ids to look at, the counter becomes 1.
  EXPECT_EQ(invoke_text("undo_clear_history"), "null");
  EXPECT_EQ(invoke_text("get_history"), "[]");
  EXPECT_EQ(app.state.history_id_counter.get(), 1u);
}

TEST_F(HistoryTest, HistoryAnswersEntriesInOrderWithTheirThreeFields) {
  // The ids run downwards, so sorting by id would fail the test, and the quotes inside the text
  // check the JSON escaping.
  set_history({{2, "b \"q\"", "t2"}, {1, "a", "t1"}});
  EXPECT_EQ(invoke_text("get_history"),
            R"([{"id":2,"text":"b \"q\"","timestamp":"t2"},{"id":1,"text":"a","timestamp":"t1"}])");
}

TEST_F(HistoryTest, SavedTranscriptHasEachNonBlankTextAndTwoLineFeeds) {
  const std::string path = chosen("lesson.txt");
  // Entries 2 and 4 are blank and must add nothing, not even their line feeds; entry 4 shows that
  // blank covers more than ASCII white space. Entry 3 keeps its outer spaces, because the text is
  // tested for blankness but not trimmed.
  set_history({{1, "Xin chào", "a"}, {2, "   ", "b"}, {3, " padded ", "c"}, {4, "\xE3\x80\x80\t", "d"}});
  testing::LogCapture log;
  EXPECT_EQ(invoke_text("save_translations", path_args(path)), "null");
  EXPECT_EQ(EqTestFolder::read(path), "Xin chào\n\n padded \n\n");
  EXPECT_EQ(log.count("info [SAVE] Saved translations to " + path), 1u);

  // An empty history is saved like any other: the earlier transcript is replaced by an empty file,
  // and it is neither kept nor deleted.
  set_history({});
  EXPECT_EQ(invoke_text("save_translations", path_args(path)), "null");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(EqTestFolder::read(path), "");
}

TEST_F(HistoryTest, ReadAnswersTheTextOrTheCause) {
  EqTestFolder::write(dir / "notes.txt", "line\n\xC3\xA9");
  // The last byte starts a multi-byte UTF-8 sequence that never continues, so the text is invalid
  // as a whole.
  EqTestFolder::write(dir / "latin1.txt", "caf\xE9");
  fs::create_directories(dir / "folder");
  ::mkfifo((dir / "pipe").c_str(), 0600);
  EqTestFolder::write(dir / "big.txt", "");
  // One byte over the limit, 16777217 bytes, is the smallest size refused. Resizing sets the
  // length without writing that much data.
  fs::resize_file(dir / "big.txt", transcript_files::kMaxReadBytes + 1);
  // The target is readable and lies in the same folder, so the refusal can only come from the link
  // itself.
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");

  // Each name is picked before it is read, so these answers come from opening and checking the
  // file and not from the path guard. A missing file is the empty text and not an error. The pipe
  // has no writer, so a blocking open would hang the test here.
  const std::pair<const char*, std::string> cases[] = {
      {"notes.txt", R"("line\né")"},
      {"missing.txt", R"("")"},
      {"notes.txt/below", R"("")"},  // ENOTDIR: nothing there either
      {"latin1.txt", "error: Failed to read: stream did not contain valid UTF-8"},
      {"folder", "error: Failed to read: Is a directory (os error 21)"},
      {"pipe", "error: Failed to read: not a regular file"},
      {"big.txt", "error: Failed to read: file is larger than 16 MiB"},
      {"link.txt", "error: Failed to read: Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(invoke_text("read_file_content", path_args(chosen(name))), expected);
  }
}

// Only a file that does not exist reads as empty. If a refused open did too, the page would show
// an empty document for a file that has content.
TEST_F(HistoryTest, AnUnreadableFileIsAnErrorNotAnEmptyDocument) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string path = chosen("private.txt");
  EqTestFolder::write(path, "mine");
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(invoke_text("read_file_content", path_args(path)),
            "error: Failed to read: Permission denied (os error 13)");
}

TEST_F(HistoryTest, OnlyPathsTheUserPickedOrTheRememberedOneAreTouched) {
  const std::string home = dir.string();
  EqTestFolder::write(dir / ".bashrc", "original rc");
  EqTestFolder::write(dir / ".ssh" / "id_ed25519", "PRIVATE KEY");
  fs::create_symlink(dir / ".ssh" / "id_ed25519", dir / "key-link");
  // The one picked path in this test; the paths refused below are measured against it.
  const std::string picked = chosen("notes/lesson.txt");
  fs::create_directories(dir / "notes");

  // The guard compares path text and resolves nothing. The spelling with "/./" is refused although
  // it names the picked file, and so are the relative form, the detour through ".." and the link
  // to the key.
  const std::string refused[] = {
      home + "/.bashrc",
      home + "/.ssh/id_ed25519",
      home + "/key-link",
      home + "/notes/../.bashrc",
      home + "/notes/./lesson.txt",
      "notes/lesson.txt",
      "",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(invoke_text("read_file_content", path_args(path)), "error: Failed to read: path not permitted");
    EXPECT_EQ(invoke_text("save_translations_raw", raw_args(path, "pwned")),
              "error: Failed to save: path not permitted");
    EXPECT_EQ(invoke_text("save_translations", path_args(path)), "error: Failed to save: path not permitted");
    // The added letter matters for the last entry: an empty path would be accepted as a request to
    // forget the remembered one, while "x" has to pass the guard.
    EXPECT_EQ(invoke_text("set_save_path", path_args(path + "x")), "error: Failed to save: path not permitted");
  }
  EXPECT_EQ(EqTestFolder::read(dir / ".bashrc"), "original rc");
  EXPECT_EQ(EqTestFolder::read(dir / ".ssh" / "id_ed25519"), "PRIVATE KEY");
  // None of the refused set_save_path calls may have left a path behind, since a remembered path
  // is permitted from then on.
  EXPECT_EQ(invoke_text("get_save_path"), "null");

  // The picked path works, and once remembered it keeps working in a later run.
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(picked, "first")), "null");
  EXPECT_EQ(invoke_text("set_save_path", path_args(picked)), "null");
  // Emptying the picked list stands for a restart. From here on the path is permitted only through
  // save_path.txt, so set_save_path has to come before this line.
  chosen_paths::forget_all();
  EXPECT_EQ(invoke_text("read_file_content", path_args(picked)), R"("first")");
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(picked, "second")), "null");
  // Remembering the same path again needs no new pick, because the remembered path itself passes
  // the guard.
  EXPECT_EQ(invoke_text("set_save_path", path_args(picked)), "null");
  EXPECT_EQ(EqTestFolder::read(picked), "second");
}

// A picked file whose name is not UTF-8 reaches the page as its file URI; the page hands that text back and the
// command writes, reads and remembers the same file.
TEST_F(HistoryTest, APickedPathThatIsNotUtf8WorksThroughItsPageText) {
  const std::string picked = chosen("le\xE7on.txt");
  const std::string page_text = paths::page_text_of_path(picked);
  // If both texts were equal, the rest of the test would pass without any conversion taking place.
  ASSERT_NE(page_text, picked);
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(page_text, "first")), "null");
  EXPECT_EQ(EqTestFolder::read(picked), "first");
  EXPECT_EQ(invoke_text("read_file_content", path_args(page_text)), R"("first")");
  EXPECT_EQ(invoke_text("set_save_path", path_args(page_text)), "null");
  chosen_paths::forget_all();
  // The file stores the text the page sent and not the raw path, so the page gets back the same
  // text, here compared as JSON.
  EXPECT_EQ(invoke_text("get_save_path"), json::write_compact(json::Value(page_text)));
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(page_text, "second")), "null");
  EXPECT_EQ(EqTestFolder::read(picked), "second");
  // The longer text stands for a different file, which was neither picked nor remembered.
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(page_text + "x", "no")),
            "error: Failed to save: path not permitted");
}

TEST_F(HistoryTest, WritesNeverFollowALinkTheUserDidNotPick) {
  EqTestFolder::write(dir / "target.txt", "keep");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  // The link itself is picked, so the guard lets it through and the refusal has to come from the
  // file writer.
  const std::string link = chosen("link.txt");
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(link, "x")),
            "error: Failed to save: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(EqTestFolder::read(dir / "target.txt"), "keep");
  // The link must survive as well: replacing it with a regular file would spare the target but
  // still change what the user had there.
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
}

TEST_F(HistoryTest, AFailedWriteLeavesThePreviousTranscriptWhole) {
  const std::string path = chosen("lesson.txt");
  ASSERT_EQ(invoke_text("save_translations_raw", raw_args(path, "previous lesson")), "null");
  // Sets mode 0640, which the last part of the test expects to find again after a successful
  // write.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  std::string answer;
  std::string answer2;
  {
    // Both saves are 1 MiB or more against a limit of 65536 bytes, so they fail while writing. The
    // answers are kept outside the block and compared once the limit object is gone.
    testing::FileSizeLimit limit(64 * 1024);
    answer = invoke_text("save_translations_raw", raw_args(path, std::string(1024 * 1024, 'x')));
    set_history({{1, std::string(1024 * 1024, 'y'), ""}});
    answer2 = invoke_text("save_translations", path_args(path));
  }

  EXPECT_EQ(answer, "error: Failed to save: File too large (os error 27)");
  EXPECT_EQ(answer2, "error: Failed to save: File too large (os error 27)");
  EXPECT_EQ(EqTestFolder::read(path), "previous lesson");
  // The transcript must be the only entry in the folder, so a failed write may not leave a
  // temporary file beside it.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename(), "lesson.txt");

  // A successful write keeps the file's permissions.
  ASSERT_EQ(invoke_text("save_translations_raw", raw_args(path, "new")), "null");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(invoke_text("save_translations_raw", raw_args(chosen("no-such-folder/x.txt"), "x")),
            "error: Failed to save: No such file or directory (os error 2)");
}

TEST_F(HistoryTest, RememberedPathIsTrimmedWhenReadAndKeptAsSent) {
  const std::string path = chosen("lesson.txt");
  EXPECT_EQ(invoke_text("get_save_path"), "null");
  // The surrounding white space is trimmed for the permission check only. The file receives the
  // text as sent, and the trimming happens again on reading.
  EXPECT_EQ(invoke_text("set_save_path", path_args(" " + path + "\n")), "null");
  EXPECT_EQ(invoke_text("get_save_path"), json::quote(path));
  EXPECT_EQ(EqTestFolder::read(transcript_files::save_path_file()), " " + path + "\n");
  EXPECT_EQ(invoke_text("set_save_path", path_args("")), "null");  // Save As forgets it
  EXPECT_EQ(invoke_text("get_save_path"), "null");
  EXPECT_EQ(EqTestFolder::read(transcript_files::save_path_file()), "");
  // Damaged content counts as no remembered path, so the page gets null and not an error.
  EqTestFolder::write(transcript_files::save_path_file(), "\xFF\xFE");
  EXPECT_EQ(invoke_text("get_save_path"), "null");
  EXPECT_EQ(transcript_files::save_path_file().parent_path(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "Voxantra");
}

}  // namespace
}  // namespace voxantra
