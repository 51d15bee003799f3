// TVKClientUI: the client's start-up, its message dispatch and its X application, and the
// word-character test the Athena text widgets ask for.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "clientui/client_ui_main.h"
#include "clientui/client_ui_slots.h"

// A letter or digit by the classification of the character's first multibyte byte in the C
// library's current locale, the one the client chose with setlocale: in ISO 8859-1 accented
// letters are word characters.
extern "C" int _Xaw_iswalnum(wchar_t character) {
  char bytes[MB_LEN_MAX];
  const int length = std::wctomb(bytes, character);
  if (length <= 0) return 0;
  return std::isalnum(static_cast<unsigned char>(bytes[0])) ? 1 : 0;
}

int main(int argc, char** argv) {
  InstallClientUISlots();
  return ClientUIMain(argc, argv);
}
