// EvalqDriver: what the command line asked the query tool to do (input files, "-showtypes",
// "-t", the "-o" output name), the two modes a person runs (interactive evaluation of lines
// typed at the "Q: " prompt and file-driven evaluation of query files) and the agent's query
// child, which serves the agent on standard input and output.
#pragma once

#include <string>
#include <vector>

class EvalContext;
class EVALQEvalContext;

struct EvalqDriver {
  std::vector<std::string> inputFiles;  // UTF-8, in command-line order
  bool showTypes = false;
  bool timing = false;
  std::string outputName;  // UTF-8; empty without "-o"

  void RunInteractive(EvalContext& context);
  // False when an input file could not be opened or read; the other files are still answered.
  bool EvaluateFiles(EvalContext& context);
  // Serves the agent until the child-worker protocol ends; failures end it quietly.
  void RunChildWorker(EVALQEvalContext& context);
};
