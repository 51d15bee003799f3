// The family frame: plural properties built from their steps (with and without a start step
// and an end test), withdrawal of a family's names, the narrowing to a facet, and a family's
// global dependency.
#include <gtest/gtest.h>

#include <cstring>

#include "inspectors/agent/inspector_family.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

struct Countdown {
  std::int64_t left = 0;
  int values = 0;
};
// The value operations count their calls, so a test sees which ran.
int valueCalls = 0;

void StartAtThree(Countdown& state, void*, void*) { state.left = 3; }
bool NoneLeft(Countdown& state) { return state.left == 0; }
bool AlwaysAtEnd(Countdown&) { return true; }
int TakeOne(void* result, Countdown& state, void*, void*) {
  ++valueCalls;
  new (result) std::int64_t(state.left--);
  return 1;
}
// Without an end test the list ends at the first NoSuchObject.
int TwoThenNone(void* result, Countdown& state, void*, void*) {
  ++valueCalls;
  if (state.values == 2) throw NoSuchObject();
  new (result) std::int64_t(10 * ++state.values);
  return 1;
}
int FirstIsHundred(void* result, Countdown& state, void*, void*) {
  state.left = 100;
  new (result) std::int64_t(state.left);
  return 1;
}
int NextAddsOne(void* result, Countdown& state, void*, void*) {
  if (state.left == 102) throw NoSuchObject();
  new (result) std::int64_t(++state.left);
  return 1;
}

using CountdownSteps = PluralSteps<Countdown, StartAtThree, NoneLeft, TakeOne>;
using EmptySteps = PluralSteps<Countdown, StartAtThree, AlwaysAtEnd, TakeOne>;
using UntilNoneSteps = PluralSteps<Countdown, nullptr, nullptr, TwoThenNone>;
using SeparateSteps = PluralSteps<Countdown, nullptr, nullptr, FirstIsHundred, NextAddsOne>;

struct StepsFamily {
  StaticRegistrations<0, 4> r;
  StepsFamily() {
    CountdownSteps::Register(r, "frame countdown", "frame countdowns", "", "", "integer");
    EmptySteps::Register(r, "frame nothing", "frame nothings", "", "", "integer");
    UntilNoneSteps::Register(r, "frame pair", "frame pairs", "", "", "integer");
    SeparateSteps::Register(r, "frame run", "frame runs", "", "", "integer");
  }
};
const StepsFamily stepsFamily;

TEST(InspectorFamilyFrame, PluralStepsMakeTheirLists) {
  valueCalls = 0;
  EXPECT_EQ(Evaluate("frame countdowns"), "integer: 3; 2; 1");
  EXPECT_EQ(valueCalls, 3);
  // The start step runs again for every evaluation of the list.
  EXPECT_EQ(Evaluate("number of frame countdowns + number of frame countdowns"), "integer: 6");

  valueCalls = 0;
  EXPECT_EQ(Evaluate("frame nothings"), "integer:");
  EXPECT_EQ(Evaluate("exists frame nothing"), "boolean: False");
  EXPECT_EQ(valueCalls, 0) << "an end test that answers at once calls no value operation";

  valueCalls = 0;
  EXPECT_EQ(Evaluate("frame pairs"), "integer: 10; 20");
  EXPECT_EQ(valueCalls, 3);
  EXPECT_EQ(Evaluate("frame runs"), "integer: 100; 101; 102");
  // A singular use of an empty list is the non-existent-object error.
  EXPECT_EQ(Evaluate("frame nothing"), "Error: ArgumentDoesNotExist");
}

int Seven(void* result, void*, void*, void*, void*) {
  new (result) std::int64_t(7);
  return 1;
}

TEST(InspectorFamilyFrame, WithdrawnFamilyNamesAreUnknown) {
  {
    ScopedRegistrations<1, 2> r;
    r.Type("frame probe", sizeof(std::int64_t), nullptr, nullptr);
    r.Property("frame seven", "frame sevens", "", "", "integer", Seven, nullptr, PassThroughCacheHook);
    r.Property("frame probe value", "frame probe values", "", "", "frame probe", Seven, nullptr, NoCacheHook);
    EXPECT_EQ(Evaluate("frame seven"), "integer: 7");
  }
  EXPECT_EQ(Evaluate("frame seven"), "Error: OperationNotDefined");
  EXPECT_EQ(Evaluate("frame probe value"), "Error: OperationNotDefined");
}

struct FrameFacetError : DebuggableException {};
class FrameFacet {
 public:
  virtual ~FrameFacet() = default;
  int (*entry)() = nullptr;
};
class HostWithFacet : public InspectorContext, public FrameFacet {};
class HostWithoutFacet : public InspectorContext {};

TEST(InspectorFamilyFrame, FacetsAreReachedOnlyThroughTheCurrentContext) {
  EXPECT_THROW((CurrentInspectorFacetOr<FrameFacet, FrameFacetError>()), NoInspectorContext);
  {
    HostWithoutFacet host;
    InspectorContextScope scope(&host);
    EXPECT_THROW((CurrentInspectorFacetOr<FrameFacet, FrameFacetError>()), FrameFacetError);
    EXPECT_THROW(CurrentInspectorFacet<FrameFacet>(), NoInspectorContext);
  }
  HostWithFacet host;
  InspectorContextScope scope(&host);
  FrameFacet& facet = CurrentInspectorFacetOr<FrameFacet, FrameFacetError>();
  EXPECT_EQ(&facet, static_cast<FrameFacet*>(&host));
  // An empty entry is the facet's own failure.
  EXPECT_THROW(RequireFacetEntry<FrameFacetError>(facet.entry), FrameFacetError);
  facet.entry = [] { return 5; };
  EXPECT_EQ(RequireFacetEntry<FrameFacetError>(facet.entry)(), 5);
}

void FoldNothing(CacheKey&) {}

bool DependencyNamed(const char* name) {
  for (std::uint32_t i = 0; GlobalDependency* d = GlobalDependencies::Get(i); ++i) {
    if (d->name.View() == name) return true;
  }
  return false;
}

TEST(InspectorFamilyFrame, GlobalDependencyLivesWithItsHolder) {
  {
    FamilyGlobalDependency dependency("FrameDependency", FoldNothing);
    EXPECT_TRUE(DependencyNamed("FrameDependency"));
    CacheKey key;
    dependency.AddTo(key);
    EXPECT_NE(key.flags, 0u);
  }
  EXPECT_FALSE(DependencyNamed("FrameDependency"));
}

}  // namespace
