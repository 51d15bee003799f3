// Every inspector of the catalogue answers in the agent's evaluation context as the program
// builds it (AgentEvaluationContext::Take): each registered property is evaluated once in its
// simplest form, over the first object of its operand type that some other property or cast
// of the catalogue makes, and none may fail for want of a facet of the context (no context,
// or a facet whose entry is empty). The few that only the query tools can answer are listed
// with their reason. Run in a child of this binary, in a network namespace of its own, so that
// the network inspectors (cloud metadata, relays) reach nothing outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_evaluation_context.h"
#include "agent/client_evaluation_context.h"
#include "agent/context/vantor_context.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/main_thread.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/type_registry.h"
#include "sites/site.h"
#include "testsupport/network_namespace.h"

namespace {

std::string Name(const char* text) { return text ? text : ""; }

template <typename Registration>
std::vector<const Registration*> Registrations(ReferenceList& list) {
  std::vector<const Registration*> out;
  for (ReferenceListLink* link = list.Front(); link; link = link->Next()) out.push_back(RegistrationOf<Registration>(link));
  return out;
}

// The failure's class name without the length the type information puts in front.
std::string ClassName(const std::exception& failure) {
  const char* name = failure.what();
  while (*name >= '0' && *name <= '9') ++name;
  return name;
}

bool LacksFacet(const std::string& failure) {
  return failure == "NoInspectorContext" ||
         (failure.size() > 12 && failure.compare(failure.size() - 12, 12, "ContextError") == 0);
}

struct Outcome {
  bool exists = false;
  std::string failure;  // the class name; empty when the evaluation ended without one
};

// "exists (expression)": the expression's first value is computed, whatever its type.
Outcome Exists(InspectorContext& context, TimingInspectorInterrupterPort& port, const std::string& expression) {
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  Outcome outcome;
  try {
    guard->Parse(UText("exists (" + expression + ")"));
    guard->EndParse();
    // A slow inspector is cut short; it is not what this test looks for.
    EvaluationTimer::Start(port, 3'000'000);
    const void* value = guard->First();
    outcome.exists = value && *static_cast<const unsigned char*>(value) != 0;
    guard->Next();
  } catch (const std::exception& failure) {
    outcome.failure = ClassName(failure);
  }
  EvaluationTimer::Start(port, 0);
  return outcome;
}

struct CatalogueProperty {
  std::string singular, plural, index, operand, result;
  std::string Key() const { return (plural.empty() ? singular : plural) + (operand.empty() ? "" : " of <" + operand + ">"); }
};

// Expressions that make a value of each type, built in rounds from the literals: a property
// whose operand and index can be made makes its result type, and so does a cast; of the
// candidates for a type the first that has a value in the agent's context is kept.
class Makers {
 public:
  Makers(InspectorContext& context, TimingInspectorInterrupterPort& port, const std::vector<CatalogueProperty>& properties,
         const std::vector<const CastRegistration*>& casts, const std::map<std::string, std::string>& parents) {
    chosen_["string"] = "\"x\"";
    chosen_["integer"] = "1";
    chosen_["boolean"] = "true";
    for (bool grew = true; grew;) {
      std::map<std::string, std::vector<std::string>> candidates;
      for (const CatalogueProperty& p : properties) {
        if (chosen_.count(p.result)) continue;
        if (const auto text = Expression(p.singular.empty() ? p.plural : p.singular, p)) candidates[p.result].push_back(*text);
      }
      for (const CastRegistration* c : casts) {
        if (chosen_.count(Name(c->resultTypeName))) continue;
        if (const auto operand = Of(Name(c->operandTypeName)))
          candidates[Name(c->resultTypeName)].push_back("(" + *operand + ") as " + Name(c->castName));
      }
      grew = !candidates.empty();
      for (const auto& [type, texts] : candidates) {
        chosen_[type] = texts.front();
        for (const std::string& text : texts) {
          if (Exists(context, port, text).exists) {
            chosen_[type] = text;
            break;
          }
        }
      }
    }
    // A type that none makes takes a maker of a type derived from it.
    for (const auto& [type, parent] : parents) {
      for (std::string base = parent; !base.empty(); base = parents.count(base) ? parents.at(base) : "")
        if (!chosen_.count(base) && chosen_.count(type)) chosen_[base] = chosen_.at(type);
    }
  }

