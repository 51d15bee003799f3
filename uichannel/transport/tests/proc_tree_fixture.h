// A fixture /proc tree for the X session searches: processes with their parent, real user and
// environment, read through LinuxProcessFacts rooted at the tree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"

class ProcTree {
 public:
  void Process(std::int64_t pid, std::int64_t parent, std::int64_t uid, const std::vector<std::string>& environment) {
    const std::string folder = "proc/" + std::to_string(pid) + "/";
    std::string stat = std::to_string(pid) + " (sh) S " + std::to_string(parent) + " 1 1";
    for (int i = 0; i < 18; ++i) stat += " 0";
    tree_.Write(folder + "stat", stat + "\n");
    const std::string id = std::to_string(uid);
    tree_.Write(folder + "status", "Name:\tsh\nUid:\t" + id + "\t" + id + "\t" + id + "\t" + id +
                                       "\nGid:\t0\t0\t0\t0\n");
    std::string bytes;
    for (const std::string& entry : environment) bytes += entry + '\0';
    tree_.Write(folder + "environ", bytes);
  }
  // A process whose record cannot be read, though it is listed.
  void Unreadable(std::int64_t pid, std::int64_t uid, const std::vector<std::string>& environment) {
    Process(pid, 1, uid, environment);
    std::remove(tree_.At("proc/" + std::to_string(pid) + "/stat").c_str());
  }
  // Every process gone.
  void Clear() const {
    std::error_code ignored;
    std::filesystem::remove_all(tree_.At("proc"), ignored);
  }
  const std::string& Path() const { return tree_.Path(); }

 private:
  ScratchTree tree_;
};
