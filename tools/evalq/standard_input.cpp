// The editor is loaded with dlopen so the tool runs where the library is missing; it is used
// only for a terminal, so piped input keeps the plain, byte-exact reading.
#include "tools/evalq/standard_input.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "tools/evalq/interactive_interrupt.h"

namespace {

// Whether stdio has read ahead bytes of `stream`.
bool HoldsReadAhead(FILE* stream) {
#ifdef __GLIBC__
  return stream->_IO_read_ptr < stream->_IO_read_end;
#else
  (void)stream;
  return false;
#endif
}

// A line typed at the terminal, read past stdio so that a Ctrl-C can drop it whenever it comes.
std::string ReadTerminalLine(bool& atEnd, bool& interrupted) {
  // What a read brought past the line's end waits for the next line.
  static std::string pending;
  std::fflush(stdout);
  std::string line;
  while (HoldsReadAhead(stdin)) {
    const int c = std::getc(stdin);
    line += static_cast<char>(c);
    if (c == '\n') return line;
  }
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line += pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      return line;
    }
    line += pending;
    pending.clear();
    if (!line.empty() && line.back() == '\r') return line;
    char buffer[1024];
    const ssize_t n = InteractiveInterrupt::Read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      pending.assign(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && InteractiveInterrupt::Unhandled()) {
      // The terminal dropped what was typed of the line; what was read of it goes too.
      pending.clear();
      interrupted = true;
      return std::string();
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!line.empty()) return line;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  atEnd = true;
  return line;
}

}  // namespace

std::string ReadStandardInputLine(bool& atEnd, bool* interrupted) {
  atEnd = false;
  if (interrupted) return ReadTerminalLine(atEnd, *interrupted);
  std::string line;
  char buffer[1024];
  for (;;) {
    if (!std::fgets(buffer, sizeof buffer, stdin)) {
      if (!std::feof(stdin)) {
        std::clearerr(stdin);
        continue;
      }
      break;
    }
    if (buffer[0] == '\0') break;
    line += buffer;
    char last = line.back();
    if (last == '\n' || last == '\r') return line;
  }
  if (!line.empty()) return line;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  atEnd = true;
  return line;
}

namespace {

using ReadlineFunction = char* (*)(const char*);
using AddHistoryFunction = int (*)(const char*);
using GetcFunction = int (*)(FILE*);

// The editor's reading of a key, as its own does it (one character of the locale's encoding,
// an invalid byte dropped), with the wait for it made safe from a Ctrl-C that comes while the
// editor is busy between two keys: that one ends the line at once ("end of input" to the editor).
int ReadKey(FILE* stream) {
  const int fd = fileno(stream);
  char bytes[MB_LEN_MAX];
  std::size_t count = 0;
  for (;;) {
    const ssize_t n = InteractiveInterrupt::Read(fd, bytes + count, 1);
    if (n < 0 && errno == EINTR && !InteractiveInterrupt::Unhandled()) continue;
    if (n <= 0) return EOF;
    ++count;
    for (;;) {
      std::mbstate_t state{};
      wchar_t key = 0;
      const std::size_t used = std::mbrtowc(&key, bytes, count, &state);
      if (used == static_cast<std::size_t>(-2)) {
        if (count == sizeof bytes) count = 0;
        break;
      }
      if (used != static_cast<std::size_t>(-1)) return static_cast<int>(key);
      // An invalid sequence goes, but its last byte may begin the next character.
      if (count == 1) {
        count = 0;
        break;
      }
      bytes[0] = bytes[count - 1];
      count = 1;
    }
  }
}

struct LineEditor {
  void* library = nullptr;
  ReadlineFunction readline = nullptr;
  AddHistoryFunction addHistory = nullptr;
  bool tried = false;
};

LineEditor& Editor() {
  static LineEditor editor;
  return editor;
}

bool LoadLineEditingLibrary() {
  LineEditor& editor = Editor();
  if (editor.tried) return editor.readline != nullptr;
  editor.tried = true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  for (const char* name : {"libedit.so.2", "libedit.so"}) {
    editor.library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (editor.library) break;
  }
  if (!editor.library) return false;
  editor.readline = reinterpret_cast<ReadlineFunction>(dlsym(editor.library, "readline"));
  editor.addHistory = reinterpret_cast<AddHistoryFunction>(dlsym(editor.library, "add_history"));
  // Read before the editor's first line, which sets it up.
  if (auto* getc = reinterpret_cast<GetcFunction*>(dlsym(editor.library, "rl_getc_function"))) *getc = ReadKey;
  if (!editor.readline) {
    dlclose(editor.library);
    editor.library = nullptr;
  }
  return editor.readline != nullptr;
}

}  // namespace

bool IsLineEditingAvailable() { return LoadLineEditingLibrary(); }

std::string ReadPromptedLine(const char* prompt, bool& atEnd, bool* interrupted) {
  LineEditor& editor = Editor();
  if (!editor.readline) return ReadStandardInputLine(atEnd, interrupted);
  std::fflush(stdout);
  char* text = nullptr;
  // The editor ends a read that a signal interrupts as if the input had ended.
  do {
    errno = 0;
    text = editor.readline(prompt);
    if (!text && interrupted && InteractiveInterrupt::Unhandled()) {
      *interrupted = true;
      atEnd = false;
      return std::string();
    }
  } while (!text && errno == EINTR);
  if (!text) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    atEnd = true;
    return std::string();
  }
  atEnd = false;
  std::string line(text);
  if (!line.empty() && editor.addHistory) editor.addHistory(text);
  std::free(text);
  line += '\n';
  return line;
}

// The library stays loaded: its readline layer keeps editor state for the process that it
// offers no call to free, and unloading it would only orphan that state.
void ReleaseLineEditing() {
  LineEditor& editor = Editor();
  if (!editor.library) return;
  if (auto clearHistory = reinterpret_cast<void (*)()>(dlsym(editor.library, "clear_history"))) clearHistory();
}
