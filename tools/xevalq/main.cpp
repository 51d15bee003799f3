// The X11 query tool xEvalq; everything but this entry lives in the tools_xevalq library.
#include "tools/xevalq/xevalq_main.h"

int main(int argc, char** argv) { return XEvalqMain(argc, argv); }
