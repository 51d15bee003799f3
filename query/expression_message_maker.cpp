// The three phase descriptions: each rethrows the current failure and takes the first kind
// that matches in its own order. Order matters where kinds derive from one another.
#include "query/expression_message_maker.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/datetime/rule_table_parser.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/guard_parser.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/tuple_types.h"
#include "text/charset/icu_result.h"
#include "text/strings/binary_string_errors.h"

namespace {

UText WithoutTrailingZeros(UText text) {
  while (!text.IsEmpty() && text.end[-1] == '\0') --text.end;
  return text;
}

}  // namespace

void ExpressionMessageMaker::Append(UText text) {
  std::size_t room = static_cast<std::size_t>(capacityEnd_ - end_);
  std::size_t count = text.Length() < room ? text.Length() : room;
  if (count) std::memcpy(end_, text.begin, count);
  end_ += count;
}

void ExpressionMessageMaker::AppendDescription(UText description) { Append(WithoutTrailingZeros(description)); }

void ExpressionMessageMaker::GenericText(const char* debuggablePrefix, const char* unknownText) {
  try {
    throw;
  } catch (const DebuggableException& failure) {
    Append(debuggablePrefix);
    AppendDescription(failure.GetMessage());
  } catch (...) {
    Append(unknownText);
  }
}

bool ExpressionMessageMaker::ParsePhaseDispatch() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    Append("There's not enough memory.");
  } catch (const SingularExpressionRequired&) {
    Append("A singular expression is required.");
  } catch (const BooleanExpressionRequired&) {
    Append("A boolean expression is required.");
  } catch (const IncompatibleTypes&) {
    Append("Incompatible types.");
  } catch (const ItUsedWithoutWhose&) {
    Append("\"It\" used outside of \"whose\" clause.");
  } catch (const OperationNotDefined& failure) {
    Append("The operator \"");
    Append(failure.Name());
    Append("\" is not defined.");
  } catch (const ParsingFailure&) {
    Append("This expression could not be parsed.");
  } catch (const WordTooLong&) {
    Append("This expression has a very long word.");
  } catch (const PhraseTooLong&) {
    Append("This expression has a very long phrase.");
  } catch (const StringConstantTooLong&) {
    Append("This expression has a very long string.");
  } catch (const UnfinishedStringConstant&) {
    Append("A string constant had no ending quotation mark.");
  } catch (const StringEncodingError&) {
    Append("A string constant had an improper %-sequence.");
  } catch (const IntegerConstantTooLarge&) {
    Append("An integer constant was too large.");
  } catch (const InvalidOperator&) {
    Append("This expression has strange punctuation.");
  } catch (const UnexpectedCharacter&) {
    Append("This expression contained a character which is not allowed.");
  } catch (const TupleIndexOutOfRange& failure) {
    Append("The tuple index ");
    Append(UText(std::to_string(failure.index)));
    Append(" is out of range.");
  } catch (const TupleIndexNotAnIntegerLiteral&) {
    Append("This expression contained a tuple index which was not an integer literal.");
  } catch (const UnfinishedCommentError&) {
    Append("A comment was not terminated.");
  } catch (const InspectorBlacklisted& failure) {
    Append("The inspector '");
    Append(failure.Description());
    Append("' is blacklisted.");
  } catch (...) {
    return false;
  }
  return true;
}

void ExpressionMessageMaker::DescribeParseFailure() {
  Rewind();
  try {
    if (ParsePhaseDispatch()) return;
    GenericText("The expression could not be understood: ",
                "The expression could not be understood for an unknown reason.");
  } catch (...) {
  }
}

void ExpressionMessageMaker::DescribeCurrentException() {
  Rewind();
  try {
    try {
      throw;
    } catch (const InspectorInterruption&) {
      AppendInterrupted();
    } catch (const std::bad_alloc&) {
      Append("There's not enough memory.");
    } catch (const ArgumentDoesNotExist&) {
      Append("Singular expression refers to nonexistent object.");
    } catch (const ArgumentNotUnique&) {
      Append("Singular expression refers to non-unique object.");
    } catch (const ValueNotConverted&) {
      Append("Could not convert value to required type.");
    } catch (const NoInspectorContext&) {
      Append("No inspector context.");
    } catch (const UserDefinedInspectionError& failure) {
      Append("User-defined error: ");
      Append(WithoutTrailingZeros(failure.Message()));
    } catch (const InspectorDefinedError& failure) {
      Append(failure.GetErrorText());
    } catch (const CannotEvaluateNow&) {
      Append("Cannot evaluate expression now or in this context.");
    } catch (const OperationNotDefined& failure) {
      Append("The operator \"");
      Append(failure.Name());
      Append("\" is not defined.");
    } catch (const CharacterSetResult& failure) {
      AppendDescription(failure.GetMessage());
      Append(".");
    } catch (const UnrepresentableBinaryStringEncoding&) {
      // The specific binary-string kinds derive from the general one: they come first.
      Append("Unrepresentable binary data in binary_string. Encoding not valid.");
    } catch (const UnrepresentableBinaryStringU16&) {
      Append("Unrepresentable binary data in binary_string. Not UTF-16.");
    } catch (const UnrepresentableBinaryStringU8&) {
      Append("Unrepresentable binary data in binary_string. Not UTF-8.");
    } catch (const UnrepresentableBinaryString&) {
      Append("Unrepresentable binary data in binary_string.");
    } catch (const NotValidHEX& failure) {
      Append("Input is not valid hexadecimal.");
      if (failure.detailed) {
        Append(" Error is: ");
        AppendDescription(failure.Detail());
      }
    } catch (const TooManyDatasources&) {
      Append("Cannot evaluate the expression because refers to multiple datasources.");
    } catch (const NoSuchObject&) {
      GenericText("The expression could not be evaluated: ",
                  "The expression could not be evaluated for an unknown reason.");
    } catch (...) {
      if (ParsePhaseDispatch()) return;
      GenericText("The expression could not be evaluated: ",
                  "The expression could not be evaluated for an unknown reason.");
    }
  } catch (...) {
  }
}

void ExpressionMessageMaker::DescribeError() {
  Rewind();
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      Append("There's not enough memory.");
    } catch (const ConversionHasWrongType& failure) {
      Append("The conversion \"as ");
      Append(failure.RequiredTypeName());
      Append("\" does not produce the required type.");
    } catch (const OperationNotDefined& failure) {
      Append("The operator \"");
      Append(failure.Name());
      Append("\" is not defined.");
    } catch (...) {
      GenericText("The expression could not be converted: ",
                  "The expression could not be converted for an unknown reason.");
    }
  } catch (...) {
  }
}
