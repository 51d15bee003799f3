// The query tool evalq; everything but this entry lives in the tools_evalq library.
#include "tools/evalq/evalq_main.h"

int main(int argc, char** argv) { ExitEvalq(EvalqMain(argc, argv)); }
