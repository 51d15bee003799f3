#include "inspectors/zones/sol_scf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "inspectors/zones/scf_standin_control.h"

namespace {

using SolSCF::Instance;
using SolSCF::Iter;
using SolSCF::Lookup;
using SolSCF::Property;
using SolSCF::PropertyGroup;
using SolSCF::Scope;
using SolSCF::Service;
using SolSCF::Snaplevel;
using SolSCF::Snapshot;
using SolSCF::Value;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A use of the layer that reaches `function`, made to fail there.
struct FailingCall {
  const char* function;
  std::function<void(const SharingPtr<Scope>&)> call;
};

template <typename Error>
std::string TextOf(const Error& error) {
  return error.GetText().ToStdString();
}

// Every test answers from a repository of its own under a root of its own, with nothing
// injected and no text limit read yet; it must release every object it made.
struct SolSCFTest : ::testing::Test {
  SolSCFTest() {
    SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
    setenv("TVK_ROOT", root.Path().c_str(), 1);
    std::filesystem::create_directories(root.Path() + "/etc/svc");
    scf_standin_reset();
    SolSCF::ResetLimitsForTesting();
    liveAtStart = scf_standin_live_objects();
  }
  ~SolSCFTest() override {
    EXPECT_EQ(scf_standin_live_objects(), liveAtStart) << "library objects left behind";
    EXPECT_EQ(SolSCF::Handle::Connection(), nullptr) << "connection left open";
    scf_standin_reset();
    unsetenv("TVK_ROOT");
  }
  void WriteRepository(const std::string& json) { root.Write("etc/svc/repository.json", json); }
  void WriteFixtureRepository() { WriteRepository(FileText(TVK_TEST_DATA_DIR "/scf_repository.json")); }

  // The service, or a test failure when the repository has none of that name.
  SharingPtr<Service> GetService(const SharingPtr<Scope>& scope, const char* name) {
    SharingPtr<Service> service = Service::Create(scope);
    EXPECT_EQ(scope->GetService(name, *service), Lookup::Found) << name;
    return service;
  }
  SharingPtr<Instance> GetInstance(const SharingPtr<Scope>& scope, const char* service, const char* name) {
    SharingPtr<Instance> instance = Instance::Create(scope);
    EXPECT_EQ(GetService(scope, service)->GetInstance(name, *instance), Lookup::Found) << name;
    return instance;
  }
  SharingPtr<PropertyGroup> RestarterGroup(const SharingPtr<Scope>& scope) {
    SharingPtr<PropertyGroup> group = PropertyGroup::Create(scope);
    EXPECT_EQ(GetInstance(scope, "system/cron", "default")->GetPG("restarter", *group), Lookup::Found);
    return group;
  }
  SharingPtr<Property> RestarterProperty(const SharingPtr<Scope>& scope, const char* name) {
    SharingPtr<Property> property = Property::Create(scope);
    EXPECT_EQ(RestarterGroup(scope)->GetProperty(name, *property), Lookup::Found) << name;
    return property;
  }
  SharingPtr<Value> ValueOf(const SharingPtr<Scope>& scope, const char* property) {
    SharingPtr<Value> value = Value::Create(scope);
    RestarterProperty(scope, property)->GetValue(*value);
    return value;
  }

  // The names of every child of kind Child that a walk over `parent` gives.
  template <typename Child, typename Parent>
  std::vector<std::string> Names(const SharingPtr<Parent>& parent) {
    Iter iter;
    iter.Start<Child>(parent);
    std::vector<std::string> names;
    while (SharingPtr<Child> child = iter.Next<Child>(parent)) names.push_back(child->GetName());
    return names;
  }

