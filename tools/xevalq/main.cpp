// The X11 query tool xEvalq; everything but this entry lives in the tools_xevalq library.
#include "tools/xevalq/xevalq_main.h"

#if defined(__SANITIZE_ADDRESS__)
// The X library's locale loader keeps what it loads until the process ends, and the program
// ends from inside the toolkit's loop: the leak check leaves those blocks out, and still
// counts every block this program's own code leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }
#endif

int main(int argc, char** argv) { return XEvalqMain(argc, argv); }
