// The constant name tables: every agent name, site data text and action-lock text has the
// exact bytes of its name and no terminator; the action-lock texts mean the codes and states
// their readers give them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "data/system/action_lock_texts.h"
#include "data/system/action_lock_values.h"
#include "data/system/agent_names.h"
#include "data/system/site_data_texts.h"

TEST(AgentNames, EveryNameHoldsExactlyItsBytes) {
  struct Row {
    UText constant;
    const char* text;
  } rows[] = {
      {AgentNames::ClientUIProgram, "XTVKClientUI"},
      {AgentNames::TriggerClientUIProgram, "TriggerClientUI"},
      {AgentNames::ReferenceFolder, "Reference"},
      {AgentNames::ActionSiteMastheadFile, "VuzazuVede.kvmh"},
      {AgentNames::LibraryFolder, "TVKLib"},
      {AgentNames::DevelopmentLibraryFolder, "TQELib"},
      {AgentNames::KeyStorageFolder, "KeyStorage"},
      {AgentNames::ClientKeyFile, "__ClientKey.pvk"},
      {AgentNames::ClientCertRequestFile, "__ClientCertRequest.req"},
      {AgentNames::ClientCertificateFile, "__ClientCertificate.crt"},
      {AgentNames::ClientCACertificateFile, "__ClientCACertificate.crt"},
      {AgentNames::ClientCertLegacyFile, "__ClientCertLegacy.crt"},
      {AgentNames::ClientCACertLegacyFile, "__ClientCACertLegacy.crt"},
      {AgentNames::ClientCertificateChainFile, "__ClientCertificateChain.crt"},
      {AgentNames::ClientCustomRootCertificateFile, "__ClientCustomRootCertificate.crt"},
      {AgentNames::ClientCustomRootCertificateLegacyFile, "__ClientCustomRootCertificateLegacy.crt"},
      {AgentNames::StorageFolder, "__TVKData"},
      {AgentNames::ReportFile, "__report"},
      {AgentNames::FastEvalReportFile, "__fasteval_report"},
      {AgentNames::EncryptedReportFile, "__encrypted_report"},
      {AgentNames::UISupportFolder, "__UISupport"},
      {AgentNames::UICacheFolder, "__UICache"},
      {AgentNames::UISessionFile, "__UISession"},
      {AgentNames::GlobalFolder, "__Global"},
      {AgentNames::OptionsName, "Options"},
      {AgentNames::AddSiteBitmapFile, "addsite.bmp"},
      {AgentNames::RelaysFile, "Relays.dat"},
      {AgentNames::RevocationsName, "__revocations"},
      {AgentNames::RevocationsCrlFile, "Revocations.crl"},
      {AgentNames::RevocationsDatFile, "Revocations.dat"},
      {AgentNames::LogsFolder, "Logs"},
      {AgentNames::ActionHistoryDatabase, "ActionHistory.db"},
      {AgentNames::PowerHistoryDatabase, "PowerHistory.db"},
      {AgentNames::UserSettingsDatabase, "UserSettings.db"},
      {AgentNames::FullReportNeededFile, "__fullReportNeeded"},
      {AgentNames::ReportSequenceDataFile, "ReportSequenceData"},
      {AgentNames::UsageDataFolder, "UsageData"},
      {AgentNames::RelayChainFolder, "RelayChain"},
      {AgentNames::ProductWord, "Vantor"},
      {AgentNames::SiteIconFile, "siteicon.bmp"},
      {AgentNames::SiteSmallIconFile, "siteicos.bmp"},
      {AgentNames::SiteLargeIconFile, "siteicol.bmp"},
      {AgentNames::ProfilePageFile, "Profile.htm"},
      {AgentNames::OutputPageFile, "__ofile.htm"},
      {AgentNames::AppendFile, "__appendfile"},
      {AgentNames::CreateFile, "__createfile"},
      {AgentNames::ClientUIIconFile, "_clientui.ico"},
      {AgentNames::CertStoreFile, "CertStore.dat"},
      {AgentNames::DownloadFolder, "__Download"},
      {AgentNames::DebugDownloadFolder, "__DebugDownload"},
      {AgentNames::CacheFolder, "__Cache"},
      {AgentNames::PeerCacheFolder, "__PeerCache"},
      {AgentNames::PluginsFolder, "__Plugins"},
      {AgentNames::ComplianceFolder, "__Compliance"},
      {AgentNames::LocalFolder, "__Local"},
      {AgentNames::TmpFolder, "Tmp"},
      {AgentNames::GetFolder, "Get"},
      {AgentNames::FileListFile, "FileList"},
      {AgentNames::NewFileListFile, "FileLNew"},
      {AgentNames::MastheadFile, "Masthead"},
      {AgentNames::LowerCaseMastheadFile, "masthead"},
      {AgentNames::DeletedFolder, "Deleted"},
      {AgentNames::SiteDataFolder, "SiteData"},
      {AgentNames::SiteTempFolder, "SiteTemp"},
      {AgentNames::SiteDatabaseFile, "SiteData.db"},
      {AgentNames::SiteVarsFile, "SiteVars"},
      {AgentNames::ComputersRevokedFile, "ComputersRevoked.crl"},
      {AgentNames::MetadataName, "__metadata"},
      {AgentNames::ReservedPrefix, "__"},
      {AgentNames::NotReservedPrefix, "__ok"},
      {AgentNames::HtmExtension, ".htm"},
      {AgentNames::HtmlExtension, ".html"},
      {AgentNames::TxtExtension, ".txt"},
      {AgentNames::DelName, "__del"},
      {AgentNames::QvfExtension, ".qvf"},
      {AgentNames::QvgExtension, ".qvg"},
      {AgentNames::QvmExtension, ".qvm"},
      {AgentNames::EvalqExtension, ".evalq"},
      {AgentNames::LogExtension, ".log"},
      {AgentNames::BkgExtension, ".bkg"},
      {AgentNames::TmpExtension, ".tmp"},
      {AgentNames::DatExtension, ".dat"},
      {AgentNames::SoExtension, ".so"},
  };
  EXPECT_EQ(std::size(rows), 83u);
  std::set<std::string> distinct;
  for (const Row& row : rows) {
    EXPECT_EQ(row.constant.Length(), std::strlen(row.text)) << row.text;
    EXPECT_EQ(row.constant.ToStdString(), row.text);
    distinct.insert(row.constant.ToStdString());
  }
  EXPECT_EQ(distinct.size(), 83u);
  EXPECT_EQ(AgentNames::ReservedPrefix.Length(), 2u);
  EXPECT_EQ(AgentNames::TmpFolder.Length(), 3u);
  EXPECT_EQ(AgentNames::SoExtension.Length(), 3u);
  EXPECT_EQ(AgentNames::ClientCustomRootCertificateLegacyFile.Length(), 39u);
  // Two constants of equal length that differ only in case.
  EXPECT_EQ(AgentNames::MastheadFile.Length(), AgentNames::LowerCaseMastheadFile.Length());
  EXPECT_FALSE(UTextEquals(AgentNames::MastheadFile, AgentNames::LowerCaseMastheadFile));
}

