// The root folder and the system folder: both the folder "/"; and the default web browser,
// which this platform never has.
#include <new>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/filesystem_object.h"

namespace {

int RootFolder(void* result, void*, void*, void*, void*) {
  folder made(filesystem_object::CheckedPath("/"));
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) folder(made);
  return 1;
}

int DefaultWebBrowser(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct RootFolderInspectors {
  StaticRegistrations<0, 3> r;
  RootFolderInspectors() {
    r.Property("root folder", "root folders", "", "", "folder", RootFolder, nullptr, NoCacheHook);
    r.Property("system folder", "system folders", "", "", "folder", RootFolder, nullptr, NoCacheHook);
    r.Property("default web browser", "default web browsers", "", "", "file", DefaultWebBrowser, nullptr,
               NoCacheHook);
  }
};

const RootFolderInspectors rootFolderInspectors;

}  // namespace
