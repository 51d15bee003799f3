// The hertz type: a signed 64-bit count of cycles per second, with its unit constants,
// checked arithmetic, the generic comparisons and aggregates, and its text.
#include <limits>

#include "relevance/types/aggregate_family.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/time_texts.h"

namespace {

using namespace Int64Value;

// The name is wrapped in a type because AggregateFamily takes it as a template argument, beside
// the value type and its order.
struct HertzName {
  static const char* Get() { return "hertz"; }
};

void AsString(void* result, void* operand, void*) { MakeStringValue(result, UText(HertzAsString(ValueOf<Int>(operand)))); }

struct HertzFile {
  StaticRegistrations<2, 28> r;
  HertzFile() {
    r.Type("hertz", sizeof(Int), nullptr, Fold);
    // Each unit is a world property with a fixed count, so an expression scales it by multiplying:
    // 3 * khz gives 3000.
    r.Property("hz", "hzs", "", "", "hertz", Constant<1>);
    r.Property("khz", "khzs", "", "", "hertz", Constant<1000>);
    r.Property("mhz", "mhzs", "", "", "hertz", Constant<1000000>);
    r.Property("ghz", "ghzs", "", "", "hertz", Constant<1000000000>);
    AggregateFamily<Int, Order, HertzName>::Register(r);
    r.Cast("string", "hertz", "string", AsString);
    r.Unary("hertz", "hertz", Unary<Int64NegateChecked>);
    r.Binary(0, "hertz", "hertz", "hertz", Binary<Int64AddChecked>);
    r.Binary(1, "hertz", "hertz", "hertz", Binary<Int64SubtractChecked>);
    // Multiplication by a plain integer is registered in both operand orders, since each entry
    // names its left and right types separately.
    r.Binary(2, "hertz", "integer", "hertz", Binary<Int64TimesChecked>);
    r.Binary(2, "integer", "hertz", "hertz", Binary<Int64TimesChecked>);
    // A quotient of two hertz values is a plain integer, while hertz over integer stays hertz.
    // Both are floored, so -7 over 2 gives -4.
    r.Binary(3, "hertz", "hertz", "integer", Binary<Int64DivideFloored>);
    r.Binary(3, "hertz", "integer", "hertz", Binary<Int64DivideFloored>);
    r.Binary(4, "hertz", "hertz", "hertz", Binary<Int64Modulo>);
    r.Property("absolute value", "absolute values", "", "hertz", "hertz", OfDirectObject<Int64AbsoluteChecked>);
    r.Property("greatest hz", "greatest hzs", "", "", "hertz", Constant<std::numeric_limits<Int>::max()>);
    // This value, -2^63, has no positive counterpart in 64 bits, so unary minus and "absolute
    // value" raise NoSuchObject on it.
    r.Property("least hz", "least hzs", "", "", "hertz", Constant<std::numeric_limits<Int>::min()>);
  }
};

// Constructing this object during static initialisation performs the registrations.
const HertzFile hertzFile;

}  // namespace
