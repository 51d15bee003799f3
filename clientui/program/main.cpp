#include "clientui/client_ui_main.h"

int main(int argc, char** argv) { return ClientUIMain(argc, argv); }
