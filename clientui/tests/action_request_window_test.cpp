// The real client's action request window under an X server of the test's, driven with xdotool
// and read through the PRIMARY selection: what a user selects in the description survives the
// refresh of every second while a forced action's countdown goes on, a double click selects a
// word with its accented letters in an 8-bit locale, and a window title whose override is no
// UTF-8 shows "<Invalid String>" in a UTF-8 locale too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clientui/tests/running_client.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"
#include "testsupport/virtual_display.h"

namespace {

std::string Requests(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI>" + elements + "</ClientToUI>";
}

std::string Request(int id, const std::string& title, const std::string& description, const std::string& more = "") {
  return "<ActionRequest><ID>" + std::to_string(id) + "</ID><Title>" + title + "</Title><ShortDescription>" +
         description + "</ShortDescription>" + more + "</ActionRequest>";
}

// A deadline `minutes` from now, as the agent writes it.
std::string DeadlineIn(int minutes) {
  return "<Deadline>" + TestPeer::TrimTrailingNewlines(TestPeer::Run("date -R -d '+" + std::to_string(minutes) +
                                                                     " minutes'")) +
         "</Deadline>";
}

// A locale made with localedef into the tree, for the client run with LOCPATH naming it.
bool MakeLocale(const ScratchTree& tree, const std::string& input, const std::string& charmap) {
  const std::string name = input + "." + charmap;
  TestPeer::Run("localedef -i " + input + " -f " + charmap + " '" + tree.At(name) + "' >/dev/null 2>&1");
  return std::filesystem::exists(tree.At(name));
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's widgets the test drives, from the window tree: the description is the form's
// child 70 pixels high, the action list the first one 100 pixels high.
struct RequestWindow {
  Box description, list;
  bool Found() const { return description.width > 0 && list.width > 0; }
};

RequestWindow Layout(const VirtualDisplay& display, const std::string& window) {
  RequestWindow found;
  // The shell's one child, the form: the last line that starts with a window id.
  std::istringstream lines(display.Run("xwininfo -children -id " + window + " | grep -o \"^ *0x[0-9a-f]*\" | tail -1"));
  std::string form;
  lines >> form;
  std::istringstream children(display.Run("xwininfo -children -id " + form));
  const std::regex child(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
  for (std::string line; std::getline(children, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, child)) continue;
    const Box box{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
    if (box.height == 70 && found.description.width == 0) found.description = box;
    if (box.height == 100 && found.list.width == 0) found.list = box;
  }
  return found;
}

// The pieces of the description and the list a user points at, in the built-in fonts: the
// first word of a line of the description, and a row of the list.
std::string LineStart(const Box& description, int line) {
  return std::to_string(description.x + 20) + " " + std::to_string(description.y + 12 + 16 * line);
}
std::string Row(const Box& list, int row) {
  return std::to_string(list.x + 60) + " " + std::to_string(list.y + 14 + 20 * row);
}

// What PRIMARY holds, as `target` ("" when nobody holds a selection).
std::string Primary(const VirtualDisplay& display, const std::string& target = "UTF8_STRING") {
  int status = -1;
  const std::string text = display.Run("xclip -o -selection primary -t " + target, &status);
  return status == 0 ? text : "";
}

// A digest of what the screen shows in `box`.
std::string Pixels(const VirtualDisplay& display, const Box& box) {
  return display.Run("xwd -root -silent | convert xwd:- -crop " + std::to_string(box.width) + "x" +
                     std::to_string(box.height) + "+" + std::to_string(box.x) + "+" + std::to_string(box.y) +
                     " rgb:- | md5sum");
}

// Clicks `count` times at `where` and waits for PRIMARY to hold what the clicks selected.
std::string Select(const VirtualDisplay& display, const std::string& where, int count,
                   const std::string& target = "UTF8_STRING") {
  for (int attempt = 0; attempt < 20; ++attempt) {
    display.Run("xdotool mousemove " + where + " click --repeat " + std::to_string(count) + " --delay 60 1");
    const std::string text = Primary(display, target);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// The client showing `requests` in its window, laid out and found.
struct ShownRequests {
  ShownRequests(const std::vector<std::string>& environment, const std::string& requests, bool useLocale,
                const std::string& supportFiles = "", const std::string& title = "Vantor Action Requests")
      : client(display.Name(), tree.At("base"), environment, {requests}, useLocale, supportFiles) {
    window = Window(display, "^" + title + "$");
    for (int i = 0; i < 100 && !window.empty() && !layout.Found(); ++i) {
      layout = Layout(display, window);
      if (!layout.Found()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~ShownRequests() {
    client.CloseInput();
    client.Wait(15);
  }

  VirtualDisplay display;
  ScratchTree tree;
  RunningClient client;
  std::string window;
  RequestWindow layout;
};

// The forced action four minutes from its deadline makes the window refresh every second; its
// countdown at the end of the description changes, and the word selected at its start stays
// selected, with the widgets drawing through the locale and without.
TEST(ClientUIRequestWindow, ASelectionInTheDescriptionSurvivesTheRefreshOfTheCountdown) {
  for (const bool useLocale : {true, false}) {
    ShownRequests shown({}, Requests(Request(61, "Forced update", "Patches for the office suite.",
                                             DeadlineIn(4) + "<ForceRun>true</ForceRun>") +
                                     Request(62, "Offered update", "Fonts for the desktop.")),
                        useLocale);
    ASSERT_TRUE(shown.layout.Found()) << useLocale << " " << shown.window;
    const VirtualDisplay& display = shown.display;
    display.Run("xdotool mousemove " + Row(shown.layout.list, 0) + " click 1");

    EXPECT_EQ(Select(display, LineStart(shown.layout.description, 0), 2), "Patches") << useLocale;
    const std::string before = Pixels(display, shown.layout.description);
    // Two refreshes later the countdown at the end of the description has changed, and the
    // selection is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(Primary(display), "Patches") << useLocale;
    EXPECT_NE(Pixels(display, shown.layout.description), before) << "the countdown goes on";
  }
}

// In ISO 8859-1 the accented letters are word characters: a double click on a word takes it
// whole.
TEST(ClientUIRequestWindow, ADoubleClickSelectsAWordWithItsAccentedLettersInAnEightBitLocale) {
  ScratchTree locales;
  ASSERT_TRUE(MakeLocale(locales, "fr_FR", "ISO-8859-1")) << "localedef made no locale";
  ShownRequests shown({"LOCPATH=" + locales.Path(), "LC_ALL=fr_FR.ISO-8859-1"},
                      Requests(Request(63, "R\xC3\xA9seau", "Param\xC3\xA8tres r\xC3\xA9seau mis \xC3\xA0 jour.")),
                      true);
  ASSERT_TRUE(shown.layout.Found()) << shown.window;
  shown.display.Run("xdotool mousemove " + Row(shown.layout.list, 0) + " click 1");
  // STRING is ISO 8859-1 itself.
  EXPECT_EQ(Select(shown.display, LineStart(shown.layout.description, 0), 2, "STRING"), "Param\xE8tres");
}

// A replacement that is no UTF-8 cannot be shown in a UTF-8 locale either: the window's title
// is the fallback text.
TEST(ClientUIRequestWindow, AnOverrideThatIsNoUTF8ShowsTheInvalidStringTextInAUTF8Locale) {
  ScratchTree locales;
  ASSERT_TRUE(MakeLocale(locales, "de_DE", "UTF-8")) << "localedef made no locale";
  const std::string overrides = TestPeer::TrimTrailingNewlines(
      TestPeer::RunWithStdin("base64 -w0", "Vantor Action Requests\tAktionen \xFF\xFE\nCancel\tAbbrechen\n"));
  ShownRequests shown({"LOCPATH=" + locales.Path(), "LC_ALL=de_DE.UTF-8"},
                      Requests(Request(64, "Update", "Fonts.")), true,
                      "<SupportFiles><FileName>_brand.xlat</FileName><Content>" + overrides + "</Content></SupportFiles>",
                      "<Invalid String>");
  EXPECT_FALSE(shown.window.empty()) << shown.display.Run("xdotool search --name . getwindowname %@");
}

}  // namespace
