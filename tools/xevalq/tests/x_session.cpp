// Process plumbing of the window tests. Each Xvfb says when it is ready (-displayfd) on a
// display no other server holds; every wait has a time-out and every process is reaped.
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "testsupport/peer.h"

namespace {

const std::string kHelper = std::string(TVK_TEST_DATA_DIR) + "/xwindow.py";

// Inside single quotes the shell takes every character as it stands, so only the quote itself
// needs care: it closes the string, adds an escaped quote and opens the string again. For example,
// it's becomes 'it'\''s'. Empty text still gives one argument, ''.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// SIGTERM, then SIGKILL after a grace period; the child is reaped either way.
int Stop(pid_t child) {
  int status = 0;
  // The guard matters because -1 means "any child" to waitpid and "every process that may be
  // signalled" to kill. Callers set their process id to -1 once the child is gone.
  if (child <= 0) return -1;
  if (waitpid(child, &status, WNOHANG) == child) return status;
  kill(child, SIGTERM);
  // 100 waits of 20 ms: about two seconds to end before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return status;
}

// Calls `test` about every 50 ms until it holds or the time is up. A slow `test` can overrun the
// limit, since the clock is read only between calls.
template <typename Test>
bool Poll(int seconds, Test test) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last try, so a condition that came true during the final sleep still counts.
  return test();
}

