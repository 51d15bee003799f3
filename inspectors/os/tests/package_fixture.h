// A package database folder for one test: a fresh root under /tmp that TVK_ROOT names while
// the fixture lives, its /var/sadm/pkg with the packages a test adds, and a package database
// of its own that the inspectors read instead of the process's.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/os/svr4_package_database.h"
#include "inspectors/os/svr4_package_library.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/types/value_text.h"

class PackageFixture {
 public:
  PackageFixture() {
    if (const char* root = std::getenv("TVK_ROOT")) savedRoot_ = root;
    ::setenv("TVK_ROOT", tree.Path().c_str(), 1);
    tree.Folder("var/sadm/pkg");
  }
  ~PackageFixture() {
    if (savedRoot_) {
      ::setenv("TVK_ROOT", savedRoot_->c_str(), 1);
    } else {
      ::unsetenv("TVK_ROOT");
    }
  }
  PackageFixture(const PackageFixture&) = delete;
  PackageFixture& operator=(const PackageFixture&) = delete;

  // Writes the package's pkginfo file; returns its path.
  std::string Add(const std::string& instance, const std::string& pkginfo) const {
    return tree.Write("var/sadm/pkg/" + instance + "/pkginfo", pkginfo);
  }
  std::string PackageFolder() const { return tree.At("var/sadm/pkg"); }
  PkgDb& Database() { return database_; }

  ScratchTree tree;

 private:
  std::optional<std::string> savedRoot_;
  FolderPackageLibrary library_;
  PkgDb database_{library_};
  ScopedInspectedPackageDatabase scope_{database_};
};

// The values of an expression, each as its text.
inline std::vector<std::string> Values(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText(text));
  guard->EndParse();
  std::vector<std::string> values;
  for (const void* v = guard->First(); v; v = guard->Next()) values.push_back(ValueText(guard->ResultType(), v));
  return values;
}