  ScratchFolder root;
  std::int32_t liveAtStart = 0;
};

TEST_F(SolSCFTest, WalksTheRepositoryInItsOrder) {
  WriteFixtureRepository();
  const SharingPtr<Scope> scope = Scope::Create(true);
  EXPECT_EQ(Names<Service>(scope), (std::vector<std::string>{"system/cron", "network/ssh"}));

  const SharingPtr<Service> cron = GetService(scope, "system/cron");
  EXPECT_EQ(cron->GetName(), "system/cron");
  EXPECT_EQ(cron->ToFMRI(), "svc:/system/cron");
  EXPECT_EQ(Names<Instance>(cron), std::vector<std::string>{"default"});
  EXPECT_EQ(Names<PropertyGroup>(cron), std::vector<std::string>{"general"});

  const SharingPtr<Instance> instance = GetInstance(scope, "system/cron", "default");
  EXPECT_EQ(instance->ToFMRI(), "svc:/system/cron:default");
  EXPECT_EQ(Names<Snapshot>(instance), (std::vector<std::string>{"running", "initial", "empty"}));

  const SharingPtr<PropertyGroup> restarter = RestarterGroup(scope);
  EXPECT_EQ(restarter->GetType(), "framework");
  EXPECT_EQ(restarter->GetFlags(), 0u);
  EXPECT_EQ(restarter->ToFMRI(), "svc:/system/cron:default/:properties/restarter");
  EXPECT_EQ(Names<Property>(restarter),
            (std::vector<std::string>{"state", "state_timestamp", "contract", "offset", "logfile", "peers",
                                      "auxiliary"}));

  const SharingPtr<Property> peers = RestarterProperty(scope, "peers");
  EXPECT_EQ(peers->ToFMRI(), "svc:/system/cron:default/:properties/restarter/peers");
  EXPECT_EQ(SolSCF::SCFTypeName(peers->Type()), std::string("SCF_TYPE_NET_ADDR_V6"));
  std::vector<std::string> addresses;
  Iter values;
  values.Start<Value>(peers);
  while (SharingPtr<Value> value = values.Next<Value>(peers)) addresses.push_back(value->GetUString());
  EXPECT_EQ(addresses, (std::vector<std::string>{"::1", "fe80::1"}));

  // Started again, the walk begins anew.
  values.Start<Value>(peers);
  EXPECT_EQ(values.Next<Value>(peers)->GetAString(), "::1");
}

TEST_F(SolSCFTest, ReadsValuesOfEachType) {
  WriteFixtureRepository();
  const SharingPtr<Scope> scope = Scope::Create(true);
  EXPECT_EQ(ValueOf(scope, "state")->GetAString(), "online");
  EXPECT_EQ(ValueOf(scope, "state")->ValueType(), ScfCode::kTypeAString);
  EXPECT_EQ(ValueOf(scope, "contract")->GetCount(), 18446744073709551615u);
  EXPECT_EQ(ValueOf(scope, "offset")->GetInteger(), -42);
  EXPECT_EQ(ValueOf(scope, "logfile")->GetUString(), "/var/svc/log/cron.log");
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  ValueOf(scope, "state_timestamp")->GetTime(seconds, nanoseconds);
  EXPECT_EQ(seconds, 1700000000);
  EXPECT_EQ(nanoseconds, 250);

  SharingPtr<PropertyGroup> general = PropertyGroup::Create(scope);
  ASSERT_EQ(GetService(scope, "system/cron")->GetPG("general", *general), Lookup::Found);
  EXPECT_EQ(general->GetFlags(), 1u);
  SharingPtr<Property> enabled = Property::Create(scope);
  ASSERT_EQ(general->GetProperty("enabled", *enabled), Lookup::Found);
  SharingPtr<Value> value = Value::Create(scope);
  enabled->GetValue(*value);
  EXPECT_TRUE(value->GetBoolean());
  EXPECT_EQ(SolSCF::TypeBaseType(ScfCode::kTypeNetAddrV6), ScfCode::kTypeAString);
  EXPECT_THROW(SolSCF::TypeBaseType(7), SolSCF::TypeBaseTypeError);

  // A value of another type, a property of several values and one of none.
  EXPECT_THROW(ValueOf(scope, "offset")->GetCount(), SolSCF::ValueGetCountError);
  EXPECT_THROW(ValueOf(scope, "state")->GetUString(), SolSCF::ValueGetUStringError);
  EXPECT_THROW(ValueOf(scope, "peers"), SolSCF::PropertyGetValueError);
  EXPECT_THROW(ValueOf(scope, "auxiliary"), SolSCF::PropertyGetValueError);
}

TEST_F(SolSCFTest, LookupsAnswerNotFoundOnlyForTheirOwnCode) {
  WriteFixtureRepository();
  const SharingPtr<Scope> scope = Scope::Create(true);
  SharingPtr<Service> service = Service::Create(scope);
  EXPECT_EQ(scope->GetService("no/such/service", *service), Lookup::NotFound);
  const SharingPtr<Instance> instance = GetInstance(scope, "system/cron", "default");
  SharingPtr<PropertyGroup> group = PropertyGroup::Create(scope);
  EXPECT_EQ(instance->GetPG("nonet", *group), Lookup::NotFound);
  SharingPtr<Snapshot> snapshot = Snapshot::Create(scope);
  EXPECT_EQ(instance->GetSnapshot("previous", *snapshot), Lookup::NotFound);

  scf_standin_fail("scf_scope_get_service", ScfCode::kConnectionBroken, 1);
  EXPECT_THROW(scope->GetService("system/cron", *service), SolSCF::ScopeGetServiceError);
  // Not found with another lookup's code is a failure too.
  scf_standin_fail("scf_service_get_instance", ScfCode::kConstraintViolated, 1);
  EXPECT_THROW(GetService(scope, "system/cron")->GetInstance("default", *Instance::Create(scope)),
               SolSCF::ServiceGetInstanceError);
}

TEST_F(SolSCFTest, SnapshotLevelsAndParents) {
  WriteFixtureRepository();
  const SharingPtr<Scope> scope = Scope::Create(true);
  const SharingPtr<Instance> instance = GetInstance(scope, "system/cron", "default");
  SharingPtr<Snapshot> running = Snapshot::Create(scope);
  ASSERT_EQ(instance->GetSnapshot("running", *running), Lookup::Found);
  SharingPtr<Snaplevel> base = Snaplevel::Create(scope);
  ASSERT_EQ(running->GetBaseSnaplevel(*base), Lookup::Found);
  EXPECT_EQ(Names<PropertyGroup>(base), std::vector<std::string>{"general"});
  SharingPtr<Snaplevel> next = Snaplevel::Create(scope);
  ASSERT_EQ(base->GetNextSnaplevel(*next), Lookup::Found);
  SharingPtr<PropertyGroup> start = PropertyGroup::Create(scope);
  ASSERT_EQ(next->GetPG("start", *start), Lookup::Found);
  EXPECT_EQ(start->GetType(), "method");
  SharingPtr<Snaplevel> beyond = Snaplevel::Create(scope);
  EXPECT_EQ(next->GetNextSnaplevel(*beyond), Lookup::NotFound);
  SharingPtr<Snapshot> empty = Snapshot::Create(scope);
  ASSERT_EQ(instance->GetSnapshot("empty", *empty), Lookup::Found);
  EXPECT_EQ(empty->GetBaseSnaplevel(*beyond), Lookup::NotFound);

  // Each group belongs to one kind of parent.
  EXPECT_TRUE(start->HasParentSnaplevel());
  EXPECT_FALSE(start->HasParentService());
  EXPECT_FALSE(start->HasParentInstance());
  const SharingPtr<PropertyGroup> restarter = RestarterGroup(scope);
  EXPECT_TRUE(restarter->HasParentInstance());
  EXPECT_FALSE(restarter->HasParentService());
  SharingPtr<Instance> owner = Instance::Create(scope);
  ASSERT_EQ(restarter->GetParentInstance(*owner), Lookup::Found);
  EXPECT_EQ(owner->GetName(), "default");
  SharingPtr<Service> service = Service::Create(scope);
  EXPECT_EQ(restarter->GetParentService(*service), Lookup::NotFound);
  owner->GetParent(*service);
  EXPECT_EQ(service->GetName(), "system/cron");
  SharingPtr<Instance> ofSnapshot = Instance::Create(scope);
  running->GetParent(*ofSnapshot);
  EXPECT_EQ(ofSnapshot->ToFMRI(), "svc:/system/cron:default");

  scf_standin_fail("scf_pg_get_parent_service", ScfCode::kConnectionBroken, 2);
  EXPECT_THROW(restarter->GetParentService(*service), SolSCF::PGGetParentServiceError);
  EXPECT_THROW(restarter->HasParentService(), SolSCF::PGGetParentServiceError);
  scf_standin_fail("scf_instance_get_parent", ScfCode::kNotFound, 1);
  EXPECT_THROW(owner->GetParent(*service), SolSCF::InstanceGetParentError);
}

// Two scopes alive together share one connection; it goes with the last of them, and the
// next scope connects anew.
TEST_F(SolSCFTest, ScopesShareOneConnectionWhileAnyLives) {
  {
    const SharingPtr<Scope> first = Scope::Create(true);
    const SharingPtr<Scope> second = Scope::Create(true);
    EXPECT_TRUE(first->IsOpen() && second->IsOpen());
    EXPECT_EQ(scf_standin_calls("scf_handle_create"), 1);
    EXPECT_EQ(scf_standin_calls("scf_handle_bind"), 1);
    EXPECT_EQ(scf_standin_calls("scf_handle_get_scope"), 2);
    EXPECT_EQ(scf_standin_calls("scf_handle_unbind"), 0);
  }
  EXPECT_EQ(scf_standin_calls("scf_handle_unbind"), 1);
  EXPECT_EQ(scf_standin_calls("scf_handle_destroy"), 1);
  EXPECT_EQ(scf_standin_calls("scf_scope_destroy"), 2);

  const SharingPtr<Scope> third = Scope::Create(true);
  EXPECT_EQ(scf_standin_calls("scf_handle_create"), 2);
  EXPECT_EQ(scf_standin_calls("scf_handle_bind"), 2);
  third->EnsureOpen();
  EXPECT_EQ(scf_standin_calls("scf_scope_create"), 3);
  // Opening an open scope again leaves one library scope behind it.
  third->Open();
  EXPECT_EQ(scf_standin_calls("scf_scope_destroy"), 3);
}

TEST_F(SolSCFTest, ConnectionFailuresLeaveNothingBehind) {
  scf_standin_fail("scf_handle_bind", ScfCode::kConnectionBroken, 1);
  try {
    Scope::Create(true);
    FAIL() << "bound a connection that failed";
  } catch (const SolSCF::HandleBindError& error) {
    EXPECT_EQ(TextOf(error), "Error in SCF library call scf_handle_bind(): Repository connection broken");
    EXPECT_EQ(error.Code(), ScfCode::kConnectionBroken);
    EXPECT_EQ(error.Position(), SCF_API::kHandleBind);
  }
  EXPECT_EQ(scf_standin_calls("scf_handle_destroy"), 1);

  scf_standin_fail("scf_handle_get_scope", ScfCode::kNotFound, 1);
  EXPECT_THROW(Scope::Create(true), SolSCF::HandleGetScopeError);
  EXPECT_EQ(scf_standin_calls("scf_scope_destroy"), 1);
  EXPECT_EQ(scf_standin_calls("scf_handle_unbind"), 1);

  // The next use connects again.
  EXPECT_TRUE(Scope::Create(true)->IsOpen());
  EXPECT_EQ(scf_standin_calls("scf_handle_create"), 3);

  WriteRepository("{\"services\": [{\"name\": 7}]}");
  try {
    Scope::Create(true);
    FAIL() << "bound to a malformed repository";
  } catch (const SolSCF::HandleBindError& error) {
    EXPECT_EQ(TextOf(error), "Error in SCF library call scf_handle_bind(): Repository file is malformed");
  }
}

TEST_F(SolSCFTest, MissingRepositoryHasNoServices) {
  const SharingPtr<Scope> scope = Scope::Create(true);
  EXPECT_TRUE(Names<Service>(scope).empty());
}

TEST_F(SolSCFTest, FailedCallMessageCarriesTheLibraryCodeAndText) {
  WriteFixtureRepository();
  const SharingPtr<Scope> scope = Scope::Create(true);
  const SharingPtr<Property> peers = RestarterProperty(scope, "peers");
  Iter values;
  values.Start<Value>(peers);
  scf_standin_fail("scf_iter_next_value", ScfCode::kInvalidArgument, 1);
  try {
    values.Next<Value>(peers);
    FAIL() << "a failed step delivered a value";
  } catch (const SolSCF::IterNextValueError& error) {
    EXPECT_EQ(TextOf(error), "Error in SCF library call scf_iter_next_value(): Invalid argument");
    EXPECT_EQ(error.Code(), ScfCode::kInvalidArgument);
    EXPECT_EQ(error.Position(), 42);
  }
  EXPECT_EQ(values.GetState(), Iter::State::Failed);
  // A walk whose step failed is not stepped again.
  try {
    values.Next<Value>(peers);
    FAIL() << "a failed walk went on";
  } catch (const InspectorInternalError& error) {
    EXPECT_EQ(error.GetErrorText().ToStdString(), "Inspector internal error (file: c/SolSCF line: 307)");
  }
}

// A create call's failure names the call alone, whatever the library's error was.
TEST_F(SolSCFTest, CreateFailuresCarryNoLibraryError) {
  WriteFixtureRepository();
  const FailingCall cases[] = {
      {"scf_service_create", [](const SharingPtr<Scope>& scope) { Service::Create(scope); }},
      {"scf_value_create", [](const SharingPtr<Scope>& scope) { Value::Create(scope); }},
      {"scf_iter_create", [](const SharingPtr<Scope>& scope) { Iter().Start<Service>(scope); }},
      {"scf_scope_create", [](const SharingPtr<Scope>&) { Scope::Create(true); }},
      {"scf_value_type", [this](const SharingPtr<Scope>& scope) { ValueOf(scope, "state")->ValueType(); }},
  };
  const SharingPtr<Scope> scope = Scope::Create(true);
  for (const FailingCall& c : cases) {
    SCOPED_TRACE(c.function);
    scf_standin_fail(c.function, ScfCode::kNoMemory, 1);
    try {
      c.call(scope);
      ADD_FAILURE() << "no failure";
    } catch (const SolSCF::PlatformError& error) {
      EXPECT_EQ(TextOf(error), std::string("Error in SCF library call ") + c.function + "()");
      EXPECT_EQ(error.Code(), ScfCode::kNone);
      EXPECT_EQ(std::string(SCF_API::SymbolName(error.Position())), c.function);
    }
  }
  scf_standin_fail("scf_handle_create", ScfCode::kNoMemory, 1);
  const SharingPtr<Scope> closed = Scope::Create(false);
  scope->Close();
  EXPECT_THROW(closed->Open(), SolSCF::HandleCreateError);
}

// Out of memory in a call whose failure carries the library's code is std::bad_alloc.
TEST_F(SolSCFTest, OutOfMemoryIsBadAlloc) {
  WriteFixtureRepository();
  const FailingCall cases[] = {
      {"scf_scope_get_service", [](const SharingPtr<Scope>& scope) { scope->GetService("x", *Service::Create(scope)); }},
      {"scf_iter_next_service",
       [](const SharingPtr<Scope>& scope) {
         Iter iter;
         iter.Start<Service>(scope);
         iter.Next<Service>(scope);
       }},
      {"scf_value_get_integer", [this](const SharingPtr<Scope>& scope) { ValueOf(scope, "offset")->GetInteger(); }},
      {"scf_pg_get_parent_instance", [this](const SharingPtr<Scope>& scope) { RestarterGroup(scope)->HasParentInstance(); }},
      {"scf_limit", [](const SharingPtr<Scope>& scope) {
         SolSCF::ResetLimitsForTesting();
         Service::Create(scope)->GetName();
       }},
  };
  const SharingPtr<Scope> scope = Scope::Create(true);
  for (const FailingCall& c : cases) {
    SCOPED_TRACE(c.function);
    scf_standin_fail(c.function, ScfCode::kNoMemory, 1);
    EXPECT_THROW(c.call(scope), std::bad_alloc);
  }
}

TEST_F(SolSCFTest, TextLimitsAreReadOncePerProcess) {
  WriteFixtureRepository();
  const SharingPtr<Scope> scope = Scope::Create(true);
  const SharingPtr<Service> cron = GetService(scope, "system/cron");
  scf_standin_fail("scf_limit", ScfCode::kConnectionBroken, 1);
  EXPECT_THROW(cron->GetName(), SolSCF::LimitError);
  EXPECT_EQ(cron->GetName(), "system/cron");
  EXPECT_EQ(scf_standin_limit_calls(ScfCode::kMaxNameLength), 2);
  EXPECT_EQ(GetInstance(scope, "system/cron", "default")->GetName(), "default");
  EXPECT_EQ(scf_standin_limit_calls(ScfCode::kMaxNameLength), 2);
  EXPECT_EQ(scf_standin_limit_calls(ScfCode::kMaxFMRILength), 0);
  cron->ToFMRI();
  cron->ToFMRI();
  EXPECT_EQ(scf_standin_limit_calls(ScfCode::kMaxFMRILength), 1);
  EXPECT_EQ(scf_standin_limit_calls(ScfCode::kMaxValueLength), 0);
}

// A text longer than the library's limit keeps what the buffer held: the limit's bytes.
TEST_F(SolSCFTest, TextLongerThanTheLimitIsCutToIt) {
  const std::string longName(150, 'n');
  WriteRepository("{\"services\": [{\"name\": \"" + longName + "\"}]}");
  const SharingPtr<Scope> scope = Scope::Create(true);
  Iter iter;
  iter.Start<Service>(scope);
  const SharingPtr<Service> service = iter.Next<Service>(scope);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->GetName(), longName.substr(0, 119));
  EXPECT_EQ(service->ToFMRI(), "svc:/" + longName);
}

