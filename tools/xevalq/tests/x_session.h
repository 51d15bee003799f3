// The window tests' X session: a fresh Xvfb on a free display, xEvalq started on it
// under a fixture root, and the outside programs that drive and read the window (xdotool,
// xclip, xwd with convert, python3-xlib). Everything started here is stopped by its owner.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// One Xvfb server, stopped and reaped when the object goes.
class VirtualDisplay {
 public:
  // `fontPath` empty: the server's own font path.
  explicit VirtualDisplay(const std::string& fontPath = "");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Ready() const { return !name_.empty(); }
  // ":N".
  const std::string& Name() const { return name_; }
  // The standard output of a shell command run on this display, ended after 20 seconds.
  std::string Run(const std::string& command, int* status = nullptr) const;
  // The whole screen as a PNG under the build folder's "xevalq_screens"; returns its path.
  std::string Screenshot(const std::string& name) const;

 private:
  pid_t server_ = -1;
  std::string name_;
};

// A widget's box in root coordinates.
struct WidgetBox {
  int x = 0, y = 0, width = 0, height = 0;
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
};

// xEvalq on a display, under TVK_ROOT `root`, with F5 bound to select-all in both text fields
// so that their text can be read through PRIMARY, and F6 to emptying them.
class XEvalqSession {
 public:
  XEvalqSession(const VirtualDisplay& display, const std::string& root,
                const std::map<std::string, std::string>& environment = {});
  ~XEvalqSession();
  XEvalqSession(const XEvalqSession&) = delete;
  XEvalqSession& operator=(const XEvalqSession&) = delete;

  // The toplevel window once it is mapped ("" when it did not show within the time-out).
  const std::string& Window() const { return window_; }
  // The xEvalq windows now shown (the toplevel and any popups).
  std::vector<std::string> ShownWindows() const;
  // quit, evalq, filename, open, text: the first row left to right, then the query area.
  std::vector<WidgetBox> Layout() const;
  // The message and the Ok button of the error popup shown as `popup`.
  std::vector<WidgetBox> PopupLayout(const std::string& popup) const;

  void Click(const WidgetBox& box) const;
  // xdotool key names ("ctrl+a") or typed text, into the widget under the pointer.
  void Keys(const std::string& keys) const;
  void Type(const std::string& text) const;
  // The text of the field under `box`, through its select-all binding and PRIMARY.
  std::string ReadText(const WidgetBox& box) const;
  // Replaces the query area's text by typing.
  void ReplaceQueryText(const std::string& text) const;

  // Sends a ClientMessage of type `kind` whose first word is the atom `word` to the toplevel.
  void SendMessage(const std::string& kind, const std::string& word) const;
  // The exit status once the program ends within `seconds`; -1 when it is still running.
  int WaitForExit(int seconds);
  bool Running();
  std::string ErrorText() const;

 private:
  // The children of the shell's only child, top to bottom and left to right.
  std::vector<WidgetBox> LayoutOf(const std::string& shell) const;

  const VirtualDisplay& display_;
  std::string errorFile_;
  pid_t program_ = -1;
  int status_ = 0;  // once reaped
  std::string window_;
};

// The bytes of a file.
std::string ReadWholeFile(const std::string& path);
