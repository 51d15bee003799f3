// The fixed sentences for failures of each phase, and the cut at the buffer's capacity.
#include "query/expression_message_maker.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "data/json/json_type_mismatch.h"
#include "relevance/datetime/rule_table_parser.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/guard_parser.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/tuple_types.h"
#include "text/strings/binary_string_errors.h"

namespace {

// Selects which method of the maker describes the exception. The phase matters to the text:
// TooManyDatasources has a sentence of its own under Evaluation, but under Parse it gets the
// generic sentence with its class name.
enum class Phase { Parse, Evaluation, Conversion };

// Runs the callable, catches whatever it throws, and returns the text the maker writes for it. The
// callable has to throw, since nothing is described otherwise.
std::string Describe(Phase phase, const std::function<void()>& raise, std::size_t capacity = 256) {
  std::string buffer(capacity, '\0');
  // The maker writes into memory owned by this function, between the two pointers, so their
  // distance is the limit on the message length.
  ExpressionMessageMaker maker(buffer.data(), buffer.data() + capacity);
  try {
    raise();
  } catch (...) {
    // The describing methods take no argument and depend on the exception being handled at this
    // moment. They must be called inside the catch block; after it there is no current exception
    // to find.
    if (phase == Phase::Parse) maker.DescribeParseFailure();
    if (phase == Phase::Evaluation) maker.DescribeCurrentException();
    if (phase == Phase::Conversion) maker.DescribeError();
  }
  // The conversion makes a string of its own, which the caller can keep after the local buffer is
  // gone.
  return maker.Message().ToStdString();
}

// Expected texts such as "12NoSuchObject" hold the type name as the Itanium C++ ABI encodes it:
// the length of the class name, here 12, and then the name. Renaming such a class, or moving it
// into a namespace, changes the expected text.
TEST(ExpressionMessageMaker, SentencesByPhase) {
  struct Case {
    Phase phase;
    // The throw is wrapped in a callable so that it happens inside the try block of Describe and
    // not while the table is being built.
    std::function<void()> raise;
    // Compared as a whole string, length included. The "bad bytes" row passes 11 characters, 9 of
    // text and 2 zeros, so it matches only if the trailing zeros are dropped from the message.
    const char* expected;
  } cases[] = {
      {Phase::Evaluation, [] { throw NoSuchObject(); }, "The expression could not be evaluated: 12NoSuchObject"},
      {Phase::Evaluation, [] { throw ArgumentDoesNotExist(); }, "Singular expression refers to nonexistent object."},
      {Phase::Evaluation, [] { throw ArgumentNotUnique(); }, "Singular expression refers to non-unique object."},
      {Phase::Evaluation, [] { throw UserDefinedInspectionError(UText("boom")); }, "User-defined error: boom"},
      {Phase::Evaluation, [] { throw SingularExpressionRequired(); }, "A singular expression is required."},
      {Phase::Evaluation, [] { throw 7; }, "The expression could not be evaluated for an unknown reason."},
      {Phase::Parse, [] { throw std::range_error("x"); }, "The expression could not be understood for an unknown reason."},
      {Phase::Parse, [] { throw ItUsedWithoutWhose(); }, "\"It\" used outside of \"whose\" clause."},
      {Phase::Parse, [] { throw OperationNotDefined(UText("+")); }, "The operator \"+\" is not defined."},
      {Phase::Parse, [] { throw InspectorBlacklisted("files"); }, "The inspector 'files' is blacklisted."},
      {Phase::Parse, [] { throw ValueNotConverted(); }, "The expression could not be understood: 17ValueNotConverted"},
      {Phase::Parse, [] { throw TupleIndexOutOfRange(7); }, "The tuple index 7 is out of range."},
      {Phase::Parse, [] { throw ParsingFailure(); }, "This expression could not be parsed."},
      {Phase::Parse, [] { throw UnexpectedCharacter('#'); }, "This expression contained a character which is not allowed."},
      {Phase::Evaluation, [] { throw UnfinishedCommentError(); }, "A comment was not terminated."},
      {Phase::Evaluation, [] { throw InspectorInterruption(); }, "Inspector interrupted."},
      {Phase::Evaluation, [] { throw NoInspectorContext(); }, "No inspector context."},
      {Phase::Evaluation, [] { throw CannotEvaluateNow(); }, "Cannot evaluate expression now or in this context."},
      {Phase::Evaluation, [] { throw InspectorInternalError("u", 0); }, "Inspector internal error (file: u line: 0)"},
      {Phase::Evaluation, [] { throw NotValidHEX(); }, "Input is not valid hexadecimal."},
      {Phase::Evaluation, [] { throw TooManyDatasources(); },
       "Cannot evaluate the expression because refers to multiple datasources."},
      {Phase::Parse, [] { throw TooManyDatasources(); },
       "The expression could not be understood: 18TooManyDatasources"},
      {Phase::Evaluation, [] { throw NotValidHEX(UText("")); }, "Input is not valid hexadecimal. Error is: "},
      {Phase::Evaluation, [] { throw NotValidHEX(UText("bad bytes\0\0", 11)); },
       "Input is not valid hexadecimal. Error is: bad bytes"},
      {Phase::Evaluation, [] { throw UnrepresentableBinaryString(); }, "Unrepresentable binary data in binary_string."},
      {Phase::Evaluation, [] { throw UnrepresentableBinaryStringU8(); },
       "Unrepresentable binary data in binary_string. Not UTF-8."},
      {Phase::Evaluation, [] { throw UnrepresentableBinaryStringU16(); },
       "Unrepresentable binary data in binary_string. Not UTF-16."},
      {Phase::Evaluation, [] { throw UnrepresentableBinaryStringEncoding(); },
       "Unrepresentable binary data in binary_string. Encoding not valid."},
      // A kind the table does not list keeps the generic sentence with its description.
      {Phase::Evaluation, [] { throw BinaryManipulationNotSupported(); },
       "The expression could not be evaluated: Operation not supported for Binary data."},
      {Phase::Parse, [] { throw UnrepresentableBinaryStringU8(); },
       "The expression could not be understood: 29UnrepresentableBinaryStringU8"},
      // A JSON value of the wrong kind is described by its class; its own text serves others.
      {Phase::Evaluation, [] { throw JSONTypeMismatch("object"); },
       "The expression could not be evaluated: 16JSONTypeMismatch"},
      {Phase::Evaluation, [] { throw JSONValueFieldTypeMismatch("string", "version"); },
       "The expression could not be evaluated: 26JSONValueFieldTypeMismatch"},
      {Phase::Conversion, [] { throw std::bad_alloc(); }, "There's not enough memory."},
      {Phase::Conversion, [] { throw ArgumentDoesNotExist(); },
       "The expression could not be converted: 20ArgumentDoesNotExist"},
  };
  // Every expected text is far shorter than the default capacity of 256, so these rows check
  // wording only; the cut has its own test.
  for (const Case& c : cases) EXPECT_EQ(Describe(c.phase, c.raise), c.expected);
}

TEST(ExpressionMessageMaker, LongMessageIsCutAtCapacity) {
  // With the 20 characters of "User-defined error: " in front, the full message would take 320
  // characters, 64 more than the buffer holds.
  std::string text(300, 'x');
  std::string message = Describe(Phase::Evaluation, [&] { throw UserDefinedInspectionError(UText(text)); });
  // The text fills the buffer to its last byte: no room is kept for a terminating zero, so the
  // message has to be read by its length.
  EXPECT_EQ(message.size(), 256u);
  // The beginning survives and the end is lost: 20 characters of prefix and 236 of the 300 letters
  // remain.
  EXPECT_EQ(message.substr(0, 20), "User-defined error: ");
}

TEST(ExpressionMessageMaker, SecondDescriptionReplacesTheFirst) {
  char buffer[256];
  // One maker serves both passes, since the test is about what its second description does with
  // the text of the first.
  ExpressionMessageMaker maker(buffer, buffer + sizeof buffer);
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) throw ArgumentNotUnique();
      // Reached only in the second pass, because the first one has already thrown above.
      throw ArgumentDoesNotExist();
    } catch (...) {
      maker.DescribeCurrentException();
    }
  }
  // Both sentences together would take 97 characters and fit the buffer, so a maker that appended
  // would show the first one here as well.
  EXPECT_EQ(maker.Message().ToStdString(), "Singular expression refers to nonexistent object.");
}

}  // namespace
