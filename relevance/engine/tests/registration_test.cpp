/*
 * Checks how types, properties, operators, casts and caches enter the registry through blocks of
 * memory supplied by the caller. A registration lives inside its block and is linked into a list,
 * so a block has to be large enough and must be unregistered before its memory goes away. Further
 * tests look at the callbacks and sizes filled in for the kinds of property, at registrations made
 * during static initialisation, and at the pass that tells caches to expire.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_context.h"
#include "test_world.h"

namespace {

void Nothing(void*) {}

// The block checks of every kind: null and too small raise the kind's error; the declared
// minimum is enforced, and so is room for this host's record.
TEST(Registration, BlockChecksRaiseTheKindsError) {
  TestWorld w;
  // One buffer serves all kinds in turn, which works because each is unregistered before the next
  // is registered.
  alignas(std::max_align_t) static unsigned char big[1024];
  struct Kind {
    std::size_t declared;
    std::size_t record;
    // Turns the kind's own exception into an int, so that a single EXPECT_THROW in the loop covers
    // all kinds. An error of another kind would pass through with its own type and fail the check.
    std::function<void(void*, std::size_t)> reg;
    std::function<void(void*)> unreg;
  };
  const std::vector<Kind> kinds{
      {TypeRegistrationMinimum, sizeof(TypeRegistration),
       [](void* b, std::size_t n) {
         try {
           RegisterType(b, n, "k", 8, Nothing, nullptr, nullptr);
         } catch (const TypeRegistrationBlockTooSmall&) {
           throw 1;
         }
       },
       UnregisterType},
      {PropertyRegistrationMinimum, sizeof(PropertyRegistration),
       [](void* b, std::size_t n) {
         try {
           RegisterProperty(b, n, "k", "ks", "", "", "", nullptr, nullptr, nullptr);
         } catch (const PropertyRegistrationBlockTooSmall&) {
           throw 1;
         }
       },
       UnregisterProperty},
      {BinaryOperatorRegistrationMinimum, sizeof(BinaryOperatorRegistration),
       [](void* b, std::size_t n) {
         try {
           RegisterBinaryOperator(b, n, 0, "", "", "", nullptr, nullptr, nullptr);
         } catch (const BinaryOperatorRegistrationBlockTooSmall&) {
           throw 1;
         }
       },
       UnregisterBinaryOperator},
      {UnaryOperatorRegistrationMinimum, sizeof(UnaryOperatorRegistration),
       [](void* b, std::size_t n) {
         try {
           RegisterUnaryOperator(b, n, 0, "", "", nullptr, nullptr, nullptr);
         } catch (const UnaryOperatorRegistrationBlockTooSmall&) {
           throw 1;
         }
       },
       UnregisterUnaryOperator},
      {CastRegistrationMinimum, sizeof(CastRegistration),
       [](void* b, std::size_t n) {
         try {
           RegisterCast(b, n, "k", "", "", nullptr, nullptr, nullptr);
         } catch (const CastRegistrationBlockTooSmall&) {
           throw 1;
         }
       },
       UnregisterCast},
      {CacheRegistrationMinimum, sizeof(CacheRegistration),
       [](void* b, std::size_t n) {
         try {
           RegisterCache(b, n, nullptr, nullptr);
         } catch (const CacheRegistrationBlockTooSmall&) {
           throw 1;
         }
       },
       UnregisterCache},
  };
  for (const Kind& kind : kinds) {
    // Both limits count. With a declared minimum of 100 and a record of 120, sizes 99 and 119 are
    // refused and 120 is accepted; with a smaller record the two refusals test the same size.
    const std::size_t needed = std::max(kind.declared, kind.record);
    EXPECT_THROW(kind.reg(nullptr, 1024), int);
    EXPECT_THROW(kind.reg(big, kind.declared - 1), int);
    EXPECT_THROW(kind.reg(big, needed - 1), int);
    EXPECT_NO_THROW(kind.reg(big, needed));
    kind.unreg(big);
  }
  // Property registrations are placed in an OperationBlock, so the record must not outgrow it.
  EXPECT_LE(sizeof(PropertyRegistration), OperationBlockSize);
}

int Evaluate(void*, void*, void*, void*, void*) { return 0; }
// Does nothing; its address is what the test looks for in the record.
void Construct(void*) {}

TEST(Registration, PropertyKindsFillTheirTemplates) {
  TestWorld w;
  OperationBlock plural;
  OperationBlock aggregate;
  PropertyRegistration* single = w.Property("length", "lengths", "", "string", "integer");
  PropertyRegistration* many = RegisterPluralProperty(&plural, sizeof plural, "character", "characters", "", "string",
                                                      "substring", 108, nullptr, nullptr, Evaluate, Evaluate, nullptr, nullptr);
  PropertyRegistration* sum = RegisterAggregateProperty(&aggregate, sizeof aggregate, "sum", "sums", "", "integer", "integer",
                                                        16, Construct, nullptr, Evaluate, nullptr, Evaluate, nullptr,
                                                        Evaluate, nullptr, nullptr, nullptr);
  EXPECT_EQ(single->record.stateSize, 1u);
  EXPECT_FALSE(single->record.multivalued);
  ASSERT_NE(single->record.stateConstructor, nullptr);
  EXPECT_EQ(many->record.stateSize, 108u);
  EXPECT_TRUE(many->record.multivalued);
  // Null was passed for both callbacks, yet the record holds callable ones, so code that runs them
  // needs no null check.
  ASSERT_NE(many->record.stateConstructor, nullptr);
  ASSERT_NE(many->record.stateDestructor, nullptr);
  // Called with a null state to show that the filled-in constructor does not touch its argument.
  many->record.stateConstructor(nullptr);  // the do-nothing callbacks
  EXPECT_EQ(sum->record.stateConstructor, &Construct);
  EXPECT_EQ(sum->record.begin, &Evaluate);
  EXPECT_EQ(sum->record.finish, &Evaluate);
  EXPECT_TRUE(sum->record.multivalued);
  // The list keeps registration order.
  std::vector<const char*> order;
  // The list runs through links inside the records; RegistrationOf leads from a link back to the
  // record that contains it.
  for (ReferenceListLink* l = w.Context().Lists().Properties().Front(); l; l = l->Next()) {
    order.push_back(RegistrationOf<PropertyRegistration>(l)->singularName);
  }
  // Compares the name pointers, not the letters, so it identifies the very records registered
  // above.
  EXPECT_EQ(order, (std::vector<const char*>{single->singularName, many->singularName, sum->singularName}));
  // These two blocks are locals declared after the world and die before it, so they have to leave
  // its list first.
  UnregisterProperty(&plural);
  UnregisterProperty(&aggregate);
}

// A registration in a test file that nothing references, of a type whose property is
// registered in another file before or after it (static initialisation order is free).
TEST(Registration, StaticRegistrationsReachTheDefaultRegistry) {
  // No world is set up here, since the static registrations went to the default context. The
  // property names its types by text, which lets it be registered before the type exists and be
  // resolved at lookup.
  TypeRegistry& r = EngineContext::Default().Registry();
  const TypeInfo* probe = r.FindType("linkage probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(r.FindProperty(probe, "probe size", probe).record->resultType, probe);
}

struct Expiry {
  std::vector<std::int64_t> times;
  // Block to unregister from within the callback, or null for none.
  CacheBlock* removeDuringPass = nullptr;
};

void Expire(const std::int64_t* time, void* data) {
  auto* expiry = static_cast<Expiry*>(data);
  expiry->times.push_back(*time);
  if (expiry->removeDuringPass) {
    UnregisterCache(expiry->removeDuringPass);
    // Cleared after use, so a later pass does not unregister the same block again.
    expiry->removeDuringPass = nullptr;
  }
}

TEST(InspectorCaches, ExpiryPassReachesEveryCache) {
  CacheBlock first;
  CacheBlock second;
  Expiry a;
  Expiry b;
  RegisterCache(&first, sizeof first, Expire, &a);
  RegisterCache(&second, sizeof second, Expire, &b);
  // With a null time, a second argument of 1 hands the caches the largest 64-bit value, and 0,
  // used further down, a smaller one.
  ExpireInspectorCaches(nullptr, 1);
  ASSERT_EQ(a.times.size(), 1u);
  EXPECT_EQ(a.times[0], INT64_C(0x7FFFFFFFFFFFFFFF));
  ASSERT_EQ(b.times.size(), 1u);
  // A cache that unregisters the next one during the pass does not break the walk.
  a.removeDuringPass = &second;
  // `first` is called first and removes `second` while the walk stands on it. The walk has to
  // continue without the removed cache, so `b` keeps its single entry.
  ExpireInspectorCaches(nullptr, 0);
  EXPECT_EQ(a.times.size(), 2u);
  EXPECT_LT(a.times[1], INT64_C(0x7FFFFFFFFFFFFFFF));
  EXPECT_EQ(b.times.size(), 1u);
  // `second` was already unregistered by the callback, so just this one remains to be removed; the
  // last pass then reaches neither.
  UnregisterCache(&first);
  ExpireInspectorCaches(nullptr, 1);
  EXPECT_EQ(a.times.size(), 2u);
}

}  // namespace
