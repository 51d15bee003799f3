// The service management inspectors and their values evaluated as relevance over a fixture
// repository of the stand-in library: names and lookups, the parts of snapshots, the parent
// properties, flags, type texts and value casts, library failures with their texts, and the
// connection the values hold open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/tests/scratch_folder.h"
#include "inspectors/zones/scf_standin_control.h"
#include "inspectors/zones/smf_objects.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

const std::string kCron = "service \"system/cron\" of smf";
const std::string kDefault = "instance \"default\" of " + kCron;
const std::string kRestarter = "property group \"restarter\" of " + kDefault;

std::string Snapshot(const std::string& name) { return "snapshot \"" + name + "\" of " + kDefault; }
std::string Value(const std::string& property) {
  return "value of property \"" + property + "\" of " + kRestarter;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every test answers from the fixture repository under a root of its own, with nothing
// injected; whatever it evaluated must have released every library object and the connection.
struct SMFInspectorsTest : ::testing::Test {
  SMFInspectorsTest() {
    SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
    setenv("TVK_ROOT", root.Path().c_str(), 1);
    std::filesystem::create_directories(root.Path() + "/etc/svc");
    root.Write("etc/svc/repository.json", FileText(TVK_TEST_DATA_DIR "/smf_repository.json"));
    scf_standin_reset();
    liveAtStart = scf_standin_live_objects();
  }
  ~SMFInspectorsTest() override {
    EXPECT_EQ(scf_standin_live_objects(), liveAtStart) << "library objects left behind";
    EXPECT_EQ(SolSCF::Handle::Connection(), nullptr) << "connection left open";
    scf_standin_reset();
    SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
    unsetenv("TVK_ROOT");
  }

  ScratchFolder root;
  std::int32_t liveAtStart = 0;
};

TEST_F(SMFInspectorsTest, NamesAndLookups) {
  CheckAnswers({
      {"exists smf", "boolean: True"},
      {"names of services of smf", "string: system/cron; network/ssh"},
      {"services of smf", "smf service: system/cron; network/ssh"},
      {"name of " + kCron, "string: system/cron"},
      {"names of instances of " + kCron, "string: default"},
      {"names of property groups of " + kCron, "string: general; dependents"},
      {"names of snapshots of " + kDefault, "string: running; initial; empty"},
      {"names of properties of property group \"general\" of " + kCron, "string: enabled"},
      {"name of property \"state\" of " + kRestarter, "string: state"},
      {"name of " + Snapshot("initial"), "string: initial"},
      {"name of property group \"config\" of service \"network/ssh\" of smf", "string: config"},
      // A name that is not there is no value, for every kind of lookup.
      {"exists service \"nope\" of smf", "boolean: False"},
      // A zero byte ends no name: the name before it is not found instead.
      {"exists service \"system/cron%00x\" of smf", "boolean: False"},
      {"exists instance \"nope\" of " + kCron, "boolean: False"},
      {"exists property group \"nope\" of " + kCron, "boolean: False"},
      {"exists property group \"nope\" of " + kDefault, "boolean: False"},
      {"exists snapshot \"nope\" of " + kDefault, "boolean: False"},
      {"exists property group \"nope\" of instance part of " + Snapshot("running"), "boolean: False"},
      {"exists property \"nope\" of " + kRestarter, "boolean: False"},
      // An instance lists and finds only its own groups, not those of its service.
      {"names of property groups of " + kDefault, "string: restarter; options"},
      {"exists property group \"general\" of " + kDefault, "boolean: False"},
  });
}

TEST_F(SMFInspectorsTest, StringCastsAndFMRIs) {
  CheckAnswers({
      {kCron + " as string = name of " + kCron, "boolean: True"},
      {kDefault + " as string", "string: default"},
      {Snapshot("running") + " as string", "string: running"},
      {kRestarter + " as string", "string: restarter"},
      {"property \"state\" of " + kRestarter + " as string", "string: state"},
      {"fmri of " + kCron + " as string", "string: svc:/system/cron"},
      {"fmri of " + kDefault + " as string", "string: svc:/system/cron:default"},
      {"fmri of " + kRestarter + " as string", "string: svc:/system/cron:default/:properties/restarter"},
      {"fmri of property \"state\" of " + kRestarter + " as string",
       "string: svc:/system/cron:default/:properties/restarter/state"},
  });
}

// Zero, one and two snaplevels: the instance part comes first, the service part second.
TEST_F(SMFInspectorsTest, PartsOfSnapshots) {
  const std::string running = Snapshot("running");
  CheckAnswers({
      {"number of parts of " + Snapshot("empty"), "integer: 0"},
      {"exists instance part of " + Snapshot("empty"), "boolean: False"},
      {"number of parts of " + Snapshot("initial"), "integer: 1"},
      {"names of property groups of parts of " + Snapshot("initial"), "string: general"},
      {"exists service part of " + Snapshot("initial"), "boolean: False"},
      {"number of parts of " + running, "integer: 2"},
      {"names of property groups of parts of " + running, "string: general; restarter; start"},
      {"names of property groups of service part of " + running, "string: start"},
      {"type of property group \"start\" of service part of " + running, "string: method"},
      {"name of parent snapshot of instance part of " + running, "string: running"},
      {"names of parent snapshots of parts of " + running, "string: running; running"},
      // The group pairs the library's snaplevel with the snapshot it was reached through.
      {"name of parent snapshot of parent snapshot part of property group \"start\" of service part of " + running,
       "string: running"},
      {"names of property groups of parent snapshot part of property group \"general\" of instance part of " +
           running,
       "string: general; restarter"},
  });
}

// The snaplevels are read once per snapshot value, by the first part request.
TEST_F(SMFInspectorsTest, SnapshotLoadsItsLevelsOnce) {
  CheckAnswers({{"(exists instance part of it, exists service part of it, number of parts of it) of " +
                     Snapshot("running"),
                 "( boolean, boolean, integer ): True, True, 2"}});
  EXPECT_EQ(scf_standin_calls("scf_snapshot_get_base_snaplevel"), 1);
  EXPECT_EQ(scf_standin_calls("scf_snaplevel_get_next_snaplevel"), 1);
}

TEST_F(SMFInspectorsTest, ParentProperties) {
  CheckAnswers({
      {"name of parent service of " + kDefault, "string: system/cron"},
      {"name of parent instance of " + Snapshot("running"), "string: default"},
      {"name of parent service of property group \"general\" of " + kCron, "string: system/cron"},
      {"name of parent instance of " + kRestarter, "string: default"},
      // The library answers that the parent is of another kind (1009): no value.
      {"exists parent service of " + kRestarter, "boolean: False"},
      {"exists parent instance of property group \"general\" of " + kCron, "boolean: False"},
      {"exists parent snapshot part of " + kRestarter, "boolean: False"},
      {"exists parent service of property group \"start\" of service part of " + Snapshot("running"),
       "boolean: False"},
  });
}

// Any other failure of a parent call is the call's error; for an instance and a snapshot
// even a not-found answer is one.
TEST_F(SMFInspectorsTest, ParentCallFailuresAreErrors) {
  struct Case {
    const char* function;
    ScfErrorCode code;
    const char* text;  // the stand-in's text for the code
    std::string relevance;
  };
  const Case cases[] = {
      {"scf_pg_get_parent_service", ScfCode::kConnectionBroken, "Repository connection broken",
       "exists parent service of " + kRestarter},
      {"scf_pg_get_parent_instance", ScfCode::kNotFound, "No such entity in the repository",
       "exists parent instance of " + kRestarter},
      {"scf_pg_get_parent_snaplevel", ScfCode::kConnectionBroken, "Repository connection broken",
       "exists parent snapshot part of " + kRestarter},
      {"scf_instance_get_parent", ScfCode::kNotFound, "No such entity in the repository",
       "exists parent service of " + kDefault},
      {"scf_snapshot_get_parent", ScfCode::kConstraintViolated, "Constraint violated",
       "exists parent instance of " + Snapshot("running")},
  };
  for (const Case& c : cases) {
    scf_standin_fail(c.function, c.code, 1);
    EXPECT_EQ(FailureText(c.relevance), std::string("Error in SCF library call ") + c.function + "(): " + c.text)
        << c.relevance;
  }
}

TEST_F(SMFInspectorsTest, NonpersistentFlagIsBitZero) {
  CheckAnswers({
      {"nonpersistent flag of property group \"general\" of " + kCron, "boolean: True"},       // 1
      {"nonpersistent flag of property group \"dependents\" of " + kCron, "boolean: False"},   // 0xfffffffe
      {"nonpersistent flag of " + kRestarter, "boolean: True"},                                // 3
      {"nonpersistent flag of property group \"options\" of " + kDefault, "boolean: False"},   // 2
      {"nonpersistent flag of property group \"config\" of service \"network/ssh\" of smf", "boolean: False"},
  });
}

TEST_F(SMFInspectorsTest, TypeTexts) {
  CheckAnswers({
      {"type of " + kRestarter, "string: framework"},
      {"type of property group \"options\" of " + kDefault, "string: application"},
      {"types of properties of " + kRestarter,
       "string: SCF_TYPE_ASTRING; SCF_TYPE_BOOLEAN; SCF_TYPE_COUNT; SCF_TYPE_COUNT; SCF_TYPE_INTEGER; "
       "SCF_TYPE_OPAQUE; SCF_TYPE_USTRING; SCF_TYPE_URI; SCF_TYPE_HOST; SCF_TYPE_HOSTNAME; SCF_TYPE_FMRI; "
       "SCF_TYPE_NET_ADDR_V4; SCF_TYPE_TIME; SCF_TYPE_TIME; SCF_TYPE_TIME; SCF_TYPE_ASTRING; SCF_TYPE_ASTRING"},
      {"type of " + Value("cookie"), "string: SCF_TYPE_OPAQUE"},
      {"type of " + Value("self"), "string: SCF_TYPE_FMRI"},
      {"types of values of property \"peers\" of " + kRestarter, "string: SCF_TYPE_ASTRING; SCF_TYPE_ASTRING"},
  });
}

TEST_F(SMFInspectorsTest, ValueCasts) {
  CheckAnswers({
      {Value("stopped") + " as boolean", "boolean: False"},
      {Value("stopped") + " as string", "string: False"},
      {"value of property \"enabled\" of property group \"general\" of " + kCron + " as string", "string: True"},
      {Value("largest") + " as integer", "integer: 9223372036854775807"},
      {Value("largest") + " as string", "string: 9223372036854775807"},
      {Value("beyond") + " as integer", "Error: RequiredValueWouldOverflow"},
      // A count that does not fit an integer has no text either.
      {Value("beyond") + " as string", "string: "},
      {Value("offset") + " as integer", "integer: -42"},
      {Value("offset") + " as string", "string: -42"},
      {Value("cookie") + " as string", "string: "},
      {Value("cookie") + " as integer", "Error: ValueNotConverted"},
      {Value("cookie") + " as boolean", "Error: ValueNotConverted"},
      {Value("cookie") + " as smf time", "Error: ValueNotConverted"},
      {Value("state") + " as integer", "Error: ValueNotConverted"},
      {Value("offset") + " as boolean", "Error: ValueNotConverted"},
      {Value("started") + " as integer", "Error: ValueNotConverted"},
      {"values of property \"peers\" of " + kRestarter + " as string", "string: first; second"},
      {"number of values of property \"auxiliary\" of " + kRestarter, "integer: 0"},
  });
}

// Every string-like type reads through the one astring call.
TEST_F(SMFInspectorsTest, StringLikeValuesReadThroughTheAStringCall) {
  CheckAnswers({
      {Value("state") + " as string", "string: online"},
      {Value("logfile") + " as string", "string: /var/svc/log/cron.log"},
      {Value("manual") + " as string", "string: file:///usr/share/man/man1/cron.1"},
      {Value("server") + " as string", "string: relay.example"},
      {Value("node") + " as string", "string: cron.example"},
      {Value("self") + " as string", "string: svc:/system/cron:default"},
      {Value("address") + " as string", "string: 192.0.2.7"},
      {Value("manual") + " as integer", "Error: ValueNotConverted"},
  });
  EXPECT_EQ(scf_standin_calls("scf_value_get_astring"), 7);
  EXPECT_EQ(scf_standin_calls("scf_value_get_ustring"), 0);
}

TEST_F(SMFInspectorsTest, TimeValues) {
  const std::string started = Value("started") + " as smf time";
  const std::string wrapped = Value("wrapped") + " as smf time";
  CheckAnswers({
      {started + " as string", "string: 1 seconds 5 nanoseconds"},
      {Value("started") + " as string", "string: 1 seconds 5 nanoseconds"},
      {"seconds value of (" + started + ")", "integer: 1"},
      {"nanoseconds value of (" + started + ")", "integer: 5"},
      // The text writes the seconds' low 32 bits, unsigned; "seconds value" gives them in full.
      {wrapped + " as string", "string: 7 seconds 0 nanoseconds"},
      {"seconds value of (" + wrapped + ")", "integer: 4294967303"},
      {Value("early") + " as string", "string: 4294967293 seconds 7 nanoseconds"},
      {"seconds value of (" + Value("early") + " as smf time)", "integer: -3"},
  });
}

// A failed library call reports the call and the library's text; out of memory is the
// engine's own failure.
TEST_F(SMFInspectorsTest, LibraryFailuresReportTheirCall) {
  scf_standin_fail("scf_iter_next_service", ScfCode::kConnectionBroken, 1);
  EXPECT_EQ(FailureText("names of services of smf"),
            "Error in SCF library call scf_iter_next_service(): Repository connection broken");
  scf_standin_fail("scf_value_get_count", ScfCode::kConnectionBroken, 1);
  EXPECT_EQ(FailureText(Value("largest") + " as string"),
            "Error in SCF library call scf_value_get_count(): Repository connection broken");
  scf_standin_fail("scf_pg_get_flags", ScfCode::kNotSet, 1);
  EXPECT_EQ(FailureText("nonpersistent flag of " + kRestarter),
            "Error in SCF library call scf_pg_get_flags(): Object is not set");
  scf_standin_fail("scf_value_create", ScfCode::kNoMemory, 1);
  EXPECT_EQ(FailureText("values of property \"state\" of " + kRestarter),
            "Error in SCF library call scf_value_create()");
  scf_standin_fail("scf_iter_next_value", ScfCode::kNoMemory, 1);
  EXPECT_EQ(FailureText("values of property \"state\" of " + kRestarter), "Error: std::bad_alloc");
  // A value the library gives no type is not made.
  scf_standin_fail("scf_value_type", ScfCode::kNotSet, 1);
  EXPECT_EQ(FailureText("values of property \"state\" of " + kRestarter),
            "Error in SCF library call scf_value_type()");
  // Not found in a lookup has its own code; any other is the lookup's error.
  scf_standin_fail("scf_service_get_instance", ScfCode::kConstraintViolated, 1);
  EXPECT_EQ(FailureText("exists " + kDefault),
            "Error in SCF library call scf_service_get_instance(): Constraint violated");
}

// No library call is made before a walk, lookup or parent needs one; every value holds the
// connection open, and the last one released closes it.
TEST_F(SMFInspectorsTest, ValuesHoldTheConnectionUntilReleased) {
  CheckAnswers({{"exists smf", "boolean: True"}});
  EXPECT_EQ(scf_standin_calls("scf_handle_create"), 0);

  {
    CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
    guard->Parse(UText("services of smf"));
    guard->EndParse();
    ASSERT_NE(guard->First(), nullptr);
    EXPECT_NE(SolSCF::Handle::Connection(), nullptr);
    EXPECT_GT(scf_standin_live_objects(), liveAtStart);
    while (guard->Next()) {
    }
    guard->Restart();
  }
  EXPECT_EQ(SolSCF::Handle::Connection(), nullptr);
  EXPECT_EQ(scf_standin_live_objects(), liveAtStart);
  EXPECT_EQ(scf_standin_calls("scf_handle_unbind"), 1);

  // Two walks of the services, each over a scope of its own.
  scf_standin_reset();
  CheckAnswers({{"number of services of smf + number of services of smf", "integer: 4"}});
  EXPECT_EQ(scf_standin_calls("scf_scope_create"), 2);
  EXPECT_EQ(scf_standin_calls("scf_iter_scope_services"), 2);
  EXPECT_EQ(scf_standin_calls("scf_iter_destroy"), 2);
}

TEST_F(SMFInspectorsTest, WithoutTheLibrary) {
  SCF_API::SetLibraryPathForTesting(root.Path() + "/no-libscf.so");
  CheckAnswers({{"exists smf", "boolean: True"}});
  EXPECT_EQ(FailureText("names of services of smf"), "Can not open Solaris SCF library");
  EXPECT_EQ(FailureText("exists " + kCron), "Can not open Solaris SCF library");
}

// A part made for a group reached from no snapshot, and a snapshot value over no snapshot,
// have no value wherever they would use the snapshot.
TEST_F(SMFInspectorsTest, PartWithoutSnapshotHasNoParentSnapshot) {
  const SharingPtr<SolSCF::Scope> scope = SolSCF::Scope::Create(true);
  const smf_snapshot_part part{SharingPtr<SolSCF::Snapshot>(), SolSCF::Snaplevel::Create(scope)};
  EXPECT_THROW(part.ParentSnapshot(), NoSuchObject);
  smf_snapshot none;
  EXPECT_THROW(none.Name(), NoSuchObject);
  EXPECT_THROW(none.ParentInstance(), NoSuchObject);
  EXPECT_THROW(none.InstancePart(), NoSuchObject);
  EXPECT_THROW(none.ServicePart(), NoSuchObject);
}

}  // namespace
