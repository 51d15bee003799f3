// One action's folder of the download area, where the download steps keep its files: a storage
// folder in a fresh scratch folder, set as the agent's, and "__Download/Site/5" below it. It
// answers as a ScratchFolder or ScratchTree does, for the action's folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "data/tests/scratch_folder.h"
#include "platform/files/storage_locations.h"

class StoredActionFolder {
 public:
  explicit StoredActionFolder(const std::string& below = "__Download/Site/5")
      : path_(storage_.Path() + "/" + below) {
    StorageLocations::SetStorageLocation(FileLocation(storage_.Path()));
    std::filesystem::create_directories(path_);
  }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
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
  const std::string& Path() const { return path_; }
  const std::string& Storage() const { return storage_.Path(); }

 private:
  ScratchFolder storage_;
  std::string path_;
};
