/*
 * Finds the nearest .env file, decides whether its ownership and permissions allow it to be used,
 * parses it and copies selected entries into the process environment. load() drives the sequence:
 * find, read_trusted, parse, then two name filters for each entry. Parsing finishes before the
 * first variable is set, so a malformed line anywhere leaves the environment unchanged. The
 * functions share no state of their own; the process environment is the only thing changed, so
 * load() belongs before other threads start reading it.
 */
#include "shell/dotenv.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/utf8.h"

namespace voxantra::dotenv {
namespace {

// The carriage return is removed only at the end, which lets files with CRLF line endings parse
// like those with LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool valid_key(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return !(k.front() >= '0' && k.front() <= '9');
}

// Expects an already trimmed value; its first character selects the quoting rule. Whatever follows
// a closing quote is dropped, so 'a b' # note gives a b.
Result<std::string, std::string> parse_value(std::string_view v) {
  if (v.empty()) return std::string();
  if (v.front() == '\'') {
    auto end = v.find('\'', 1);
    if (end == std::string_view::npos) return make_err(std::string("unterminated single quote"));
    return std::string(v.substr(1, end - 1));
  }
  if (v.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
      char c = v[i];
      if (c == '"') return out;
      // The escaped character is consumed here, so \" does not end the value; an escape other than
      // n, t or r yields the character itself. A backslash that ends the input is kept as text,
      // and the value then fails as unterminated.
      if (c == '\\' && i + 1 < v.size()) {
        char n = v[++i];
        out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        continue;
      }
      out += c;
    }
    return make_err(std::string("unterminated double quote"));
  }
  // Only a # preceded by a space starts a comment: a#b stays whole, while a  # b is cut to "a "
  // and trimmed to a.
  auto hash = v.find(" #");
  if (hash != std::string_view::npos) v = v.substr(0, hash);
  return std::string(trim(v));
}

constexpr std::string_view kOwnPrefix = "VOXANTRA_";

// A group that holds only `uid`: named after the user and listing no other member (the per-user group that
// Debian's default umask leaves writable).
bool private_group_of(gid_t gid, uid_t uid) {
  const passwd* user = getpwuid(uid);
  if (!user) return false;
  const std::string user_name = user->pw_name;
  const gid_t primary = user->pw_gid;
  const group* g = getgrgid(gid);
  // The group must pass three tests: it exists, it is the user's primary group, and it bears the
  // user's name. A failed lookup counts as not private.
  if (!g || gid != primary || user_name != g->gr_name) return false;
  // gr_mem ends with a null pointer. An empty list passes, since a user's primary group need not
  // list that user.
  for (char** member = g->gr_mem; *member; ++member) {
    if (user_name != *member) return false;
  }
  return true;
}

// Every VOXANTRA_ variable that chooses a peer, a file to write or a program: the relay (the learner's API key),
// the maker's service (sign-in, the update manifest and with it the installer), the live-model host (its key), the
// speech provider's hosts (the provider key), the region tool, and the save path the automation dialogs answer.
constexpr std::string_view kEnvironmentOnly[] = {
    "VOXANTRA_RELAY_URL", "VOXANTRA_SERVICE_URL", "VOXANTRA_LIVE_HOST",      "VOXANTRA_TTS_HOST",
    "VOXANTRA_STT_HOST",  "VOXANTRA_SNIP_TOOL",   "VOXANTRA_TEST_SAVE_PATH",
};

}  // namespace

bool environment_only(std::string_view name) {
  for (std::string_view only : kEnvironmentOnly) {
    if (name == only) return true;
  }
  return false;
}

// The size comparison is strict, so the bare nine-character prefix with nothing after it is
// refused.
bool accepted_name(std::string_view name) { return name.size() > kOwnPrefix.size() && name.starts_with(kOwnPrefix); }

