// Stands in for a downloaded AppImage: writes how it was started (argument count, whether it leads its own session,
// its open descriptors) to the file named by VOX_UPDATE_RECORD, then ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char**) {
  const char* record = std::getenv("VOX_UPDATE_RECORD");
  if (!record) return 2;
  std::string fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(d)) continue;
      fds += (fds.empty() ? "" : ",") + name;
    }
    ::closedir(d);
  }
  const std::string temp = std::string(record) + ".part";
  std::FILE* out = std::fopen(temp.c_str(), "w");
  if (!out) return 3;
  std::fprintf(out, "args=%d\nown_session=%d\nfds=%s\n", argc - 1, ::getsid(0) == ::getpid() ? 1 : 0, fds.c_str());
  std::fclose(out);
  return std::rename(temp.c_str(), record) == 0 ? 0 : 4;
}
