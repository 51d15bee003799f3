// xEvalq: the query tool's evaluator in an Xt window. It starts as evalq does, opens one
// window (Quit, EvalQ, a file-name field and open above the query area), and evaluates the
// query area through two temporary files on the Xt event loop, its only thread.
#pragma once

// -1 after a start-up failure; otherwise it does not return: Quit and the window manager's
// close end the process with status 0.
int XEvalqMain(int argc, char** argv);
