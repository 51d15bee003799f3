// The "encoding" type through its creation property, encoding "name" (names kept exactly as
// written, the 48-byte limit) and the "utf8 string" type's cache-key folding by bytes alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/engine_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/utf8_string_value.h"
#include "text/strings/text_encodings.h"

namespace {

std::vector<std::string> EncodingNames(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText(text));
  guard->EndParse();
  EXPECT_STREQ(guard->ResultType()->name, "encoding");
  std::vector<std::string> names;
  for (const void* v = guard->First(); v; v = guard->Next()) {
    names.push_back(static_cast<const IANANamedTextEncoding*>(v)->Name().ToStdString());
    if (!guard->IsPlural()) break;
  }
  return names;
}

TEST(EncodingType, NamesAsWritten) {
  EXPECT_EQ(EncodingNames("encoding \"UTF-8\""), std::vector<std::string>{"UTF-8"});
  EXPECT_EQ(EncodingNames("encoding \"latin1\""), std::vector<std::string>{"latin1"});
  EXPECT_EQ(EncodingNames("encoding \"no such set\""), std::vector<std::string>{"no such set"});
  EXPECT_EQ(EncodingNames("encoding \"\""), std::vector<std::string>{""});
  EXPECT_EQ(EncodingNames("encodings (\"a\"; \"b\")"), (std::vector<std::string>{"a", "b"}));
  const std::string longest(48, 'x');
  EXPECT_EQ(EncodingNames("encoding \"" + longest + "\""), std::vector<std::string>{longest});
  EXPECT_EQ(Evaluate("exists encoding \"" + std::string(49, 'x') + "\""), "Error: ConstDataCapacityExceeded");
  EXPECT_EQ(Evaluate("exists encoding \"UTF-8\""), "boolean: True");
}

TEST(UTF8StringType, KeyFoldsTheBytesWhereverTheyAre) {
  const TypeInfo* type = EngineContext::Current().Registry().FindType(UText("utf8 string"));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->parent, nullptr);
  ASSERT_NE(type->fold, nullptr);
  const std::string first = "caf\xc3\xa9";
  const std::string second = "caf\xc3\xa9";
  const std::string other = "cafe";
  auto key = [&](const std::string& s) {
    UTF8StringValue v{s.data(), static_cast<std::uint32_t>(s.size())};
    CacheKey k;
    type->fold(k, &v);
    return k.sum;
  };
  ASSERT_NE(first.data(), second.data());
  EXPECT_EQ(key(first), key(second));
  EXPECT_NE(key(first), key(other));
}

}  // namespace
