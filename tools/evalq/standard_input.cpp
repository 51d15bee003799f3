// The editor is loaded with dlopen so the tool runs where the library is missing; it is used
// only for a terminal, so piped input keeps the plain, byte-exact reading.
#include "tools/evalq/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#include "tools/evalq/interactive_interrupt.h"

std::string ReadStandardInputLine(bool& atEnd, bool* interrupted) {
  std::string line;
  atEnd = false;
  const int interrupts = InteractiveInterrupt::Count();
  char buffer[1024];
  for (;;) {
    if (!std::fgets(buffer, sizeof buffer, stdin)) {
      if (!std::feof(stdin)) {
        std::clearerr(stdin);
        // The terminal dropped what was typed of the line; what stdio holds goes too.
        if (interrupted && InteractiveInterrupt::Count() != interrupts) {
          *interrupted = true;
          return std::string();
        }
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
  const int interrupts = InteractiveInterrupt::Count();
  char* text = nullptr;
  // The editor ends a read that a signal interrupts as if the input had ended.
  do {
    errno = 0;
    text = editor.readline(prompt);
    if (!text && interrupted && InteractiveInterrupt::Count() != interrupts) {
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
