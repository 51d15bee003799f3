// Construction of the history records.
#include "xml/content/ui_history_records.h"

UIHistoryRecord::UIHistoryRecord(const std::array<std::uint64_t, 2>& numbers, UText first, UText second,
                                 std::int32_t firstSmallNumber, const UIHistoryExtraText* extraText,
                                 std::int32_t secondSmallNumber)
    : firstNumber(numbers[0]),
      secondNumber(numbers[1]),
      firstText(first),
      secondText(second),
      firstSmall(firstSmallNumber),
      secondSmall(secondSmallNumber) {
  if (extraText) extra = std::make_unique<UIHistoryExtraText>(*extraText);
}

OptionalTextPair::OptionalTextPair(const std::array<std::uint64_t, 2>& numbers, const CopiedUString<UTF8>* given)
    : first(numbers[0]), second(numbers[1]) {
  if (given) text = std::make_unique<CopiedUString<UTF8>>(*given);
}
