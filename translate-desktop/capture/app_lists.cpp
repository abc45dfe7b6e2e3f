/*
 * Builds two lists of processes for the user to choose from and turns them into JSON. Both start
 * from a process snapshot: the audio list keeps processes that own a visible window and adds an
 * icon, a browser role and a path, while the running list needs no window but keeps one entry per
 * name. Each has its own exclusion tables, matched against lower-cased names. The *_from functions
 * work only on the data passed to them, and the list_* functions feed them with the live system
 * state. The lists are sorted by name without regard to case, and the JSON keeps that order.
 */
#include "capture/app_lists.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "capture/window_owners.h"

namespace voxantra {
namespace {

// Session and system daemons, the display server and window managers, the desktop shell and its file manager,
// input methods, accessibility and lock screens, the sound server, system monitors and cloud-sync agents: they
// may own windows but are never what the learner wants to hear.
constexpr auto kExcludedHosts = std::to_array<std::string_view>({"init",
                                                                 "systemd",
                                                                 "kthreadd",
                                                                 "dbus-daemon",
                                                                 "dbus-broker",
                                                                 "dbus-broker-launch",
                                                                 "polkitd",
                                                                 "rtkit-daemon",
                                                                 "udisksd",
                                                                 "upowerd",
                                                                 "accounts-daemon",
                                                                 "colord",
                                                                 "avahi-daemon",
                                                                 "networkmanager",
                                                                 "wpa_supplicant",
                                                                 "bluetoothd",
                                                                 "cupsd",
                                                                 "cups-browsed",
                                                                 "packagekitd",
                                                                 "fwupd",
                                                                 "snapd",
                                                                 "agetty",
                                                                 "sshd",
                                                                 "cron",
                                                                 "rsyslogd",
                                                                 "xorg",
                                                                 "x",
                                                                 "xwayland",
                                                                 "xvfb",
                                                                 "xephyr",
                                                                 "mutter",
                                                                 "kwin_x11",
                                                                 "kwin_wayland",
                                                                 "xfwm4",
                                                                 "marco",
                                                                 "muffin",
                                                                 "openbox",
                                                                 "picom",
                                                                 "compton",
                                                                 "gnome-shell",
                                                                 "gnome-flashback",
                                                                 "plasmashell",
                                                                 "cinnamon",
                                                                 "mate-panel",
                                                                 "xfce4-panel",
                                                                 "xfdesktop",
                                                                 "lxpanel",
                                                                 "lxqt-panel",
                                                                 "budgie-panel",
                                                                 "nautilus",
                                                                 "nemo",
                                                                 "nemo-desktop",
                                                                 "caja",
                                                                 "thunar",
                                                                 "dolphin",
                                                                 "pcmanfm",
                                                                 "pcmanfm-qt",
                                                                 "ksmserver",
                                                                 "kded5",
                                                                 "kded6",
                                                                 "krunner",
                                                                 "gnome-session-binary",
                                                                 "xfce4-session",
                                                                 "mate-session",
                                                                 "lxsession",
                                                                 "pulseaudio",
                                                                 "pipewire",
                                                                 "pipewire-pulse",
                                                                 "wireplumber",
                                                                 "fcitx",
                                                                 "fcitx5",
                                                                 "onboard",
                                                                 "florence",
                                                                 "orca",
                                                                 "kmag",
                                                                 "gdm",
                                                                 "gdm3",
                                                                 "gdm-x-session",
                                                                 "gdm-wayland-session",
                                                                 "lightdm",
                                                                 "lightdm-gtk-greeter",
                                                                 "sddm",
                                                                 "sddm-greeter",
                                                                 "gnome-screensaver",
                                                                 "light-locker",
                                                                 "xscreensaver",
                                                                 "kscreenlocker_greet",
                                                                 "xss-lock",
                                                                 "i3lock",
                                                                 "gnome-system-monitor",
                                                                 "ksysguard",
                                                                 "plasma-systemmonitor",
                                                                 "xfce4-taskmanager",
                                                                 "lxtask",
                                                                 "gnome-control-center",
                                                                 "systemsettings",
                                                                 "xfce4-settings-manager",
                                                                 "gnome-terminal-server",
                                                                 "gnome-keyring-daemon",
                                                                 "ssh-agent",
                                                                 "gpg-agent",
                                                                 "kwalletd5",
                                                                 "kwalletd6",
                                                                 "nm-applet",
                                                                 "blueman-applet",
                                                                 "blueman-tray",
                                                                 "update-notifier",
                                                                 "dropbox",
                                                                 "onedrive",
                                                                 "nextcloud",
                                                                 "owncloud",
                                                                 "megasync",
                                                                 "insync"});

// Families of helpers: systemd units, GNOME settings daemons, desktop portals, accessibility bus, virtual file
// systems, indexers, calendar/address-book factories, input methods and the web view's helper processes.
constexpr auto kExcludedHostPrefixes =
    std::to_array<std::string_view>({"systemd-", "gsd-", "xdg-", "at-spi", "gvfs", "tracker-", "evolution-", "ibus-",
                                     "fcitx", "webkit", "goa-", "polkit", "kwin"});

// Daemons by their usual suffix, antivirus scanners, search indexers and portals.
constexpr auto kExcludedHostParts =
    std::to_array<std::string_view>({"daemon", "clamd", "freshclam", "baloo", "portal"});

// Processes of the system itself, the desktop shell, shells and terminals, and the developer tools (the editors and
// the project's own compiler driver and build tool).
constexpr auto kRunningAppsExcludedParts = std::to_array<std::string_view>(
    {"system",   "kthreadd", "dbus", "polkit",     "xorg",     "xwayland",    "xvfb", "gnome-shell", "plasmashell",
     "nautilus", "mutter",   "kwin", "pulseaudio", "pipewire", "wireplumber", "gvfs", "daemon",      "cursor",
     "code",     "bash",     "zsh",  "fish",       "terminal", "tmux",        "g++",  "cmake"});

// An initializer_list does not own its elements. The keyword arrays live as long as the table
// because the rows are brace-initialised in place; a row filled by later assignment would be left
// pointing at a dead array.
struct IconRow {
  std::initializer_list<std::string_view> keywords;
  std::string_view icon;
};

// Rows are tried from the top and the first hit wins, so order matters: "OBS Studio" matches "obs"
// before it gets to "studio" and receives the camera, not the laptop. The row without keywords
// matches everything and must stay last. The size 12 appears in the return type and in the table,
// and both need raising when a row is added.
const std::array<IconRow, 12>& icon_rows() {
  static const std::array<IconRow, 12> rows = {{
      {{"chrome", "chromium", "msedge", "brave", "firefox", "opera", "vivaldi"}, "🌐"},
      {{"discord"}, "💬"},
      {{"spotify", "rhythmbox", "audacious"}, "🎵"},
      {{"zoom", "skype", "teams"}, "📞"},
      {{"vlc", "mpc", "mpv", "totem", "mplayer", "celluloid"}, "▶️"},
      {{"obs"}, "🎥"},
      {{"slack", "telegram", "whatsapp", "messenger", "zalo"}, "💬"},
      {{"youtube"}, "📺"},
      {{"steam", "game"}, "🎮"},
      {{"word", "excel", "powerpoint", "notepad", "soffice", "gedit", "mousepad"}, "📝"},
      {{"code", "vscode", "codium", "studio"}, "💻"},
      {{}, "📱"},
  }};
  return rows;
}

constexpr auto kChromiumFamily =
    std::to_array<std::string_view>({"chrome", "chromium", "chromium-browser", "google-chrome", "msedge", "brave",
                                     "brave-browser", "opera", "vivaldi", "vivaldi-bin"});
constexpr auto kFirefoxFamily = std::to_array<std::string_view>({"firefox", "firefox-esr", "firefox-bin"});

// Plain substring search, case-sensitive, so both sides are expected in lower case. An empty part
// is found in every text, which means that an empty table entry would match every process.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whole-string comparison, for entries too short or too general to be searched for inside a name.
// N is deduced, so the tables can grow without a change here.
template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

// True as soon as one part occurs anywhere in the text; an empty text matches none of the tables
// used here.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower() is undefined for negative values, and
  // bytes of UTF-8 characters are negative where char is signed. In the C locale only A to Z
  // change, so those bytes pass through as they are.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Expects a name already in lower case, since the tables are lower case and nothing is converted
// here. Tests go from exact names to prefixes to parts: "x" is excluded only as a whole name,
// because as a part it would also hit "firefox", while "gsd-power" falls to the prefix "gsd-" and
// "notification-daemon" to the part "daemon".
bool is_excluded_host_process(std::string_view lower) {
  if (is_one_of(lower, kExcludedHosts)) return true;
  for (std::string_view prefix : kExcludedHostPrefixes) {
    // substr() shortens to what is there, so a name shorter than the prefix is compared whole and
    // simply does not match.
    if (lower.substr(0, prefix.size()) == prefix) return true;
  }
  // The last test keeps processes that carry this program's own name out of the list.
  return contains_any(lower, kExcludedHostParts) || contains(lower, "voxantra");
}

// Tells the processes of one browser apart by their command line, as they can share a name. The
// name must be lower case and equal to a family entry; any other program gets an empty role.
std::string browser_child_kind(std::string_view lower, const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  // Joined with spaces and lower-cased once, so a flag is found wherever it stands among the
  // arguments. With no arguments the line is empty, and a browser process then counts as the main
  // one.
  const std::string line = ascii_lower(joined);
  // The order of the tests decides. Chromium's audio service runs with "--type=utility" and
  // "--utility-sub-type=audio...", and the second flag also contains "type=audio"; as utility is
  // tested first, such a process is reported as "Utility".
  if (is_one_of(lower, kChromiumFamily)) {
    if (contains(line, "--type=renderer") || contains(line, "type=renderer")) return "Renderer";
    if (contains(line, "--type=gpu-process") || contains(line, "type=gpu")) return "GPU";
    if (contains(line, "--type=utility") || contains(line, "type=utility")) return "Utility";
    if (contains(line, "--type=audio") || contains(line, "type=audio")) return "Audio";
    // Chromium's main process is started without a type flag, so finding none of the known types
    // means the browser itself. A type not tested above ends up here as well.
    return "Browser";
  }
  // Firefox marks its child processes with -contentproc, and its main process runs without that
  // flag.
  if (is_one_of(lower, kFirefoxFamily)) return contains(line, "-contentproc") ? "Content" : "Browser";
  return "";
}

// Lower-cases the name itself, so callers can pass it as displayed. Keywords match anywhere in the
// name: "Firefox-esr" gets the globe through "firefox".
std::string app_icon_for_name(std::string_view display_name) {
  const std::string lower = ascii_lower(display_name);
  for (const IconRow& row : icon_rows()) {
    // Reaching the row without keywords means nothing above matched, so its icon is the default.
    // Rows placed after it would never be looked at.
    if (row.keywords.size() == 0) return std::string(row.icon);
    for (std::string_view k : row.keywords) {
      if (contains(lower, k)) return std::string(row.icon);
    }
  }
  return "📱";
}

// Keeps a process only if its pid is among the window owners, it has a name, and the name is not
// excluded. Names are not merged: two processes of one application that both own windows give two
// entries, told apart by pid and, for browsers, by role.
std::vector<AppAudioSession> app_audio_sessions_from(const std::vector<ProcessInfo>& snapshot,
                                                     const std::set<std::uint32_t>& window_owners) {
  std::vector<AppAudioSession> out;
  for (const ProcessInfo& p : snapshot) {
    if (!window_owners.count(p.pid) || p.name.empty()) continue;
    // The lower-case copy serves only the lookups; the entry keeps the name in its original
    // spelling.
    const std::string lower = ascii_lower(p.name);
    if (is_excluded_host_process(lower)) continue;
    AppAudioSession s;
    s.pid = p.pid;
    s.role = browser_child_kind(lower, p.args);
    s.name = p.name;  // Linux names carry no ".exe" to strip
    s.icon = app_icon_for_name(s.name);
    // The first argument just as the process was started with it, so it may be a bare command name
    // and not a full path. It is empty when the snapshot has no arguments.
    s.path = p.args.empty() ? std::string() : p.args.front();
    out.push_back(std::move(s));
  }
  // Names that differ only in case compare as equal and are then ordered by pid, so the result
  // does not depend on the snapshot's order. For example "Firefox" with pid 900 comes after
  // "firefox" with pid 300.
  std::sort(out.begin(), out.end(), [](const AppAudioSession& a, const AppAudioSession& b) {
    const std::string la = ascii_lower(a.name), lb = ascii_lower(b.name);
    return la != lb ? la < lb : a.pid < b.pid;
  });
  return out;
}

// Looks at names alone and needs no window, so background programs can appear too. Of several
// processes with the same name, the first one in the snapshot supplies the pid.
std::vector<RunningApp> running_apps_from(const std::vector<ProcessInfo>& snapshot) {
  std::vector<RunningApp> out;
  // Holds exact spellings, so "Slack" and "slack" would be two entries, although sorting treats
  // them as equal.
  std::set<std::string> seen;
  for (const ProcessInfo& p : snapshot) {
    if (p.name.empty() || seen.count(p.name)) continue;
    const std::string lower = ascii_lower(p.name);
    // The exclusions are parts of names, so "system" covers "systemd" as well as
    // "gnome-system-monitor". The length is counted in bytes and has to be at least four, which
    // leaves out short names such as "vlc" or "mpv".
    if (contains_any(lower, kRunningAppsExcludedParts) || p.name.size() < 4 || contains(lower, "voxantra")) continue;
    // Only accepted names are remembered; an excluded one is filtered again each time it turns up,
    // with the same result.
    seen.insert(p.name);
    out.push_back({p.pid, p.name});
  }
  // Names that differ only in case compare as equal here, and the stable sort leaves them in
  // snapshot order instead of an arbitrary one.
  std::stable_sort(out.begin(), out.end(),
                   [](const RunningApp& a, const RunningApp& b) { return ascii_lower(a.name) < ascii_lower(b.name); });
  return out;
}

// The two readings are separate and C++ does not fix which comes first. A process that starts or
// ends between them is in only one of them and is then left out, because an entry needs both.
std::vector<AppAudioSession> list_app_audio_sessions() {
  return app_audio_sessions_from(take_process_snapshot(), visible_window_owners());
}

// Takes a new snapshot on each call, so a pid is only as fresh as the call that returned it.
std::vector<RunningApp> list_running_apps() { return running_apps_from(take_process_snapshot()); }

// The five keys are always present: a program that is not a known browser has an empty "role", and
// one without arguments an empty "path".
json::Value to_json(const AppAudioSession& s) {
  json::Value v = json::object();
  v.add("pid", s.pid).add("name", s.name).add("icon", s.icon).add("path", s.path).add("role", s.role);
  return v;
}

// Carries just the pid and the name; icon, path and role belong to the audio list.
json::Value to_json(const RunningApp& a) {
  json::Value v = json::object();
  v.add("pid", a.pid).add("name", a.name);
  return v;
}

// Elements go through the single-entry overload above and keep their order, so the sorting by name
// reaches the reader of the JSON. An empty list becomes an array without elements.
json::Value to_json(const std::vector<AppAudioSession>& list) {
  json::Array out;
  for (const auto& s : list) out.push_back(to_json(s));
  return out;
}

// Works like the overload for audio sessions; the element type alone decides which keys each entry
// gets.
json::Value to_json(const std::vector<RunningApp>& list) {
  json::Array out;
  for (const auto& a : list) out.push_back(to_json(a));
  return out;
}

}  // namespace voxantra
