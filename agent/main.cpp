// TVKClient, the agent daemon.
#include "agent/client_main.h"

int main(int argc, char** argv) { return ClientMain(argc, argv); }
