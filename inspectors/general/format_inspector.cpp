// Formats: a template with numbered placeholders, to which each "+" adds one argument as text
// and which the cast to string fills in. The template is checked when the format is made;
// the number of arguments when it is filled in.
#include <algorithm>
#include <new>
#include <vector>

#include "data/sharing/sharing_ptr.h"

#include "data/numerals/numerals.h"
#include "platform/exceptions/exception_pl.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/time_of_day_values.h"
#include "text/format/date_time_text.h"
#include "text/format/format_message.h"
#include "text/format/format_parser.h"

struct InvalidFormatKey : ExceptionPL {
  explicit InvalidFormatKey(UText key)
      : ExceptionPL(FormatText(UText("Invalid non-numeric format key: {key}"), key).AsUText()) {}
};

struct InvalidFormatArgumentCount : ExceptionPL {
  InvalidFormatArgumentCount(std::uint32_t expected, std::size_t actual)
      : ExceptionPL(FormatText(UText("Invalid format argument count: expected {expected}, found {actual}"),
                               UInt64ToText(expected), UInt64ToText(actual))
                        .AsUText()) {}
};

namespace {

using namespace EvaluatorAdapters;

// The arguments as a chain from the last one added back to the first. A "+" adds one link
// that shares the chain of its operand, so the operand keeps its arguments unchanged (an
// expression may add to the same format more than once) and nothing is copied.
struct FormatArgument {
  SharingPtr<const FormatArgument> previous;
  AutoUString<UTF8> text;
};

struct FormatValue {
  AutoUString<UTF8> text;
  SharingPtr<const FormatArgument> last;
  std::uint32_t count = 0;
  std::uint32_t needed = 0;

  static FormatValue FromText(UText text);
  static FormatValue AddArgument(const FormatValue& left, UText argument);
  static std::string AsString(const FormatValue& format);
};

FormatValue FormatValue::FromText(UText text) {
  FormatValue format;
  format.text = AutoUString<UTF8>(text);
  for (FormatParser parser(text); !parser.AtEnd(); parser.Advance()) {
    if (parser.isPlaceholder && !FormatVariableName::IsEscape(parser.Piece())) {
      std::uint32_t number = 0;
      if (ParseDecimal32Strict(parser.Piece(), number) != NumeralResult::Success) throw InvalidFormatKey(parser.Piece());
      format.needed = std::max(format.needed, number + 1);
    }
  }
  return format;
}

FormatValue FormatValue::AddArgument(const FormatValue& left, UText argument) {
  FormatValue format;
  format.text = left.text;
  format.needed = left.needed;
  format.count = left.count + 1;
  format.last = SharingPtr<const FormatArgument>(new FormatArgument{left.last, AutoUString<UTF8>(argument)});
  return format;
}

std::string FormatValue::AsString(const FormatValue& format) {
  if (format.count != format.needed) throw InvalidFormatArgumentCount(format.needed, format.count);
  std::vector<std::string> names(format.count);
  std::vector<FormatBinding> bindings(format.count);
  std::size_t i = format.count;
  for (const FormatArgument* a = format.last.Get(); a; a = a->previous.Get()) {
    --i;
    names[i] = std::to_string(i);
    bindings[i] = {UText(names[i]), a->text.AsUText()};
  }
  std::sort(bindings.begin(), bindings.end(), FormatBindingLess);
  const UText text = format.text.AsUText();
  FormatParser parser(text);
  return CompileFormatTextCore(parser, bindings, text.end).AsUText().ToStdString();
}

FormatValue& F(void* value) { return *static_cast<FormatValue*>(value); }

int Make(void* result, void* index, void*, void*, void*) {
  new (result) FormatValue(FormatValue::FromText(ValueOf<inspector_string>(index).View()));
  return 1;
}

// The texts the right operands are added as.
std::string StringText(const void* v) { return ValueOf<inspector_string>(v).View().ToStdString(); }
std::string IntegerText(const void* v) { return std::to_string(ValueOf<std::int64_t>(v)); }
// The clock form under the current overrides ("1 day, 01:01:01", "0 days"), not the cast's text.
std::string IntervalText(const void* v) { return FormatTimeInterval(ValueOf<std::int64_t>(v)).AsUText().ToStdString(); }
std::string TimeText(const void* v) { return FormatLocalDateTime(ValueOf<std::int64_t>(v)).AsUText().ToStdString(); }
std::string TimeOfDayText(const void* v) { return TimeOfDayValue::ToText(ValueOf<TimeOfDayValue>(v)); }
std::string DayOfWeekText(const void* v) {
  return FormatWeekdayName(static_cast<std::uint32_t>(ValueOf<DayOfWeek>(v).number)).AsUText().ToStdString();
}
std::string DateText(const void* v) { return inspector_date::ToText(ValueOf<inspector_date>(v)); }
std::string FormattedText(const void* v) { return FormatValue::AsString(ValueOf<FormatValue>(v)); }

template <std::string (*Text)(const void*)>
void Plus(void* result, void* left, void* right, void*) {
  const std::string argument = Text(right);
  new (result) FormatValue(FormatValue::AddArgument(F(left), UText(argument)));
}

void AsString(void* result, void* operand, void*) { MakeStringValue(result, UText(FormatValue::AsString(F(operand)))); }

void DestroyFormat(void* value) { F(value).~FormatValue(); }

struct FormatFile {
  StaticRegistrations<1, 10> r;
  FormatFile() {
    const char* t = "format";
    r.Type(t, sizeof(FormatValue), nullptr, nullptr, DestroyFormat);
    r.Property(t, "formats", "string", "", t, Make);
    r.Binary(BinaryOperator::Plus, t, "string", t, Plus<&StringText>);
    r.Binary(BinaryOperator::Plus, t, "integer", t, Plus<&IntegerText>);
    r.Binary(BinaryOperator::Plus, t, "time interval", t, Plus<&IntervalText>);
    r.Binary(BinaryOperator::Plus, t, "time", t, Plus<&TimeText>);
    r.Binary(BinaryOperator::Plus, t, "time of day", t, Plus<&TimeOfDayText>);
    r.Binary(BinaryOperator::Plus, t, "day of week", t, Plus<&DayOfWeekText>);
    r.Binary(BinaryOperator::Plus, t, "date", t, Plus<&DateText>);
    r.Binary(BinaryOperator::Plus, t, t, t, Plus<&FormattedText>);
    r.Cast("string", t, "string", AsString);
  }
};

const FormatFile formatFile;

}  // namespace
