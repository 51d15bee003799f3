// Shared pieces of the settings tests: a private folder per test, files written into it with
// chosen modification times, and python3 as the second reader of the INI files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "testsupport/peer.h"

class TestFolder {
 public:
  TestFolder() {
    char name[] = "/tmp/tvk_settings_XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string At(const std::string& relative) const { return path_ + relative; }

 private:
  std::string path_;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Each call stamps a later modification time than the one before, so changes are always seen.
inline void WriteFileStamped(const std::string& path, const std::string& bytes) {
  static long stamp = 1900000000;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ++stamp;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline std::string RunCommand(const std::string& command) { return TestPeer::Run(command); }

// Every "section:key=value" line configparser reads from the file, sorted, values raw.
inline std::string ConfigParserListing(const std::string& path) {
  return RunCommand(
      "python3 -c \"import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "print('\\n'.join(sorted(s+':'+k+'='+v for s in c.sections() for k,v in c.items(s))))\" " + path);
}
