// Values at the edges of the shared layers as a user of evalq meets them: addresses whose
// zones differ, numbers far below the smallest double written with many zeros or next to the
// limit of standard notation, the long lines of multi-byte files (one that holds one bad unit,
// double-byte and stateful ones), and bytes that are not UTF-8 under every name of UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

// UTF-16LE text: each ASCII byte of `ascii` as one unit.
std::string Utf16(const std::string& ascii) {
  std::string units;
  for (char c : ascii) units += std::string{c, '\0'};
  return units;
}

struct Asked {
  std::string question;
  std::string answer;  // how the answer lines as the tool writes them begin
};

// Asks evalq all the questions in one run, in a fresh data root in `folder`, and checks each
// answer.
void ExpectAnswers(const TemporaryFolder& folder, const std::vector<Asked>& cases,
                   const std::map<std::string, std::string>& environment = {}) {
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  std::string questions;
  for (const auto& c : cases) questions += "Q: " + c.question + "\n";
  const ProgramResult result = RunEvalq({folder.Write("in.qna", questions)}, "", root, folder.Path(), environment);
  EXPECT_EQ(result.status, 0);
  std::size_t at = 0;
  for (const auto& c : cases) {
    const std::string asked = "Q: " + c.question + "\n";
    at = result.out.find(asked, at);
    ASSERT_NE(at, std::string::npos) << c.question << "\n" << result.out;
    at += asked.size();
    EXPECT_EQ(result.out.compare(at, c.answer.size(), c.answer), 0)
        << c.question << "\n" << result.out.substr(at, result.out.find("\nQ: ", at) - at);
  }
}

TEST(EvalqValueEdges, AddressesNumbersAndLongLinesOfAMultiByteFile) {
  TemporaryFolder folder;
  // A UTF-16LE file: a short line with an unpaired low surrogate, a line of 3000 characters
  // with the same unit near its start, and a last line.
  const std::string lowAlone("\x00\xDC", 2);
  const std::string longLine = Utf16("ab") + lowAlone + Utf16(std::string(2997, 'x'));
  const std::string text = std::string("\xFF\xFE") + Utf16("bad ") + lowAlone + Utf16("\n") + longLine +
                           Utf16("\n") + Utf16("the end");
  const std::string file = folder.Write("utf16.txt", text);
  const std::string of = " of file \"" + file + "\"";
  // GBK and EUC-KR files: "a" and a line of 1,500 two-byte characters, whose trail bytes may
  // also lead, so that the piece of 2,048 bytes ends in the lead byte of a character.
  auto repeated = [](const std::string& unit, std::size_t count) {
    std::string run;
    for (std::size_t i = 0; i < count; ++i) run += unit;
    return run;
  };
  const std::string gbk = " of file \"" + folder.Write("gbk.txt", "a" + repeated("\xD6\xD0", 1500) + "\nthe end") +
                          "\" of (encoding \"GBK\")";
  const std::string eucKR = " of file \"" + folder.Write("euc-kr.txt", "a" + repeated("\xC7\xD1", 1500) + "\nthe end") +
                            "\" of (encoding \"EUC-KR\")";
  // An ISO-2022-JP file: "a", 1,500 kanji after the escape to JIS X 0208, the escape back and
  // "tail": the second piece starts inside the run of JIS characters.
  const std::string jis = " of file \"" +
                          folder.Write("jis.txt", "a\x1B$B" + repeated("F|", 1500) + "\x1B(Btail\nthe end") +
                          "\" of (encoding \"ISO-2022-JP\")";
  const std::string zeros(400, '0');

  const std::vector<Asked> cases = {
      // One family compares bytes and zones; a mapped value set against IPv4 is unmapped.
      {"(\"::ffff:1.2.3.4%25a\" as ipv6 address) = \"::ffff:1.2.3.4%25b\"", "A: False\n"},
      {"(\"::ffff:1.2.3.4%25a\" as ipv6 address) = \"::ffff:1.2.3.4%25a\"", "A: True\n"},
      {"(\"fe80::1%25a\" as ipv6 address) = \"fe80::1%25b\"", "A: False\n"},
      {"(\"::ffff:1.2.3.4%25a\" as ipv6 address) < \"::ffff:1.2.3.4%25b\"", "A: True\n"},
      {"(\"::ffff:1.2.3.4%25a\" as ipv6 address) = \"1.2.3.4\"", "A: True\n"},
      {"(\"::ffff:1.2.3.4%25a\" as ipv6 address) < \"1.2.3.4\"", "A: False\n"},
      // Leading zeros do not make a tiny number infinite.
      {"(\"" + zeros + "1e-330\" as floating point) as string", "A: 0.0\n"},
      {"underflow of (\"" + zeros + "1e-330\" as floating point)", "A: True\n"},
      {"overflow of (\"" + zeros + "1e-330\" as floating point)", "A: False\n"},
      {"overflow of (\"" + zeros + "1e330\" as floating point)", "A: True\n"},
      // Standard notation ends at 1e15 itself, not at the integers whose logarithm rounds to 15.
      {"(\"999999999999999\" as floating point) as string", "A: 999999999999999.0\n"},
      {"(\"999999999999998\" as floating point) as string", "A: 999999999999998.0\n"},
      {"(\"999999999999999\" as floating point) as scientific notation", "A: 9.99999999999999e+14\n"},
      {"(\"999999999999999\" as floating point) as standard notation", "A: 999999999999999.0\n"},
      {"(\"999999999999999.9\" as floating point) as scientific notation", "A: 1.00000000000000e+15\n"},
      {"(\"1e15\" as floating point) as string", "E: The expression could not be evaluated: "},
      {"(\"1e15\" as floating point) as scientific notation", "A: 1.0e+15\n"},
      // The bad unit fails only the line or the piece of the long line that holds it.
      {"number of rawlines" + of, "A: 5\n"},
      {"last line" + of, "A: the end\n"},
      {"last rawline" + of, "A: the end\n"},
      {"line 3" + of, "A: " + std::string(1024, 'x') + "\n"},
      {"exists line 1" + of, "E: "},
      {"exists line 2" + of, "E: "},
      // Each piece of the long line ends after a whole character and converts on its own.
      {"lengths of rawlines" + gbk, "A: 1024\nA: 477\nA: 7\n"},
      {"line 1" + gbk, "A: a" + repeated("中", 1023) + "\n"},
      {"rawline 2" + gbk, "A: " + repeated("中", 477) + "\n"},
      {"lengths of lines" + eucKR, "A: 1024\nA: 477\nA: 7\n"},
      {"line 2" + eucKR, "A: " + repeated("한", 477) + "\n"},
      // A piece after the first reads on in the character set the piece before it left.
      {"lengths of lines" + jis, "A: 1023\nA: 482\nA: 7\n"},
      {"line 1" + jis, "A: a" + repeated("日", 1022) + "\n"},
      {"line 2" + jis, "A: " + repeated("日", 478) + "tail\n"},
      {"rawline 2" + jis, "A: " + repeated("日", 478) + "tail\n"},
      {"next line of line 1" + jis, "A: " + repeated("日", 478) + "tail\n"},
      {"length of previous line of line 2" + jis, "A: 1023\n"},
  };
  ExpectAnswers(folder, cases);
}

