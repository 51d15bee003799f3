// The records through which the user-interface channel answers questions about an action the
// agent has run: the lookup key and the answer (two numbers, two texts, two small numbers and
// an optional third text with its own number).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "text/strings/copied_ustring.h"

struct UIHistoryKey {
  std::uint64_t identifier = 0;
  std::int32_t first = 0;
  std::int32_t second = 0;

  void Init() { *this = UIHistoryKey(); }
};

struct UIHistoryExtraText {
  CopiedUString<UTF8> text;
  std::int32_t number = 0;
};

struct UIHistoryRecord {
  UIHistoryRecord() = default;
  // The extra text, when given, is copied (sharing its buffer copy-on-write).
  UIHistoryRecord(const std::array<std::uint64_t, 2>& numbers, UText first, UText second,
                  std::int32_t firstSmall, const UIHistoryExtraText* extra, std::int32_t secondSmall);

  // Releases the extra text; its buffer stays with any other share.
  static void FreeExtraText(std::unique_ptr<UIHistoryExtraText>& extra) { extra.reset(); }

  std::uint64_t firstNumber = 0;
  std::uint64_t secondNumber = 0;
  CopiedUString<UTF8> firstText;
  CopiedUString<UTF8> secondText;
  std::int32_t firstSmall = 0;
  std::int32_t secondSmall = 0;
  std::unique_ptr<UIHistoryExtraText> extra;
};

struct OptionalTextPair {
  OptionalTextPair(const std::array<std::uint64_t, 2>& numbers, const CopiedUString<UTF8>* text);

  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::unique_ptr<CopiedUString<UTF8>> text;
};