// Xvfb on display `number` (negative: one the server picks); its display name once it is
// ready, "" when it did not start.
std::string StartServer(pid_t& server, int number, const std::string& fontPath) {
  int ready[2];
  if (pipe(ready) != 0) return {};
  server = fork();
  if (server == 0) {
    // The server writes its display number to descriptor 3 once it accepts clients.
    if (ready[0] != 3) close(ready[0]);
    // If the write end already is descriptor 3, dup2 does nothing and the close after it must be
    // skipped. If the read end is 3, dup2 closes it while replacing it.
    dup2(ready[1], 3);
    if (ready[1] != 3) close(ready[1]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // -noreset: a server whose last client leaves resets, and refuses the next client meanwhile.
    std::vector<std::string> arguments{"Xvfb",  "-displayfd", "3", "-nolisten", "tcp", "-noreset",
                                       "-screen", "0",          "800x700x24"};
    if (number >= 0) arguments.insert(arguments.begin() + 1, ":" + std::to_string(number));
    if (!fontPath.empty()) arguments.insert(arguments.end(), {"-fp", fontPath});
    // The pointers lead into the strings of `arguments`, which must not change from here to
    // execvp.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    // _exit, so a failed exec doesn't run the test program's own exit handlers in the child.
    _exit(127);
  }
  // The parent's copy of the write end has to go, or read would never report the end of a server
  // that died.
  close(ready[1]);
  std::string said;
  pollfd wait{ready[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    // A time-out or an interrupted poll goes back to the deadline check, at least every 200 ms.
    if (poll(&wait, 1, 200) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(ready[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the server ended: the display was taken
    said.append(buffer, n);
  }
  close(ready[0]);
  // Only the newline proves the number complete: a lone "1" could be the start of "12". "12\n"
  // gives ":12".
  if (said.find('\n') == std::string::npos) {
    Stop(server);
    server = -1;
    return {};
  }
  return ":" + said.substr(0, said.find('\n'));
}

bool Reachable(const std::string& name) {
  Display* connection = XOpenDisplay(name.c_str());
  if (connection == nullptr) return false;
  XCloseDisplay(connection);
  return true;
}

}  // namespace

// A file that can't be opened reads as an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// When all five attempts fail, the name stays empty and Ready() is false. A server that gave its
// number but refuses a client is stopped before the next attempt, so `server_` holds at most one
// process.
VirtualDisplay::VirtualDisplay(const std::string& fontPath) {
  // The server picks a free display itself and says which (-displayfd): choosing one here
  // races with the servers of other tests running at the same time.
  for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
    name_ = StartServer(server_, -1, fontPath);
    if (!name_.empty() && !Reachable(name_)) {
      Stop(server_);
      server_ = -1;
      name_.clear();
    }
  }
}

VirtualDisplay::~VirtualDisplay() { Stop(server_); }

// The command is quoted into a single argument of sh, so the time limit and the dropped standard
// error cover a whole pipeline, not just its first program.
std::string VirtualDisplay::Run(const std::string& command, int* status) const {
  return TestPeer::Run("DISPLAY=" + name_ + " timeout 20 sh -c " + Quote(command) + " 2>/dev/null", status);
}

std::string VirtualDisplay::Screenshot(const std::string& name) const {
  const std::string folder = std::string(TVK_BINARY_DIR) + "/xevalq_screens";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name + ".png";
  Run("xwd -root -silent | convert xwd:- png:" + Quote(path));
  return path;
}

// Keeps a reference to `display`, which must outlive the session.
XEvalqSession::XEvalqSession(const VirtualDisplay& display, const std::string& root,
                             const std::map<std::string, std::string>& environment)
    : display_(display), errorFile_(root + "/xevalq.err") {
  program_ = fork();
  if (program_ == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    const int err = open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(err, 2);
    setenv("TVK_ROOT", root.c_str(), 1);
    setenv("DISPLAY", display.Name().c_str(), 1);
    // Removed before the caller's settings are applied, so a value inherited from the test's
    // environment can't leak in, while a test can still set the variable, even to an empty string.
    unsetenv("TVKClientActionMastheadPath");
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const char* program = XEVALQ_PROGRAM;
    // F5 selects a field's text for reading, F6 empties it.
    const char* bindings = "#override <Key>F5: select-all()\\n<Key>F6: select-all() kill-selection()";
    // The bindings carry a backslash and an n, not a line break; the resource parser turns them
    // into the newline that separates two translations.
    const std::string text = std::string("*text.translations: ") + bindings;
    const std::string field = std::string("*filename.translations: ") + bindings;
    execl(program, program, "-xrm", text.c_str(), "-xrm", field.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Also stops when the program ends early, so a failed start doesn't use up the 20 seconds;
  // `window_` then stays empty.
  Poll(20, [&] {
    const std::vector<std::string> shown = ShownWindows();
    if (!shown.empty()) window_ = shown.front();
    return !window_.empty() || !Running();
  });
}

XEvalqSession::~XEvalqSession() { Stop(program_); }

std::vector<std::string> XEvalqSession::ShownWindows() const {
  std::istringstream lines(display_.Run("xdotool search --onlyvisible --classname '^xEvalq$'"));
  std::vector<std::string> windows;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

std::vector<WidgetBox> XEvalqSession::Layout() const { return LayoutOf(window_); }

std::vector<WidgetBox> XEvalqSession::PopupLayout(const std::string& popup) const { return LayoutOf(popup); }

// Reads four numbers per widget and drops an incomplete last group; a failed helper gives an empty
// list.
std::vector<WidgetBox> XEvalqSession::LayoutOf(const std::string& shell) const {
  std::istringstream lines(display_.Run("/usr/bin/python3 " + kHelper + " layout " + shell));
  std::vector<WidgetBox> boxes;
  WidgetBox box;
  while (lines >> box.x >> box.y >> box.width >> box.height) boxes.push_back(box);
  return boxes;
}

void XEvalqSession::Click(const WidgetBox& box) const {
  display_.Run("xdotool mousemove " + std::to_string(box.CentreX()) + " " + std::to_string(box.CentreY()) +
               " click 1");
}

void XEvalqSession::Keys(const std::string& keys) const { display_.Run("xdotool key --delay 10 " + keys); }

void XEvalqSession::Type(const std::string& text) const {
  display_.Run("xdotool type --delay 5 " + Quote(text));
}

// PRIMARY is dropped before F5 so that the text of an earlier read can't be taken for this one.
// xclip fails while nobody owns the selection, which keeps the poll going. Afterwards the pointer
// is still in the field and its text selected.
std::string XEvalqSession::ReadText(const WidgetBox& box) const {
  display_.Run("xdotool mousemove " + std::to_string(box.CentreX()) + " " + std::to_string(box.CentreY()));
  display_.Run("/usr/bin/python3 " + kHelper + " drop-primary");
  Keys("F5");
  // The window takes PRIMARY once it reaches the F5, after every key sent before it.
  std::string text;
  Poll(20, [&] {
    int status = -1;
    text = display_.Run("xclip -o -selection primary", &status);
    return status == 0;
  });
  return text;
}

void XEvalqSession::ReplaceQueryText(const std::string& text) const {
  // The fifth box is the query area; at() throws if the layout came back short.
  const WidgetBox area = Layout().at(4);
  display_.Run("xdotool mousemove " + std::to_string(area.CentreX()) + " " + std::to_string(area.CentreY()));
  Keys("F6");
  if (!text.empty()) Type(text);
}

void XEvalqSession::SendMessage(const std::string& kind, const std::string& word) const {
  display_.Run("/usr/bin/python3 " + kHelper + " message " + window_ + " " + kind + " " + word);
}

// Reaps the program when it has ended, keeps its status for WaitForExit and clears the id, so the
// destructor can't signal a process that has since been given the same number.
bool XEvalqSession::Running() {
  if (program_ <= 0) return false;
  if (waitpid(program_, &status_, WNOHANG) != program_) return true;
  program_ = -1;
  return false;
}

// Returns at once if the program was already reaped. Death by a signal gives -1 too; Running()
// tells that from a time-out.
int XEvalqSession::WaitForExit(int seconds) {
  if (!Poll(seconds, [&] { return !Running(); })) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string XEvalqSession::ErrorText() const { return ReadWholeFile(errorFile_); }
