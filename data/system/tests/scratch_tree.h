// A fresh folder under /tmp for one test, with helpers to write files, make folders and
// links in it; removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchTree {
 public:
  ScratchTree() {
    char name[] = "/tmp/tvk_system_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~ScratchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = At(name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(At(name));
    return At(name);
  }
  std::string Link(const std::string& name, const std::string& target) const {
    std::filesystem::create_symlink(target, At(name));
    return At(name);
  }
  std::string At(const std::string& name) const { return name.empty() ? path_ : path_ + "/" + name; }
  // The bytes of any file, "" when it cannot be read.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
