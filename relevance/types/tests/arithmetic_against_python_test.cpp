// Integer arithmetic of the language against Python's exact integers on random tables at the
// 64-bit limits: every result must agree, and results outside the range must have no value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "relevance/types/tests/evaluation_support.h"

namespace {

using Int = std::int64_t;

// Int min has no direct literal, because its magnitude 9223372036854775808 is one past Int max, so
// it is written as -max - 1. The early return also keeps -v below from overflowing. Negative
// values get parentheses so that the sign stays with the number: -7 becomes (-7), and 2 - (-7)
// stays one plain subtraction.
std::string Literal(Int v) {
  if (v == std::numeric_limits<Int>::min()) return "(-9223372036854775807 - 1)";
  return v < 0 ? "(-" + std::to_string(-v) + ")" : std::to_string(v);
}

// Edge values sit on both sides of the overflow border. 3037000499 squared is 9223372030926249001
// and still fits, while 3037000500 squared is 9223372037000250000 and does not.
std::vector<Int> Operands() {
  const Int max = std::numeric_limits<Int>::max();
  const Int min = std::numeric_limits<Int>::min();
  std::vector<Int> values = {0,           1,           -1,         2,          -2,         7,
                             -7,          max,         min,        max - 1,    min + 1,    Int{1} << 32,
                             -(Int{1} << 32), 3037000499, -3037000499, 3037000500, -3037000500, max / 2,
                             min / 2};
  // The seed is fixed, so a failing pair comes up again on the next run.
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 40; ++i) values.push_back(static_cast<Int>(random()));
  // These lie in -1000..1000, so that many results fit the range instead of having no value.
  for (int i = 0; i < 20; ++i) values.push_back(static_cast<Int>(random() % 2001) - 1000);
  return values;
}

TEST(ArithmeticAgainstPython, RandomTablesAtTheLimits) {
  // The process id keeps runs at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tvk_arith_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<Int> values = Operands();
  const char* operators[] = {"+", "-", "*", "/", "mod"};
  std::vector<std::string> texts;
  {
    // The inner block closes the stream, which flushes the file before Python reads it.
    std::ofstream pairs(dir / "pairs.txt");
    std::mt19937_64 random(7);
    for (const char* op : operators) {
      for (int i = 0; i < 400; ++i) {
        const Int a = values[random() % values.size()];
        const Int b = values[random() % values.size()];
        // Both forms of a pair are added in the same step, so line n of the expected output
        // belongs to texts[n].
        pairs << a << ' ' << op << ' ' << b << '\n';
        texts.push_back(Literal(a) + " " + op + " " + Literal(b));
      }
    }
  }
  {
    std::ofstream script(dir / "expected.py");
    // Python's // and % round toward minus infinity: -7 // 2 is -4 and -7 % 2 is 1. The dictionary
    // computes all five results before picking one, so the two divisions need their own guard
    // against a zero b even when op is +.
    script << "import sys\n"
              "low, high = -2**63, 2**63 - 1\n"
              "for line in sys.stdin:\n"
              "    a, op, b = line.split()\n"
              "    a, b = int(a), int(b)\n"
              "    if op in ('/', 'mod') and b == 0:\n"
              "        print('none'); continue\n"
              "    r = {'+': a + b, '-': a - b, '*': a * b, '/': a // b if b else 0, 'mod': a % b if b else 0}[op]\n"
              "    print(r if low <= r <= high else 'none')\n";
  }
  const std::string command = "python3 " + (dir / "expected.py").string() + " < " + (dir / "pairs.txt").string() +
                              " > " + (dir / "expected.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream expected(dir / "expected.txt");
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  std::size_t compared = 0;
  for (const std::string& text : texts) {
    std::string want;
    // Python prints one line for each pair; a missing line ends the test here.
    ASSERT_TRUE(std::getline(expected, want));
    const std::string answer = want == "none" ? "Error: ArgumentDoesNotExist" : "integer: " + want;
    EXPECT_EQ(Evaluate(*guard, text), answer) << text;
    ++compared;
  }
  EXPECT_EQ(compared, texts.size());
  std::filesystem::remove_all(dir);
}

}  // namespace