Status<std::string> trusted(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return make_err(std::string("it is not a regular file"));
  // The effective user is what counts: a process running as root refuses a file that belongs to an
  // ordinary user.
  const uid_t me = ::geteuid();
  if (st.st_uid != me) return make_err("it belongs to user " + std::to_string(st.st_uid) + ", not to us");
  if (st.st_mode & S_IWOTH) return make_err(std::string("anyone may write it"));
  // Mode 0660 therefore passes when the group is the user's own private one and fails for a group
  // shared with others.
  if ((st.st_mode & S_IWGRP) && !private_group_of(st.st_gid, me)) {
    return make_err("group " + std::to_string(st.st_gid) + " may write it");
  }
  return ok_unit();
}

Result<std::map<std::string, std::string>, std::string> parse(std::string_view text) {
  std::map<std::string, std::string> vars;
  std::size_t line_no = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so the number in an error matches what
    // an editor shows.
    ++line_no;
    auto nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    // A last line without a newline is still handled: npos makes substr take the rest, and the
    // emptied text ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = trim(line.substr(7));
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return make_err("line " + std::to_string(line_no) + ": expected KEY=VALUE");
    auto key = trim(line.substr(0, eq));
    if (!valid_key(key)) return make_err("line " + std::to_string(line_no) + ": invalid key");
    auto value = parse_value(trim(line.substr(eq + 1)));
    if (!value) return make_err("line " + std::to_string(line_no) + ": " + value.error());
    // A key that appears twice keeps its last value.
    vars[std::string(key)] = std::move(value).value();
  }
  return vars;
}

std::optional<std::filesystem::path> find(const std::filesystem::path& start) {
  std::error_code ec;
  auto dir = std::filesystem::absolute(start, ec);
  if (ec) return std::nullopt;
  for (;;) {
    auto candidate = dir / ".env";
    // The nearest match ends the search even if read_trusted later refuses it; no parent is tried
    // instead. This test follows links, so a linked .env is found here and then refused when
    // opened. A directory named .env is passed over.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // The root folder is its own parent, which is what ends the climb.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

Result<std::string, std::string> read_trusted(const std::filesystem::path& file) {
  // One descriptor for the check and the read: the name may be swapped for a link or another file in between.
  // Not following a link, and not waiting on a pipe put in the file's place.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_err("cannot open it: " + os_error_text(errno));
  // Closes the descriptor on every return below. The error texts are built from errno before this
  // destructor runs, so close() cannot alter them.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_err("cannot inspect it: " + os_error_text(errno));
  if (auto ok = trusted(st); !ok) return make_err(std::move(ok).error());
  // Refuses a large file before reading any of it; exactly 65536 bytes is still accepted.
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    return make_err("it is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before any data arrived, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_err("cannot read it: " + os_error_text(errno));
    if (n == 0) break;
    // The limit is checked again because the file may grow after fstat reported its size.
    if (text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      return make_err("it is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

Status<std::string> load(const std::filesystem::path& start) {
  auto path = find(start);
  if (!path) return make_err(std::string("no .env file found"));
  auto text = read_trusted(*path);
  if (!text) {
    VOX_LOG_WARN(logging::target::kApp, "ignoring {}: {}", path->string(), text.error());
    return make_err("untrusted " + path->string() + ": " + text.error());
  }
  auto vars = parse(text.value());
  if (!vars) return make_err(std::move(vars).error());
  std::string skipped, kept_out;
  for (const auto& [k, v] : vars.value()) {
    if (!accepted_name(k)) {
      skipped += (skipped.empty() ? "" : ", ") + k;
      continue;
    }
    if (environment_only(k)) {
      kept_out += (kept_out.empty() ? "" : ", ") + k;
      continue;
    }
    const char* existing = std::getenv(k.c_str());
    // A value that is set but is not valid UTF-8 counts as absent and is overwritten, which is why
    // setenv is called with its overwrite flag.
    if (existing && utf8::is_valid(existing)) continue;
    ::setenv(k.c_str(), v.c_str(), 1);
  }
  if (!kept_out.empty()) {
    VOX_LOG_WARN(logging::target::kApp,
                 "{}: ignored {}: where keys and traffic go and which program runs are taken only from the "
                 "process environment",
                 path->string(), kept_out);
  }
  if (!skipped.empty()) {
    VOX_LOG_WARN(logging::target::kApp, "{}: not a setting of this application, left alone: {}", path->string(),
                 skipped);
  }
  return ok_unit();
}

}  // namespace voxantra::dotenv
