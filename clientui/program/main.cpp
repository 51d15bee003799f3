// TVKClientUI: the client's start-up, its message dispatch and its X application, and the
// word-character test the Athena text widgets ask for.
#include "clientui/client_ui_main.h"
#include "clientui/client_ui_slots.h"
#include "clientui/ui_support.h"

// Defined in the program itself, where the Athena library finds it.
extern "C" int _Xaw_iswalnum(wchar_t character) { return IsAthenaWordCharacter(character); }

int main(int argc, char** argv) {
  InstallClientUISlots();
  return ClientUIMain(argc, argv);
}