  // `phrase` with its index and its operand, when both can be made.
  std::optional<std::string> Expression(const std::string& phrase, const CatalogueProperty& p) const {
    std::string text = phrase;
    if (!p.index.empty()) {
      const auto index = Of(p.index);
      if (!index) return std::nullopt;
      text += " (" + *index + ")";
    }
    if (!p.operand.empty()) {
      const auto operand = Of(p.operand);
      if (!operand) return std::nullopt;
      text += " of (" + *operand + ")";
    }
    return text;
  }

 private:
  std::optional<std::string> Of(const std::string& type) const {
    const auto found = chosen_.find(type);
    if (found == chosen_.end()) return std::nullopt;
    return found->second;
  }

  std::map<std::string, std::string> chosen_;
};

// The inspectors that only the query tools answer, with why. None so far: every facet a query
// tool offers, the agent's context offers too.
const std::map<std::string, std::string> kQueryToolsOnly = {};

TEST(AgentContextInspectors, EveryInspectorOfTheCatalogueFindsItsFacet) {
  const CoreTests::ChildResult child = CoreTests::RunChild("AgentContextInspectorsChild.DISABLED_Catalogue");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
}

TEST(AgentContextInspectorsChild, DISABLED_Catalogue) {
  ASSERT_EQ(TestPeer::EnterNetworkNamespace(), "");
  AssertMainThread();
  StorageLocations::SetStorageLocation(FileLocation(UText(CoreTests::StorageFolder())));
  StorageLocations::SetExecutableLocation(FileLocation(UText(TVKCLIENT_PROGRAM)));
  CoreTests::UseClientSettings({});
  // A subscribed site, so that the site and content-item inspectors have an operand.
  std::filesystem::create_directories(CoreTests::DataFolder() + "/lab");
  ASSERT_NE(NewSite(SiteDescriptor(), UText("http://relay.example/cgi-bin/gather.exe/lab"), UText("lab"), UText("")),
            nullptr);
  ClientEvaluationContext& agent = AgentEvaluationContext::Take();
  InspectorContext& context = agent.Inspector();
  TimingInspectorInterrupterPort& port = agent.TimingPort();
  // The whole catalogue at full speed: the agent's own pace would stretch it over minutes.
  EvaluationThrottle::Configure(port, 1, 1000, 5000, 100, false);

  TypeRegistry& registry = EngineContext::Default().Registry();
  std::vector<CatalogueProperty> properties;
  for (const PropertyRegistration* p : Registrations<PropertyRegistration>(registry.Properties()))
    properties.push_back({Name(p->singularName), Name(p->pluralName), Name(p->indexTypeName),
                          Name(p->directObjectTypeName), Name(p->resultTypeName)});
  std::map<std::string, std::string> parents;
  for (const TypeRegistration* t : Registrations<TypeRegistration>(registry.Types()))
    if (t->parentName && *t->parentName) parents[Name(t->name)] = Name(t->parentName);
  const Makers makers(context, port, properties, Registrations<CastRegistration>(registry.Casts()), parents);

  std::string lacking;
  std::size_t evaluated = 0, answered = 0;
  for (const CatalogueProperty& p : properties) {
    const auto text = makers.Expression(p.plural.empty() ? p.singular : p.plural, p);
    if (!text) continue;
    const Outcome outcome = Exists(context, port, *text);
    ++evaluated;
    if (outcome.failure.empty()) ++answered;
    if (LacksFacet(outcome.failure) && !kQueryToolsOnly.count(p.Key()))
      lacking += "  " + p.Key() + ": " + *text + " fails with " + outcome.failure + "\n";
  }
  EXPECT_EQ(lacking, "") << "inspectors whose facet the agent's context lacks";
  // Most of the catalogue was reached, not only parsed.
  EXPECT_GT(evaluated, properties.size() * 9 / 10) << evaluated << " of " << properties.size();
  EXPECT_GT(answered, evaluated / 2) << answered << " of " << evaluated;
  AgentEvaluationContext::Destroy();
  Sites::DeleteAll();
}

}  // namespace
