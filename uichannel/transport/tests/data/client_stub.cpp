// Stand-in for the UI client in the launch tests. Writes how it was started into the folder
// its argument names (argv, environ, ids, open descriptors, what its standard error is and its
// pid, one entry a line), maps a window on its display, sends the bytes of the folder's
// "announce" file when there is one, then echoes every byte of its standard input to its
// standard output until end of input.
// When the folder holds "frames", each frame received (4-byte big-endian length, then the
// document) is also kept there as a file of its own, numbered from 0000.
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  const auto write = [&](const char* name, const std::string& text) {
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".part";
    if (FILE* file = std::fopen(temporary.c_str(), "w")) {
      std::fputs(text.c_str(), file);
      std::fclose(file);
      std::rename(temporary.c_str(), path.c_str());
    }
  };
  std::string text;
  for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
  write("argv", text);
  text.clear();
  for (char** entry = environ; *entry; ++entry) text += std::string(*entry) + "\n";
  write("environ", text);
  gid_t groups[64];
  const int count = getgroups(64, groups);
  text = std::to_string(getuid()) + " " + std::to_string(geteuid()) + " " + std::to_string(getgid()) + " " +
         std::to_string(getegid()) + "\n";
  for (int i = 0; i < count; ++i) text += std::to_string(groups[i]) + (i + 1 < count ? " " : "");
  write("ids", text + "\n");
  // The descriptors open before this program opened any of its own.
  text.clear();
  if (DIR* fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
      text += std::string(entry->d_name) + "\n";
    }
    closedir(fds);
  }
  write("fds", text);
  char target[256] = {};
  const ssize_t length = readlink("/proc/self/fd/2", target, sizeof target - 1);
  write("stderr", length > 0 ? std::string(target, static_cast<std::size_t>(length)) + "\n" : "closed\n");
  write("pid", std::to_string(getpid()) + "\n");

  Display* display = XOpenDisplay(nullptr);
  if (display != nullptr) {
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 200, 100, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "XTVKClientUI stub");
    XMapWindow(display, window);
    XSync(display, False);
  }
  write("display", display != nullptr ? "open\n" : "failed\n");

  if (FILE* announce = std::fopen((folder + "/announce").c_str(), "rb")) {
    char bytes[4096];
    for (std::size_t n; (n = std::fread(bytes, 1, sizeof bytes, announce)) > 0;) {
      if (::write(1, bytes, n) != static_cast<ssize_t>(n)) return 1;
    }
    std::fclose(announce);
  }
  const std::string frames = folder + "/frames";
  const bool keepFrames = access(frames.c_str(), F_OK) == 0;
  std::string pending;
  int kept = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    if (keepFrames) {
      pending.append(buffer, static_cast<std::size_t>(n));
      while (pending.size() >= 4) {
        const auto byte = [&](int i) { return static_cast<std::size_t>(static_cast<unsigned char>(pending[i])); };
        const std::size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (pending.size() < 4 + length) break;
        char name[32];
        std::snprintf(name, sizeof name, "frames/%04d.xml", kept++);
        write(name, pending.substr(4, length));
        pending.erase(0, 4 + length);
      }
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t put = ::write(1, buffer + done, static_cast<size_t>(n - done));
      if (put <= 0) return 1;
      done += put;
    }
  }
  if (display != nullptr) XCloseDisplay(display);
  return 0;
}
