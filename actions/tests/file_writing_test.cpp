// The append and create files of an action in their encodings, decoded with iconv and read
// with xxd.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/tests/command_fixture.h"

using command_fixture::CommandTest;
using command_fixture::Shell;

namespace {

class FileWriting : public CommandTest {
 protected:
  std::string HexOf(const std::string& relative) const {
    return Shell("xxd -p '" + Path(relative) + "' | tr -d '\\n'");
  }
  std::string Decoded(const std::string& relative, const std::string& encoding) const {
    return Shell("iconv -f " + encoding + " -t UTF-8 '" + Path(relative) + "'");
  }
};

}  // namespace

TEST_F(FileWriting, AppendFileInEachEncoding) {
  struct Case {
    std::string script;
    std::string hex;      // the file's bytes
    std::string decoded;  // and what iconv reads from them, when an encoding is named
    std::string encoding;
  };
  const Case cases[] = {
      {"appendfile one\nappendfile {\"two\"}", "6f6e650a74776f0a", "", ""},
      {"appendfile\nappendfile x", "0a780a", "", ""},
      {"action uses file encoding utf-8\nappendfile a\nappendfile b", "efbbbf610a620a", "", ""},
      {"action uses file encoding UTF-8 nobom\nappendfile a\nappendfile b", "610a620a", "", ""},
      {"action uses file encoding utf-8\naction uses file encoding local\nappendfile a", "610a", "", ""},
      {"action uses file encoding UTF-16LE\nappendfile a", "61000a00", "a\n", "UTF-16LE"},
      {"action uses file encoding ISO-8859-1 NoBOM\nappendfile caf\xc3\xa9", "636166e90a", "caf\xc3\xa9\n",
       "ISO-8859-1"},
  };
  for (const Case& c : cases) {
    NewCommand();
    Run(c.script);
    EXPECT_EQ(results, std::vector<std::string>(results.size(), "ok")) << c.script;
    EXPECT_EQ(HexOf("__appendfile"), c.hex) << c.script;
    if (!c.encoding.empty()) {
      EXPECT_EQ(Decoded("__appendfile", c.encoding), c.decoded) << c.script;
    }
  }
}

// The converter and iconv write UTF-16 in the same byte order, behind the same mark.
TEST_F(FileWriting, Utf16MarkOnlyBeforeTheFirstLine) {
  const std::string withMark = Shell("printf 'a\\nb\\n' | iconv -t UTF-16 | xxd -p | tr -d '\\n'");
  ASSERT_EQ(withMark.size(), 20u);
  ASSERT_TRUE(withMark.rfind("fffe", 0) == 0 || withMark.rfind("feff", 0) == 0) << withMark;
  struct Case {
    std::string script;
    std::string file;
    std::string hex;
  };
  const Case cases[] = {
      {"action uses file encoding UTF-16\nappendfile a\nappendfile b", "__appendfile", withMark},
      {"action uses file encoding utf16 NoBOM\nappendfile a\nappendfile b", "__appendfile", withMark.substr(4)},
      {"action uses file encoding UTF-16\ncreatefile until E\na\nb\nE", "__createfile", withMark},
  };
  for (const Case& c : cases) {
    NewCommand();
    Run(c.script);
    EXPECT_EQ(HexOf(c.file), c.hex) << c.script;
  }
  EXPECT_EQ(Decoded("__createfile", "UTF-16"), "a\nb\n");
}

TEST_F(FileWriting, AppendFileLogAndRestart) {
  Run("appendfile first\nappendfile second");
  EXPECT_EQ(context.log, (std::vector<std::string>{"Command succeeded | first", "Command succeeded (file created) | first",
                                                    "Command succeeded | first", "Command succeeded | second"}));
  // The next action starts the file anew; so does this one when the file went away.
  NewCommand();
  Run("appendfile again");
  EXPECT_EQ(Read(Path("__appendfile")), "again\n");
  std::filesystem::remove(Path("__appendfile"));
  Run("appendfile after removal\nappendfile more");
  EXPECT_EQ(Read(Path("__appendfile")), "after removal\nmore\n");
}

