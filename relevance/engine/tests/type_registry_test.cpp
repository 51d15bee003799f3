/*
 * Exercises the registry through its look-ups: the tests fill a TestWorld with types and
 * operations, take the registry from the context and compare what is found or thrown. A tag's
 * address given at registration comes back as userData, which shows which of several candidates
 * was chosen. A registration takes effect at the next Registry() call, so tests register first and
 * ask afterwards. The later tests cover blacklisting, property types resolved on demand,
 * rebuilding and look-ups from several threads.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "relevance/engine/evaluation_errors.h"
#include "test_world.h"

namespace {

// Only the addresses matter, as identities of registrations; the values are not read.
int tagA, tagB, tagC, tagD;

// Needs a match that holds a record. A FindProperty that finds nothing throws, so its result can
// be passed straight in.
void* Tag(const PropertyMatch& m) { return m.record->userData; }

TEST(TypeRegistry, FindsTypesByExactName) {
  TestWorld w;
  w.CoreTypes();
  const TypeRegistry& r = w.Registry();
  ASSERT_NE(r.WorldType(), nullptr);
  EXPECT_EQ(r.FindType(""), r.WorldType());
  EXPECT_EQ(r.FindType("integer"), r.IntegerType());
  // Letter case and a trailing blank both count, so neither spelling is found.
  EXPECT_EQ(r.FindType("Integer"), nullptr);
  EXPECT_EQ(r.FindType("integer "), nullptr);
  EXPECT_TRUE(r.UndefinedType()->undefined);
  EXPECT_FALSE(r.IntegerType()->undefined);
}

// A memo answers as the plain look-up does, for names that share a length or a word, and
// for a name that a rebuild has brought in.
TEST(TypeRegistry, RememberedLookupsFollowNamesAndBuilds) {
  TestWorld w;
  w.CoreTypes();
  w.Type("boolean2");
  w.Type("a longer name");
  TypeNameMemo memo;
  // "boolean" comes twice in a row and again after "boolean2", "integer" has the same length as
  // "boolean", "widget" the same as "string", and "a" is the first word of a longer name. A memo
  // that compared only part of a name would answer wrongly here.
  for (const char* name : {"boolean", "boolean", "integer", "", "boolean2", "boolean", "a longer name", "string",
                           "stung", "widget", "a", "integer"}) {
    EXPECT_EQ(w.Registry().FindType(UText(name), memo), w.Registry().FindType(UText(name))) << name;
  }
  // The memo has now seen "widget" fail, and that answer must not outlive the registration that
  // follows.
  EXPECT_EQ(w.Registry().FindType(UText("widget"), memo), nullptr);
  w.Type("widget");
  const TypeInfo* widget = w.Registry().FindType(UText("widget"), memo);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget, w.T("widget"));
}

TEST(TypeRegistry, TypesRegisteredTwiceAreUnreachable) {
  TestWorld w;
  w.CoreTypes();
  w.Type("twice");
  w.Type("twice");
  // Gives the build a property whose direct object type cannot be reached, which it has to get
  // through without failing.
  w.Property("size", "sizes", "", "twice", "integer");
  EXPECT_EQ(w.T("twice"), nullptr);
  // The doubled name must be missing from the table too, not only from the look-up by name.
  for (const TypeEntry& e : w.Registry().TypeTable()) EXPECT_STRNE(e.name, "twice");
}

TEST(TypeRegistry, ParentsAreLinkedOnlyWhenNotLarger) {
  TestWorld w;
  w.CoreTypes();
  w.Type("big", 100);
  // The parent takes 100 bytes and the child 8, so the link is dropped; "child" with 16 bytes may
  // keep "string" with 8.
  w.Type("small", 8, "big");
  w.Type("child", 16, "string");
  w.Type("orphan", 8, "nowhere");
  w.Type("loop a", 8, "loop b");
  w.Type("loop b", 8, "loop a");
  EXPECT_EQ(w.T("small")->parent, nullptr);
  EXPECT_EQ(w.T("child")->parent, w.T("string"));
  EXPECT_EQ(w.T("orphan")->parent, nullptr);
  EXPECT_TRUE(TypeInfo::IsSameOrDerived(w.T("child"), w.T("string")));
  EXPECT_FALSE(TypeInfo::IsSameOrDerived(w.T("string"), w.T("child")));
  // A cycle of parents is cut, so chain walks end.
  std::size_t steps = 0;
  // The limit of 10 lets the test fail instead of running forever if the cycle were kept. A cut
  // chain of these two types takes at most two steps.
  for (const TypeInfo* t = w.T("loop a"); t && steps < 10; t = t->parent) ++steps;
  EXPECT_LT(steps, 10u);
}

TEST(TypeRegistry, CommonTypes) {
  TestWorld w;
  w.CoreTypes();
  w.Type("substring", 16, "string");
  const TypeRegistry& r = w.Registry();
  // The undefined type gives way to the other one, in either order.
  EXPECT_EQ(TypeInfo::CommonType(r.UndefinedType(), r.StringType()), r.StringType());
  EXPECT_EQ(TypeInfo::CommonType(r.StringType(), r.UndefinedType()), r.StringType());
  // Unrelated types have no common type, which is a null result and not an exception.
  EXPECT_EQ(TypeInfo::CommonType(r.IntegerType(), r.StringType()), nullptr);
  // A type and its parent meet in the parent, whichever comes first.
  EXPECT_EQ(TypeInfo::CommonType(w.T("substring"), r.StringType()), r.StringType());
  EXPECT_EQ(TypeInfo::CommonType(r.StringType(), w.T("substring")), r.StringType());
}

TEST(TypeRegistry, PropertiesFollowTheDirectObjectChainFirst) {
  TestWorld w;
  w.CoreTypes();
  w.Type("file", 8);
  w.Type("folder", 8, "file");
  w.Property("name", "names", "", "file", "string", &tagA);
  // "line" exists with an integer index on the parent and without an index on the child, so the
  // look-ups below must weigh the index type as well as the direct object.
  w.Property("line", "lines", "integer", "file", "string", &tagB);
  w.Property("line", "lines", "", "folder", "string", &tagC);
  w.Property("html", "htmls", "string", "", "string", &tagD);
  const TypeRegistry& r = w.Registry();
  const TypeInfo* world = r.WorldType();
  // Inherited from the parent.
  EXPECT_EQ(Tag(r.FindProperty(w.T("folder"), "name", world)), &tagA);
  // The folder's own "line" wants no index; integer's chain does not hold the world type.
  EXPECT_EQ(Tag(r.FindProperty(w.T("folder"), "line", r.IntegerType())), &tagB);
  EXPECT_EQ(Tag(r.FindProperty(w.T("folder"), "line", world)), &tagC);
  // Both names find one record; the flag tells which was written.
  const PropertyMatch plural = r.FindProperty(w.T("file"), "names", world);
  EXPECT_EQ(plural.record, r.FindProperty(w.T("file"), "name", world).record);
  EXPECT_TRUE(plural.pluralName);
  EXPECT_FALSE(r.FindProperty(w.T("file"), "name", world).pluralName);
  // A world property with an index, not the same words with "of".
  EXPECT_EQ(Tag(r.FindProperty(world, "html", r.StringType())), &tagD);
  // "html" takes its string as an index of the world type, so asking for it with the string as
  // direct object finds nothing.
  EXPECT_THROW(r.FindProperty(r.StringType(), "html", world), OperationNotDefined);
  EXPECT_THROW(r.FindProperty(w.T("file"), "Name", world), OperationNotDefined);
}

TEST(TypeRegistry, PropertyNamesMatchWholeAndEachTypeFindsItsOwn) {
  // Many types share property names, so their entries meet in the same index.
  std::deque<std::string> typeNames;
  // Row 0 holds the tags of the plain properties, row 1 those of the indexed ones, which only odd
  // kinds have.
  int tags[2][40];
  TestWorld w;
  w.CoreTypes();
  for (int i = 0; i < 40; ++i) {
    // The deque keeps each string in place, so the pointer stays good while more names are added.
    // The deque is declared before the world and so outlives the registrations made with these
    // pointers.
    const char* type = typeNames.emplace_back("kind " + std::to_string(i)).c_str();
    w.Type(type);
    w.Property("size", "sizes", "", type, "integer", &tags[0][i]);
    if (i % 2) w.Property("size", "sizes", "integer", type, "integer", &tags[1][i]);
  }
  const TypeRegistry& r = w.Registry();
  for (int i = 0; i < 40; ++i) {
    const TypeInfo* type = w.T(typeNames[static_cast<std::size_t>(i)].c_str());
    EXPECT_EQ(Tag(r.FindProperty(type, "size", r.WorldType())), &tags[0][i]);
    EXPECT_EQ(Tag(r.FindProperty(type, "sizes", r.WorldType())), &tags[0][i]);
    if (i % 2) EXPECT_EQ(Tag(r.FindProperty(type, "size", r.IntegerType())), &tags[1][i]);
    else EXPECT_THROW(r.FindProperty(type, "size", r.IntegerType()), OperationNotDefined);
    // Both forms of "size" count, whatever their index: "kind 3" has two entries and "kind 4" has
    // one.
    EXPECT_EQ(r.PropertiesNamed(type, "size").size(), i % 2 ? 2u : 1u);
  }
  const TypeInfo* kind = w.T("kind 1");
  // A prefix, a trailing blank, a name of five bytes ending in a zero byte and the empty name.
  // Comparing as C strings would take the third for "size", so the length has to be part of the
  // comparison.
  for (const std::string& name : {std::string("siz"), std::string("sizes "), std::string("size\0", 5), std::string()}) {
    EXPECT_TRUE(r.PropertiesNamed(kind, UText(name)).empty()) << name;
  }
}

TEST(TypeRegistry, PropertyRecordsGetTheirTypes) {
  TestWorld w;
  w.CoreTypes();
  w.Property("length", "lengths", "", "string", "integer");
  // The result type does not exist, so this property is left out and asking for it raises the same
  // error as a name never registered.
  w.Property("ghost", "ghosts", "", "string", "no such type");
  const TypeRegistry& r = w.Registry();
  const PropertyRecord& record = *r.FindProperty(r.StringType(), "length", r.WorldType()).record;
  EXPECT_EQ(record.resultType, r.IntegerType());
  EXPECT_EQ(record.directObjectType, r.StringType());
  // An empty index name resolves to the world type, which is how a property without an index is
  // looked up.
  EXPECT_EQ(record.indexType, r.WorldType());
  EXPECT_EQ(record.stateSize, 1u);
  EXPECT_FALSE(record.multivalued);
  try {
    r.FindProperty(r.StringType(), "ghost", r.WorldType());
    // Reached only if the look-up did not throw.
    FAIL();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name().View(), "ghost");
  }
}

TEST(TypeRegistry, BinaryOperatorsChooseLeftThenRight) {
  TestWorld w;
  w.CoreTypes();
  w.Type("t", 8);
  w.Type("a", 8, "t");
  w.Type("b", 8, "t");
  w.Binary(6, "a", "t", "boolean", &tagA);
  w.Binary(6, "t", "b", "boolean", &tagB);
  w.Binary(0, "t", "t", "t", &tagC);
  const TypeRegistry& r = w.Registry();
  // Only the first registration fits: the second wants "b" on the right, and "t" is the parent of
  // "b", not derived from it.
  EXPECT_EQ(r.FindBinaryOperator(w.T("a"), 6, w.T("t")).userData, &tagA);
  try {
    // Both registrations of operator 6 accept this pair, one closer on the left and the other
    // closer on the right. The look-up throws instead of picking one.
    r.FindBinaryOperator(w.T("a"), 6, w.T("b"));
    FAIL() << "ambiguous";
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name().View(), "equal");
  }
  // Neither operand has its own registration for operator 0, so both are taken through their
  // parent "t".
  EXPECT_EQ(r.FindBinaryOperator(w.T("a"), 0, w.T("b")).userData, &tagC);
  try {
    // Nothing is registered under number 8; the error still carries the operator's readable name.
    r.FindBinaryOperator(w.T("a"), 8, w.T("b"));
    FAIL();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name().View(), "less than or equal");
  }
}

TEST(TypeRegistry, UnaryOperatorsLaterRegistrationWins) {
  TestWorld w;
  w.CoreTypes();
  w.Type("child", 8, "integer");
  w.Unary("integer", "integer", &tagA);
  w.Unary("integer", "integer", &tagB);
  const TypeRegistry& r = w.Registry();
  // Found through the parent "integer", where the second of two registrations with the same
  // operand type counts.
  EXPECT_EQ(r.FindUnaryOperator(w.T("child"), 0).userData, &tagB);
  try {
    r.FindUnaryOperator(r.StringType(), 0);
    FAIL();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name().View(), "minus");
  }
}

TEST(TypeRegistry, CastsComeFromTheOperandChainAndDoNotChain) {
  TestWorld w;
  w.CoreTypes();
  w.Type("substring", 16, "string");
  w.Cast("integer", "string", "integer", &tagA);
  w.Cast("string", "integer", "string", &tagB);
  w.Cast("integer", "substring", "integer", &tagC);
  const TypeRegistry& r = w.Registry();
  // The operand's own cast comes before the one it would inherit from "string".
  EXPECT_EQ(r.FindCast(w.T("substring"), "integer").userData, &tagC);
  EXPECT_EQ(r.FindCast(r.StringType(), "integer").userData, &tagA);
  EXPECT_THROW(r.FindCast(r.StringType(), "boolean"), OperationNotDefined);
}

// Collects what SetBlacklistText reports: descriptions of operations that an entry has hit, and
// entries that hit none. Both are kept as strings of their own, so they can be compared after the
// call.
class Log : public InspectorBlacklistLog {
 public:
  std::vector<std::string> reports;
  std::vector<std::string> unmatched;
  void Report(UText d) override { reports.push_back(d.ToStdString()); }
  void ReportUnmatchedEntry(UText e) override { unmatched.push_back(e.ToStdString()); }
};

TEST(TypeRegistry, BlacklistedOperationsStayAndRaise) {
  TestWorld w;
  w.CoreTypes();
  w.Type("substring", 16, "string");
  w.Property("length", "lengths", "", "string", "integer", &tagA);
  w.Property("length", "lengths", "", "", "integer", &tagB);
  w.Property("character", "characters", "integer", "string", "string", &tagC);
  w.Cast("string", "string", "string", &tagD);
  Log log;
  // Blanks count only at the ends of an entry: inside it, a doubled blank or a tab where the
  // description has one blank matches nothing.
  w.Context().SetBlacklistText(
      " LENGTHS of <string>\t ;;character <integer> of <string>;<string> as string;nothing;"
      "length  of <string>;\tcharacter <integer>\tof <string>",
      &log);
  // Three entries give five reports: naming either the singular or the plural blocks both names of
  // a property, while a cast has one description. The upper-case "LENGTHS" matches as well, so
  // letter case does not count in an entry.
  EXPECT_EQ(log.reports, (std::vector<std::string>{"length of <string>", "lengths of <string>", "character <integer> of <string>",
                                                   "characters <integer> of <string>", "<string> as string"}));
  // The unmatched entries come sorted and trimmed, not in the order of the text, and the empty
  // entry between the two semicolons is not reported.
  EXPECT_EQ(log.unmatched,
            (std::vector<std::string>{"character <integer>\tof <string>", "length  of <string>", "nothing"}));
  const TypeRegistry& r = w.Registry();
  // Asked through the derived type, the description names the requested types; the parent's
  // blacklisted entry is not replaced by the world property of the same name.
  try {
    r.FindProperty(w.T("substring"), "length", r.WorldType());
    FAIL();
  } catch (const InspectorBlacklisted& e) {
    EXPECT_EQ(e.Description().View(), "length of <substring>");
  }
  // The world's "length" has no "of <string>" in its description, so the entry does not touch it.
  EXPECT_EQ(r.FindProperty(r.WorldType(), "length", r.WorldType()).record->userData, &tagB);
  try {
    r.FindCast(w.T("substring"), "string");
    FAIL();
  } catch (const InspectorBlacklisted& e) {
    EXPECT_EQ(e.Description().View(), "<substring> as string");
  }
  // Setting an empty text makes everything available again.
  w.Context().SetBlacklistText("", nullptr);
  const PropertyRecord& length = *r.FindProperty(r.StringType(), "length", r.WorldType()).record;
  EXPECT_EQ(length.userData, &tagA);
  // The result type must be back along with the record, so lifting the blacklist leaves nothing
  // half resolved.
  EXPECT_EQ(length.resultType, r.IntegerType());
  EXPECT_EQ(r.FindProperty(r.StringType(), "character", r.IntegerType()).record->resultType, r.StringType());
}

// Without a blacklist a property's result and index types are resolved when its direct
// object type is first looked up: a structured result type is made then, and a property whose
// index type is unknown is left out as the build would have left it.
TEST(TypeRegistry, PropertyTypesResolveAtTheFirstLookupOfTheirDirectObject) {
  TestWorld w;
  w.CoreTypes();
  w.Property("pair", "pairs", "", "string", "( integer, string )", &tagA);
  w.Property("pair", "pairs", "no such type", "string", "integer", &tagB);
  w.Property("pair", "pairs", "integer", "string", "boolean", &tagC);
  const TypeRegistry& r = w.Registry();
  const PropertyRecord& pair = *r.FindProperty(r.StringType(), "pair", r.WorldType()).record;
  EXPECT_EQ(pair.userData, &tagA);
  // Looking the structured type up by its written name gives the very object the property refers
  // to.
  EXPECT_EQ(pair.resultType, r.FindType(UText("( integer, string )")));
  ASSERT_NE(pair.resultType, nullptr);
  EXPECT_EQ(pair.resultType->first, r.IntegerType());
  // Three were registered under this name; the one with the unknown index type is gone, which
  // leaves the plain and the integer-indexed one.
  EXPECT_EQ(r.PropertiesNamed(r.StringType(), UText("pairs")).size(), 2u);
  EXPECT_EQ(r.FindProperty(r.StringType(), "pair", r.IntegerType()).record->userData, &tagC);
}

TEST(TypeRegistry, RegistrationChangesRebuildOnNextUse) {
  TestWorld w;
  w.CoreTypes();
  TypeRegistry& first = w.Registry();
  EXPECT_TRUE(first.IsBuilt());
  // Makes the registry answer "not found" once, so the later look-up also shows that this answer
  // is not kept.
  EXPECT_THROW(first.FindProperty(first.StringType(), "size", first.WorldType()), OperationNotDefined);
  w.Property("size", "sizes", "", "string", "integer", &tagA);
  // Registering only marks the registry as out of date; the rebuilding waits for the next
  // Registry() call.
  EXPECT_FALSE(first.IsBuilt());
  const TypeRegistry& r = w.Registry();
  EXPECT_EQ(r.FindProperty(r.StringType(), "size", r.WorldType()).record->userData, &tagA);
  {
    // A local block, so it has to be unregistered before the scope ends. No look-up happens in
    // between, and the next build must not see the property.
    OperationBlock block;
    RegisterProperty(&block, sizeof block, "gone", "gones", "", "string", "integer", nullptr, nullptr, nullptr);
    UnregisterProperty(&block);
  }
  const TypeRegistry& again = w.Registry();
  EXPECT_THROW(again.FindProperty(again.StringType(), "gone", again.WorldType()), OperationNotDefined);
}

}  // namespace

namespace {

TEST(TypeRegistry, ConcurrentFirstUsersShareOneBuild) {
  TestWorld w;
  w.CoreTypes();
  EngineContext& context = w.Context();
  std::vector<const TypeInfo*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Nothing has asked for the registry yet, so the threads compete for the first build. Each
    // writes only its own slot, and `i` is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { seen[i] = context.Registry().FindType("string"); });
  }
  for (std::thread& t : threads) t.join();
  for (const TypeInfo* t : seen) EXPECT_EQ(t, seen[0]);
  // Without this check, eight null results would pass as equal.
  EXPECT_NE(seen[0], nullptr);
}

TEST(TypeRegistry, ConcurrentFirstLookupsOfATypeShareOneIndex) {
  std::deque<std::string> typeNames;
  int tags[4];
  TestWorld w;
  w.CoreTypes();
  for (int i = 0; i < 4; ++i) {
    const char* type = typeNames.emplace_back("kind " + std::to_string(i)).c_str();
    w.Type(type);
    w.Property("size", "sizes", "", type, "integer", &tags[i]);
  }
  // The build happens here on one thread, which leaves only the first look-up of each type's
  // properties to the threads.
  const TypeRegistry& r = w.Registry();
  std::vector<const PropertyEntry*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      const TypeInfo* type = r.FindType(UText(typeNames[i % 4]));
      // Keeps the address of the entries, so equal pointers prove that the threads were given the
      // same index and not equal copies.
      seen[i] = r.PropertiesNamed(type, "sizes").data();
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_NE(seen[i], nullptr);
    // Slots four apart asked for the same type: slot 13 is compared with slot 1, and both must
    // carry the tag of "kind 1".
    EXPECT_EQ(seen[i], seen[i % 4]);
    EXPECT_EQ(seen[i]->record->userData, &tags[i % 4]);
    EXPECT_EQ(seen[i]->record->resultType, r.IntegerType());
    EXPECT_TRUE(seen[i]->pluralName);
  }
}

TEST(TypeRegistry, TypesOfAnotherRegistryHaveNoPropertiesHere) {
  TestWorld a;
  a.CoreTypes();
  a.Property("length", "lengths", "", "string", "integer");
  // Created after all registrations of `a`, so those of `b` are made under the inner scope. As the
  // later local, `b` also ends first.
  TestWorld b;
  b.CoreTypes();
  b.Type("other");
  b.Property("width", "widths", "", "other", "integer");
  // A type from another registry gives an empty result, not an exception.
  EXPECT_TRUE(a.Registry().PropertiesNamed(b.T("other"), "width").empty());
  EXPECT_TRUE(b.Registry().PropertiesNamed(a.Registry().StringType(), "length").empty());
  EXPECT_EQ(b.Registry().PropertiesNamed(b.T("other"), "width").size(), 1u);
}

}  // namespace
