// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/tvk_data_XXXXXX";
    // mkdtemp replaces the X's in place, which is why the name is a writable array.
    path_ = mkdtemp(name) ? name : "";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