TEST(SiteDataTexts, ComparedByLengthAndBytes) {
  EXPECT_EQ(SiteDataTexts::Header.Length(), 29u);
  EXPECT_FALSE(UTextEquals(SiteDataTexts::Header, UText(">MastrelClient Site Data File ")));
  EXPECT_FALSE(UTextEquals(SiteDataTexts::Version118, UText(">version 1.1.8")));
  EXPECT_TRUE(UTextEquals(SiteDataTexts::Version110, SiteDataTexts::OptionsVersion));
  for (UText version : SiteDataTexts::OlderVersionsOldestFirst) EXPECT_EQ(version.Length(), 14u);
  EXPECT_EQ(SiteDataTexts::End.Length(), 4u);
  EXPECT_EQ(SiteDataTexts::VersionTag.Length(), 7u);
  EXPECT_EQ(SiteDataTexts::LastCountedTag.Length(), 15u);
  EXPECT_EQ(SiteDataTexts::SiteFlagsTag.Length(), 13u);
  EXPECT_EQ(SiteDataTexts::SiteVarsHeader.Length(), 21u);
  EXPECT_EQ(SiteDataTexts::OptionsHeader.Length(), 20u);
  EXPECT_EQ(SiteDataTexts::OlderVersionsOldestFirst[0].ToStdString(), ">Version 1.0.5");
  EXPECT_EQ(std::end(SiteDataTexts::OlderVersionsOldestFirst)[-1].ToStdString(), ">Version 1.1.5");
}

TEST(ActionLockTexts, ControllerCodesAndInitialLocks) {
  EXPECT_EQ(ActionLockTexts::ControllerSetting.Length(), 20u);
  EXPECT_EQ(ActionLockTexts::StateSetting.Length(), 11u);
  EXPECT_EQ(ActionLockTexts::EffectiveSetting.Length(), 19u);
  EXPECT_EQ(ActionLockTexts::Indefinite.Length(), 10u);
  struct {
    const char* text;
    ActionLockController code;
    const char* stored;
  } controllers[] = {{"client", ActionLockController::Client, "client"},
                     {"console", ActionLockController::Console, "console"},
                     {"nobody", ActionLockController::Nobody, "nobody"},
                     {"Console", ActionLockController::Nobody, "nobody"},
                     {"", ActionLockController::Nobody, "nobody"},
                     {"client ", ActionLockController::Nobody, "nobody"}};
  for (const auto& c : controllers) {
    ActionLockController code = ActionLockControllerFromText(UText(c.text));
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(ActionLockControllerText(code).ToStdString(), c.stored);
  }
  const std::int64_t now = 1700000000LL * 1000000;
  for (const char* on : {"on", "ON", "On"}) EXPECT_EQ(InitialActionLockState(UText(on), now), kLockedIndefinitely) << on;
  for (const char* off : {"off", "OFF"}) EXPECT_EQ(InitialActionLockState(UText(off), now), kNotLocked) << off;
  for (const char* atNow : {"0", "", "soon", "on ", "-5"}) EXPECT_EQ(InitialActionLockState(UText(atNow), now), now) << atNow;
  EXPECT_EQ(InitialActionLockState(UText("90"), now), now + 90000000);
  EXPECT_EQ(InitialActionLockState(UText("4294967295"), now), now + 4294967295LL * 1000000);
}
