// A program where any user can reach and run it. A checkout in a folder that only its owner
// may enter (a clone in root's home folder) holds programs that a child run as another user
// cannot execute; such a child runs this copy instead. Header only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace TestPeer {

namespace ReachableProgramDetail {

// The folder of the copies, made on first use and removed with the process.
struct Folder {
  std::string path;
  std::map<std::string, std::string> copies;
  Folder() {
    char pattern[] = "/tmp/tvk-programs-XXXXXX";
    if (::mkdtemp(pattern)) {
      path = pattern;
      ::chmod(path.c_str(), 0755);
    }
  }
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

inline Folder& Copies() {
  static Folder folder;
  return folder;
}

}  // namespace ReachableProgramDetail

// The path of a copy of `program` that every user may execute (a hard link when the program
// itself may be run by all and the link can be made), or `program` itself when no copy could
// be made.
inline std::string ReachableProgram(const std::string& program) {
  ReachableProgramDetail::Folder& folder = ReachableProgramDetail::Copies();
  if (folder.path.empty()) return program;
  if (const auto found = folder.copies.find(program); found != folder.copies.end()) return found->second;
  const std::string copy =
      folder.path + "/" + std::to_string(folder.copies.size()) + "-" + std::filesystem::path(program).filename().string();
  struct stat status {};
  const bool runnableByAll = ::stat(program.c_str(), &status) == 0 && (status.st_mode & 0005) == 0005;
  if (!runnableByAll || ::link(program.c_str(), copy.c_str()) != 0) {
    std::error_code error;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error || ::chmod(copy.c_str(), 0755) != 0) return program;
  }
  folder.copies.emplace(program, copy);
  return copy;
}

}  // namespace TestPeer
