// The query tools' evaluation context: the storage, site and network facets that it fills for
// the inspectors, and the cryptography and FIPS facets it carries.
#include "query/eval_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "crypto/crypto_module.h"
#include "query/tests/test_storage.h"
#include "relevance/types/tests/evaluation_support.h"
#include "sites/site.h"
#include "sites/site_data_list.h"
#include "sites/site_database.h"
#include "testsupport/peer.h"

namespace {

TEST(EvalContext, DownloadStorageFolderIsInTheGlobalFolder) {
  const ScratchTree& storage = TestStorage();
  const std::string global = StorageLocations::NamedFolder().Text();
  // Everything below is written under this folder, so a mismatch stops the test before it can
  // create files outside the scratch tree.
  ASSERT_EQ(global, storage.At("__TVKData/__Global"));
  std::filesystem::create_directories(global + "/__Download/site");
  // Five bytes, placed one level down in "site", so the expected total of 5 also shows that the
  // size counts files in subfolders.
  storage.Write("__TVKData/__Global/__Download/site/part", "12345");

  EvalContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  EXPECT_EQ(Evaluate(*guard, "pathname of download storage folder"), "string: " + global + "/__Download");
  EXPECT_EQ(Evaluate(*guard, "total size of download storage folder"), "integer: 5");
  EXPECT_EQ(Evaluate(*guard, "pathname of parent folder of download storage folder"), "string: " + global);
}

TEST(EvalContext, HashesDrawsAndShowsTheCryptographicModule) {
  // The "fips mode" answer of False below rests on this call, which therefore comes before the
  // first question.
  SetFipsMode(false, nullptr);
  EvalContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  EXPECT_EQ(Evaluate(*guard, "sha1 of \"\""), "string: da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // A bound of 0 leaves one possible result, which lets a random draw be compared with a fixed
  // answer.
  EXPECT_EQ(Evaluate(*guard, "random integer of 0"), "integer: 0");
  EXPECT_EQ(Evaluate(*guard, "fips mode of cryptography"), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "version of cryptography"), "string: " + GetOpenSSLVersionText());
}

// The official name of the host, as getent finds it through the same name service.
TEST(EvalContext, DnsNameIsTheResolvedHostName) {
  const std::string host = TestPeer::Run("hostname");
  const std::string entry = TestPeer::Run("getent hosts \"$(hostname)\" | head -1");
  // An entry of getent starts with the address and then the official name, so two extractions
  // suffice and aliases are ignored. With no entry the output is empty, both strings stay empty,
  // and the test expects the error answer instead.
  std::istringstream fields(entry);
  std::string address, official;
  fields >> address >> official;
  EvalContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  if (official.empty()) {
    EXPECT_EQ(Evaluate(*guard, "dns name"), "Error: ArgumentDoesNotExist") << host;
  } else {
    EXPECT_EQ(Evaluate(*guard, "dns name"), "string: " + official);
  }
  char* name = nullptr;
  // A null place for the name and a null allocator are each refused with false, so the caller gets
  // no name in either case.
  EXPECT_FALSE(ResolvedHostName(nullptr, InspectorAllocate));
  EXPECT_FALSE(ResolvedHostName(&name, nullptr));
}

// Sites saved by the site layer and read back from the site database as the agent left them.
TEST(EvalContext, SitesAreTheStoredSiteHeaders) {
  const ScratchTree& storage = TestStorage();
  const std::string folders = storage.Folder("__TVKData");
  SiteDescriptor custom, mailbox;
  custom.Init(true, 0, UText(""), UText("My Site"), false);
  mailbox.Init(true, 0, UText(""), UText(""), true);
  Site* lab = NewSite(SiteDescriptor(), UText("http://server/sites/vuzazuvede"), UText("lab"), UText(""));
  ASSERT_NE(lab, nullptr);
  // The start date counts microseconds: 1700000000 seconds after the Unix epoch is 14 Nov 2023
  // 22:13:20 UTC, the time compared below.
  lab->statistics.startDate = 1700000000ll * 1000000;
  // 7200 seconds come back as the interval 02:00:00, because this site sets no repeat of the
  // user's.
  lab->SetPublisherRepeat(7200);
  ManyVersion many;
  many.components[0] = 4;
  // Component 1 is left unset and is expected to read as 0, giving "4,0,9".
  many.components[2] = 9;
  lab->SetCurrentVersion(42, many);
  lab->Save(1);
  Site* mine = NewSite(custom, UText("http://server/cgi-bin/sites/CustomSite_My_Site"), UText("My%20Site"), UText(""));
  ASSERT_NE(mine, nullptr);
  mine->SetScheduleOption(1);
  // With the schedule option at 1 the user's 90 seconds are the answer, 00:01:30. The mailbox site
  // sets neither repeat and answers 1 day.
  mine->SetUserRepeat(90);
  mine->Save(2);
  NewSite(mailbox, UText("http://server/mailbox/1234"), UText("mailboxsite"), UText(""))->Save(3);
  // Only this site gets a masthead file, so the plural question about mastheads yields one path
  // for three sites.
  storage.Write("__TVKData/lab/__Local/Masthead", "masthead");
  // The live sites, the list and the shared database are all let go, so that the answers below
  // come from what was saved and not from objects still in memory.
  Sites::DeleteAll();
  SiteDataList::FreeAll();
  SiteDatabase::CloseShared();

  EvalContext context;
  context.FillHostTables(true);
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  // Plural answers follow the order in which the sites were saved. A site is found by its name or
  // by the last part of its URL, in either case without regard to letter case: "VUZAZUVEDE" finds
  // the site named "lab". The stored "My%20Site" is shown as "My Site".
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"names of sites", "string: lab; My Site; mailboxsite"},
           {"types of sites", "string: Tarnel Site; Custom Site; Mailbox Site"},
           {"version of site \"VUZAZUVEDE\"", "integer: 42"},
           {"site version list of site \"lab\" as string", "string: 4,0,9"},
           {"subscribe time of site \"lab\" = \"Tue, 14 Nov 2023 22:13:20 +0000\" as time", "boolean: True"},
           {"gather schedule time intervals of sites", "time interval: 02:00:00; 00:01:30; 1 day"},
           {"pathname of client folder of site \"lab\"", "string: " + folders + "/lab"},
           {"pathnames of mastheads of sites", "string: " + folders + "/lab/__Local/Masthead"},
           {"exists site \"MailboxSite\"", "boolean: True"},
           {"exists current site", "boolean: False"},
           // Group memberships need the running agent.
           {"exists group 1 of site \"lab\"", "Error: InspectorSiteContextError"},
       })
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;

  // The copies follow the list: a changed record and the site whose action runs.
  SiteDataList::SetUserRepeat(UText("My%20Site"), 120);
  // The current site is set by assigning through the returned reference; until now "exists current
  // site" answered False.
  SiteDataList::Current() = SiteDataList::FindByName(UText("lab"));
  // The guard and context are older than the change to 120 seconds, yet answer 00:02:00, so the
  // site facet must not be frozen when it is first filled.
  EXPECT_EQ(Evaluate(*guard, "gather schedule time interval of site \"my site\""), "time interval: 00:02:00");
  EXPECT_EQ(Evaluate(*guard, "name of current site"), "string: lab");
  SiteDataList::FreeAll();
  // An emptied list counts as zero sites; the same context answers without an error.
  EXPECT_EQ(Evaluate(*guard, "number of sites"), "integer: 0");
  SiteDatabase::CloseShared();
}

}  // namespace
