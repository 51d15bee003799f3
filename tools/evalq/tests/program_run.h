// Runs the built evalq as a user would: in a temporary data root, with given arguments, a
// given standard input and environment, collecting its output, error text and exit status.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// Every file directly in the folder, by name, with its bytes.
std::map<std::string, std::string> FolderContents(const std::string& path);

// Runs evalq in `workingFolder` with TVK_ROOT=`root` plus `environment` (an empty value unsets).
ProgramResult RunEvalq(const std::vector<std::string>& arguments, const std::string& input, const std::string& root,
                       const std::string& workingFolder, const std::map<std::string, std::string>& environment = {});
// The same with the evalq program at `program` (a copy placed elsewhere). `beforeExec`, when
// given, runs in the child just before evalq starts; a text it answers is written to the
// child's error output and the child ends with status 126 instead.
ProgramResult RunEvalqAt(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& root, const std::string& workingFolder,
                         const std::map<std::string, std::string>& environment = {},
                         const std::function<std::string()>& beforeExec = {});