TEST_F(FileWriting, EncodingChoices) {
  struct Case {
    std::string script;
    std::string result;
    std::string lastLog;
  };
  const Case cases[] = {
      {"action uses file encoding utf-8", "ok", "Encoding specified for writing file: utf-8 (with BOM) -  | utf-8"},
      {"action uses file encoding utf-16 NOBOM", "ok",
       "Encoding specified for writing file: utf-16 (without BOM) -  | utf-16 NOBOM"},
      {"action uses file encoding ISO-8859-1 NoBOM", "ok",
       "Encoding specified for writing file: ISO-8859-1 (BOM option ignored) -  | ISO-8859-1 NoBOM"},
      {"action uses file encoding ISO-8859-1", "ok", "Encoding specified for writing file: ISO-8859-1 -  | ISO-8859-1"},
      {"action uses file encoding LOCAL extra", "ok", "Local encoding specified for writing file: UTF-8 -  | LOCAL extra"},
      {"action uses file encoding utf-8 withbom", "FAIL",
       "Command failed (Invalid BOM option specified for encoding: utf-8) | utf-8 withbom"},
      {"action uses file encoding no-such-charset", "FAIL",
       "Command failed (Invalid encoding name specified: no-such-charset) | no-such-charset"},
      {"action uses file encoding", "FAIL", "Command failed (No encoding name specified.) | "},
  };
  for (const Case& c : cases) {
    NewCommand();
    EXPECT_EQ(Run(c.script), (std::vector<std::string>{c.result})) << c.script;
    EXPECT_EQ(Last(), c.lastLog) << c.script;
  }
  // A failed choice leaves the one in force.
  NewCommand();
  Run("action uses file encoding UTF-16\naction uses file encoding no-such-charset");
  Run("appendfile a");
  EXPECT_EQ(Decoded("__appendfile", "UTF-16"), "a\n");
}

TEST_F(FileWriting, CreateFileUntilItsDelimiter) {
  struct Case {
    std::string script;
    std::vector<std::string> results;
    std::string hex;
    std::vector<std::uint16_t> consumed;
  };
  const Case cases[] = {
      {"createfile until END\na\nb\nEND\nappendfile next", {"ok", "ok"}, "610a620a", {3, 0}},
      {"createfile until END\r\n  indented {\"sub\"}\r\nEND", {"ok"}, "2020696e64656e746564207375620a", {2}},
      {"createfile until END\nxEND trailing\nappendfile next", {"ok", "ok"}, "78", {1, 0}},
      {"createfile until END\n\nEND", {"ok"}, "0a", {2}},
      {"action uses file encoding UTF-16LE\ncreatefile until E\nab\ncd\nE", {"ok", "ok"}, "610062000a00630064000a00",
       {0, 3}},
      {"action uses file encoding utf-8\ncreatefile until E\na\nE", {"ok", "ok"}, "efbbbf610a", {0, 2}},
  };
  for (const Case& c : cases) {
    NewCommand();
    EXPECT_EQ(Run(c.script), c.results) << c.script;
    EXPECT_EQ(HexOf("__createfile"), c.hex) << c.script;
    EXPECT_EQ(consumed, c.consumed) << c.script;
  }
  // The script went on after the delimiter's line.
  EXPECT_EQ(Read(Path("__appendfile")), "next\n");
}

TEST_F(FileWriting, CreateFileFailures) {
  struct Case {
    std::string script;
    std::string failure;
  };
  const Case cases[] = {
      {"createfile until \nEND", "Missing delimiter in command"},
      {"createfile until END\nline\nline", "Missing delimiter in script"},
      {"createfile until END\n{no such inspector}\nEND", "Substitution failed while writing file"},
      {"action uses file encoding US-ASCII\ncreatefile until END\ncaf\xc3\xa9\nEND",
       "Transcoding error to US-ASCII while writing file"},
  };
  for (const Case& c : cases) {
    NewCommand();
    context.failure = {};
    const std::vector<std::string> ran = Run(c.script);
    ASSERT_FALSE(ran.empty()) << c.script;
    EXPECT_EQ(ran.back(), "FAIL") << c.script;
    EXPECT_EQ(context.failure.text, c.failure) << c.script;
  }
}
