// Lexes the name with a lexer of its own and watches what comes out.
#include "relevance/engine/property_name_validator.h"

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/engine/guard_lexer.h"

bool PropertyNameValidator::Check(UText name) {
  for (const char* p = name.begin; p < name.end; ++p) {
    if (Ascii::ToLower(static_cast<unsigned char>(*p)) != static_cast<unsigned char>(*p)) return false;
  }
  acceptable_ = true;
  GuardLexer lexer(this);
  lexer.Reset();
  try {
    lexer.Receive(name);
    lexer.End();
  } catch (const DataOverflow&) {
    return false;  // a name too long for the phrase buffer cannot be written either
  }
  return acceptable_;
}