TEST_F(SolSCFTest, IteratorInStateItsOperationRefusesIsAnInternalError) {
  const SharingPtr<Scope> scope = Scope::Create(true);
  const auto line = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const InspectorInternalError& error) {
      return error.GetErrorText().ToStdString();
    }
    return std::string("no failure");
  };
  Iter iter;
  EXPECT_EQ(line([&] { iter.Restart(); }), "Inspector internal error (file: c/SolSCF line: 279)");
  EXPECT_EQ(line([&] { iter.NeedsStart(); }), "Inspector internal error (file: c/SolSCF line: 304)");
  EXPECT_EQ(line([&] { iter.Next<Service>(scope); }), "Inspector internal error (file: c/SolSCF line: 304)");

  iter.Reset(scope);
  EXPECT_EQ(iter.GetState(), Iter::State::Created);
  EXPECT_TRUE(iter.NeedsStart());
  iter.Restart();
  EXPECT_EQ(scf_standin_calls("scf_iter_reset"), 0);
  // A walk reset but never started starts at its first step.
  EXPECT_FALSE(iter.Next<Service>(scope));
  EXPECT_EQ(iter.GetState(), Iter::State::Started);
  iter.Restart();
  EXPECT_EQ(scf_standin_calls("scf_iter_reset"), 1);
  EXPECT_EQ(iter.GetState(), Iter::State::Started);
  EXPECT_FALSE(iter.NeedsStart());

  scf_standin_fail("scf_iter_scope_services", ScfCode::kConnectionBroken, 1);
  EXPECT_THROW(iter.Start<Service>(scope), SolSCF::IterScopeServicesError);
  EXPECT_EQ(iter.GetState(), Iter::State::Failed);
  EXPECT_EQ(line([&] { iter.Restart(); }), "Inspector internal error (file: c/SolSCF line: 282)");
  EXPECT_EQ(line([&] { iter.NeedsStart(); }), "Inspector internal error (file: c/SolSCF line: 307)");

  iter.Close();
  EXPECT_EQ(iter.GetState(), Iter::State::Empty);
  EXPECT_FALSE(iter.GetScope());
  EXPECT_EQ(scf_standin_calls("scf_iter_destroy"), 2);
}

TEST(SolSCFTypes, NamesOfValueTypes) {
  struct Case {
    ScfType type;
    const char* name;
  };
  const Case cases[] = {{0, "SCF_TYPE_INVALID"},      {1, "SCF_TYPE_BOOLEAN"},  {5, "SCF_TYPE_ASTRING"},
                        {100, "SCF_TYPE_USTRING"},    {201, "SCF_TYPE_FMRI"},   {303, "SCF_TYPE_NET_ADDR_V6"},
                        {7, "UNKNOWN"},               {102, "UNKNOWN"},         {-1, "UNKNOWN"}};
  for (const Case& c : cases) EXPECT_STREQ(SolSCF::SCFTypeName(c.type), c.name) << c.type;
}

}  // namespace