// Whatever spelling names UTF-8, bytes that are not UTF-8 never become a string: they are not
// representable in it, have no representation in it (the next entry of a list is tried), the
// content encoding and the raw lines of a file substitute them, and its lines fail.
TEST(EvalqValueEdges, EverySpellingOfUTF8ChecksTheBytes) {
  TemporaryFolder folder;
  std::vector<Asked> cases;
  const std::string bad = folder.Write("bad.txt", "a\xFF" "b\nok\n");
  const std::string sjis = folder.Write("sjis.txt", "a\x81 b\x93\xFA\n");
  for (const char* name : {"UTF-8", "utf8", "utf_8", "UTF 8", "unicode-1-1-utf-8", "ibm-1208"}) {
    // The raw form of a line substitutes what the strict form fails.
    const std::string of = " of file \"" + bad + "\" of (encoding \"" + name + "\")";
    cases.push_back({"rawlines" + of, "A: a\xEF\xBF\xBD" "b\nA: ok\n"});
    cases.push_back({"line 1" + of, "E: CharacterSetResult: FileLineLoop::TranscodeHelper: UErrorCode=12"});
    const std::string in = std::string(" in \"") + name + "\" of binary_string ";
    cases.push_back({"representable" + in + "\"ff\"", "A: False\n"});
    cases.push_back({"representable" + in + "\"41c3\"", "A: False\n"});
    cases.push_back({"representable" + in + "\"41c3a9\"", "A: True\n"});
    cases.push_back({"representation" + in + "\"ff\"", "E: Unrepresentable binary data in binary_string.\n"});
    cases.push_back({"representation" + in + "\"41c3a9\"", "A: Aé\n"});
    cases.push_back({std::string("representation in \"") + name + "; ISO-8859-1\" of binary_string \"ff\"",
                     "A: ÿ\n"});
  }
  cases.push_back({"binary_string \"41e942\" as qvf string", "A: A\xEF\xBF\xBD" "B\n"});
  cases.push_back({"length of (binary_string \"41e942\" as qvf string)", "A: 3\n"});
  cases.push_back({"binary_string \"41c3a9\" as qvf string", "A: Aé\n"});
  cases.push_back({"rawlines of file \"" + sjis + "\" of (encoding \"Shift_JIS\")", "A: a\xEF\xBF\xBD b日\n"});
  ExpectAnswers(folder, cases, {{"LC_ALL", "C.UTF-8"}});
}

// Texts and numbers past the room of their forms: a date-time past the year 9999 is written
// whole, longer than its 31 bytes, a zone text is read in its first 14 bytes, and the integer floor
// of 2^63 is the largest integer.
TEST(EvalqValueEdges, TimeTextsZoneTextsAndFloorsAtTheirLimits) {
  TemporaryFolder folder;
  const std::string epoch = "time \"Thu, 01 Jan 1970 00:00:00 +0000\"";
  ExpectAnswers(folder,
                {
                    {"(" + epoch + " + 2932897 * day) as universal string", "A: Sat, 01 Jan 10000 00:00:00 +0000\n"},
                    {"(" + epoch + " + 100000000 * day) as universal string", "A: Sat, 13 Sep 275760 00:00:00 +0000\n"},
                    {"time zone \"+0100         x\" as string", "A: +0100\n"},
                    {"exists time zone \"+0100 x\"", "A: False\n"},
                    {"integer floor of floating point \"9223372036854775808\"", "A: 9223372036854775807\n"},
                    {"exists integer floor of floating point \"9223372036854777856\"", "A: False\n"},
                },
                {{"TZ", "UTC"}});
}

}  // namespace
