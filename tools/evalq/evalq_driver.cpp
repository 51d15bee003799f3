// Placeholder until the evaluator joins: both modes only report that nothing can be evaluated.
#include "tools/evalq/evalq_driver.h"

#include <cstdio>

void EvalqDriver::RunInteractive(EvalContext&) { std::fputs("Error: no relevance evaluator in this build.\n", stderr); }

void EvalqDriver::EvaluateFiles(EvalContext&) { std::fputs("Error: no relevance evaluator in this build.\n", stderr); }
