// EvalqDriver: what the command line asked the query tool to do (input files, "-showtypes",
// "-t", the "-o" output name), and the two modes a person runs: interactive evaluation of lines
// typed at the "Q: " prompt and file-driven evaluation of query files.
#pragma once

#include <string>
#include <vector>

class EvalContext;

struct EvalqDriver {
  std::vector<std::string> inputFiles;  // UTF-8, in command-line order
  bool showTypes = false;
  bool timing = false;
  std::string outputName;  // UTF-8; empty without "-o"

  void RunInteractive(EvalContext& context);
  void EvaluateFiles(EvalContext& context);
};
