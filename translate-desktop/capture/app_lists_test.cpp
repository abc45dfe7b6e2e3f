/*
 * Checks the rules behind the application lists on invented names, command lines and process
 * snapshots, so neither a display nor the real process table is needed. The first tests fix each
 * name rule by itself through a table of cases: hidden hosts, browser roles and icons. The two
 * list tests then run those rules together with filtering, sorting and removal of duplicates, on
 * entries built by proc. The last test fixes the exact JSON text. The tests share no state and can
 * run in any order.
 */
#include "capture/app_lists.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace voxantra {
namespace {

TEST(ExcludedHostProcess, SystemShellAndHelpersAreLeftOutApplicationsAreNot) {
  struct Case {
    const char* lower;
    bool excluded;
  };
  // Near misses matter as much as hits: "nautilus" is excluded but "nautilus-share" is not, so
  // that name must match whole, while "systemd-logind" is caught by how it begins.
  const Case cases[] = {
      {"gnome-shell", true},
      {"nautilus", true},
      {"pulseaudio", true},
      {"xorg", true},
      {"systemd", true},
      {"gnome-terminal-server", true},
      {"gsd-media-keys", true},
      {"xdg-desktop-portal-gtk", true},  // by their beginning
      {"webkitwebprocess", true},
      {"systemd-logind", true},
      {"gnome-keyring-daemon", true},
      {"goa-daemon", true},
      {"baloo_file_extractor", true},  // by a part
      {"voxantra", true},
      {"voxantra-helper", true},
      {"firefox-esr", false},
      {"vlc", false},
      {"code", false},
      {"xterm", false},
      {"teams", false},
      {"nautilus-share", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_host_process(c.lower), c.excluded) << c.lower;
}

TEST(BrowserChildKind, RoleFromTheCommandLineOfBrowserFamiliesOnly) {
  struct Case {
    const char* lower;
    std::vector<std::string> args;
    const char* role;
  };
  // Arguments match whatever their case, as "--TYPE=GPU-PROCESS" shows. The msedge row also
  // contains "type=audio" inside its sub-type, so the utility rule has to win over the audio one.
  // An unlisted type such as zygote falls back to "Browser".
  const Case cases[] = {
      {"chrome", {"/opt/google/chrome/chrome"}, "Browser"},
      {"chrome", {"/opt/google/chrome/chrome", "--type=renderer", "--lang=en"}, "Renderer"},
      {"chromium", {"/usr/lib/chromium/chromium", "--TYPE=GPU-PROCESS"}, "GPU"},
      {"msedge", {"msedge", "--type=utility", "--utility-sub-type=audio.mojom.AudioService"}, "Utility"},
      {"brave", {"brave", "--type=audio"}, "Audio"},
      {"vivaldi-bin", {"vivaldi-bin", "--type=zygote"}, "Browser"},
      // The first matching rule decides, and "type=gpu" also matches inside a longer word.
      {"opera", {"opera", "--type=renderer --type=gpu-process"}, "Renderer"},
      {"chrome", {"chrome", "--foo-type=gpux"}, "GPU"},
      {"firefox-esr", {"/usr/lib/firefox-esr/firefox-esr", "-contentproc", "-childID", "3"}, "Content"},
      {"firefox", {"/usr/bin/firefox"}, "Browser"},
      {"vlc", {"vlc", "--type=renderer"}, ""},
      {"chrome", {}, "Browser"},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_child_kind(c.lower, c.args), c.role) << c.lower;
}

TEST(AppIcon, FirstMatchingRowGivesTheIcon) {
  struct Case {
    const char* name;
    const char* icon;
  };
  // Names match in either case and by a part, so "Chrome" and "firefox-esr" share an icon; a name
  // without a matching row, the empty one included, gets the general 📱.
  const Case cases[] = {
      {"Chrome", "🌐"},
      {"chromium", "🌐"},
      {"firefox-esr", "🌐"},
      {"Discord", "💬"},
      {"spotify", "🎵"},
      {"zoom", "📞"},
      {"Teams", "📞"},
      {"vlc", "▶️"},
      {"mpv", "▶️"},
      {"obs", "🎥"},
      {"telegram-desktop", "💬"},
      {"youtube-music", "📺"},
      {"steam", "🎮"},
      {"notepad", "📝"},
      {"soffice.bin", "📝"},
      {"code", "💻"},
      {"gamecode", "🎮"},  // the games row first
      {"xterm", "📱"},
      {"", "📱"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_icon_for_name(c.name), c.icon) << c.name;
}

// The parent is 1 in every entry, as no expectation here depends on it.
ProcessInfo proc(std::uint32_t pid, std::string name, std::vector<std::string> args = {}) {
  return {pid, 1, std::move(name), std::move(args)};
}

TEST(AppAudioSessions, WindowOwnersOnlyWithoutHostsSortedByNameThenPid) {
  const std::vector<ProcessInfo> snapshot = {
      proc(10, "nautilus", {"/usr/bin/nautilus"}),
      proc(20, "chrome", {"/opt/google/chrome/chrome"}),
      proc(21, "chrome", {"/opt/google/chrome/chrome", "--type=renderer"}),  // owns no window
      proc(30, "Teams", {"/usr/bin/Teams"}),
      proc(31, "vlc", {}),
      proc(40, "Chrome.EXE", {"C:\\Chrome.EXE"}),
      proc(29, "Teams", {"/usr/bin/Teams", "--second"}),
      proc(50, "", {"/nameless"}),
  };
  // Pid 99 owns a window but has no snapshot entry and must simply not appear. Pids 10 and 50 own
  // windows too, yet drop out as a host and as a nameless process.
  const std::set<std::uint32_t> owners = {10, 20, 30, 31, 40, 29, 50, 99};
  // Teams 29 comes after 30 in the snapshot, so its place here proves the sort by pid. The path is
  // the first argument, or empty without arguments, as for vlc. "Chrome.EXE" gets the browser icon
  // but no role.
  const std::vector<AppAudioSession> want = {
      {20, "chrome", "🌐", "/opt/google/chrome/chrome", "Browser"},
      {40, "Chrome.EXE", "🌐", "C:\\Chrome.EXE", ""},
      {29, "Teams", "📞", "/usr/bin/Teams", ""},
      {30, "Teams", "📞", "/usr/bin/Teams", ""},
      {31, "vlc", "▶️", "", ""},
  };
  EXPECT_EQ(app_audio_sessions_from(snapshot, owners), want);
  EXPECT_TRUE(app_audio_sessions_from(snapshot, {}).empty());
}

TEST(RunningApps, OncePerExactNameWithoutSystemAndDeveloperTools) {
  const std::vector<ProcessInfo> snapshot = {
      proc(5, "systemd"),   proc(6, "Teams"),      proc(7, "Teams"),        proc(8, "teams"),
      proc(9, "bash"),      proc(10, "code"),      proc(11, "cmake"),       proc(12, "x86_64-linux-gnu-g++-12"),
      proc(13, "vim"),      proc(14, "zoom"),      proc(15, "gnome-shell"), proc(16, ""),
      proc(17, "Voxantra"), proc(18, "Setup.exe"), proc(19, "Alpha"),       proc(20, "alpha2"),
      proc(21, "alpha"),
  };
  // Duplicates are judged by exact name, so Teams 7 goes while "teams" 8 stays. Order ignores case
  // and then follows the pid: 19 and 21 come before "alpha2" with 20. "code" is missing although
  // it is no excluded host above, so this list leaves out more than that check does.
  const std::vector<RunningApp> want = {
      {19, "Alpha"}, {21, "alpha"}, {20, "alpha2"}, {18, "Setup.exe"}, {6, "Teams"}, {8, "teams"}, {14, "zoom"},
  };
  EXPECT_EQ(running_apps_from(snapshot), want);
}

TEST(AppListsJson, MembersInDeclarationOrder) {
  // The quotes in the second path make sure that strings are escaped; the icons must come out as
  // plain UTF-8.
  const std::vector<AppAudioSession> sessions = {{42, "vlc", "▶️", "/usr/bin/vlc", ""},
                                                 {7, "chrome", "🌐", "/c \"x\"", "Browser"}};
  EXPECT_EQ(json::write_compact(to_json(sessions)),
            R"([{"pid":42,"name":"vlc","icon":"▶️","path":"/usr/bin/vlc","role":""},)"
            R"({"pid":7,"name":"chrome","icon":"🌐","path":"/c \"x\"","role":"Browser"}])");
  const std::vector<RunningApp> apps = {{3, "zoom"}};
  EXPECT_EQ(json::write_compact(to_json(apps)), R"([{"pid":3,"name":"zoom"}])");
  EXPECT_EQ(json::write_compact(to_json(std::vector<RunningApp>{})), "[]");
}

}  // namespace
}  // namespace voxantra
