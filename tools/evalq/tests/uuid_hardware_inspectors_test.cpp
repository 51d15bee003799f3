// UUIDs and the logical-domain hardware as a user of evalq meets them: answers, and the
// failures' own texts on the error lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "program_run.h"

// Builds a small data root whose files stand in for the hardware's logical-domain data, runs evalq
// once over a question file, and compares the entire output, so question order and the blank line
// after each answer matter. Two questions are meant to fail, yet the run still ends with status 0.
TEST(EvalqUuidAndHardware, QueryFileAnswers) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  std::filesystem::create_directories(root + "/etc/v12n");
  folder.Write("root/etc/v12n/capabilities", "7\n");
  folder.Write("root/etc/v12n/roles", "0\n");
  folder.Write("root/etc/v12n/serial", "AK00123456\n");
  // The named errno becomes the answer's error: the last expected line is the text strerror gives
  // for EIO, which C.UTF-8 leaves untranslated.
  folder.Write("root/etc/v12n/uuid.errno", "EIO\n");
  // Dashes and spaces may fall anywhere: 0, 0, 1, 1 and the 28 digits after them make 32. Eight
  // digits are an error even in a comparison, not False.
  const std::string questions =
      "Q: uuid \"{00112233-4455-6677-8899-AABBCCDDEEFF}\"\n"
      "Q: uuid \"0-0-1 1 2233445566778899aabbccddeeff\" as hexadecimal\n"
      "Q: uuid \"00112233445566778899aabbccddeeff\" = \"00112233\"\n"
      "Q: virtual of hardware\n"
      "Q: serial of hardware\n"
      "Q: uuid of hardware\n";
  const std::string file = folder.Write("in.qna", questions);
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Q: uuid \"{00112233-4455-6677-8899-AABBCCDDEEFF}\"\nA: 00112233-4455-6677-8899-aabbccddeeff\n\n"
            "Q: uuid \"0-0-1 1 2233445566778899aabbccddeeff\" as hexadecimal\n"
            "A: 00112233445566778899aabbccddeeff\n\n"
            "Q: uuid \"00112233445566778899aabbccddeeff\" = \"00112233\"\n"
            "E: Invalid UUID string specified. Expected format: \"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\", "
            "\"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\", or \"xx xx xx xx xx xx xx xx-xx xx xx xx xx xx xx xx\", "
            "where 'x' represents a hexadecimal digit.\n\n"
            "Q: virtual of hardware\nA: True\n\n"
            "Q: serial of hardware\nA: AK00123456\n\n"
            "Q: uuid of hardware\nE: " +
                std::string(std::strerror(EIO)) + "\n\n");
}
