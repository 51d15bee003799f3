// The names of the agent's own programs, folders, files and file extensions: one constant
// text range each, defined here once for every layer that builds such a path. The ranges hold
// no terminator; names that begin with "__" are the agent's reserved names in its storage.
#pragma once

#include <string_view>

#include "platform/text_range.h"

namespace AgentNames {

// Programs and installation folders.
inline constexpr UText ClientUIProgram{std::string_view("XTVKClientUI")};
inline constexpr UText TriggerClientUIProgram{std::string_view("TriggerClientUI")};
inline constexpr UText ReferenceFolder{std::string_view("Reference")};
inline constexpr UText ActionSiteMastheadFile{std::string_view("VuzazuVede.kvmh")};
inline constexpr UText LibraryFolder{std::string_view("TVKLib")};
inline constexpr UText DevelopmentLibraryFolder{std::string_view("TQELib")};
inline constexpr UText KeyStorageFolder{std::string_view("KeyStorage")};

// The agent's own key and certificates, in the storage folder.
inline constexpr UText ClientKeyFile{std::string_view("__ClientKey.pvk")};
inline constexpr UText ClientCertRequestFile{std::string_view("__ClientCertRequest.req")};
inline constexpr UText ClientCertificateFile{std::string_view("__ClientCertificate.crt")};
inline constexpr UText ClientCACertificateFile{std::string_view("__ClientCACertificate.crt")};
inline constexpr UText ClientCertLegacyFile{std::string_view("__ClientCertLegacy.crt")};
inline constexpr UText ClientCACertLegacyFile{std::string_view("__ClientCACertLegacy.crt")};
inline constexpr UText ClientCertificateChainFile{std::string_view("__ClientCertificateChain.crt")};
inline constexpr UText ClientCustomRootCertificateFile{std::string_view("__ClientCustomRootCertificate.crt")};
inline constexpr UText ClientCustomRootCertificateLegacyFile{std::string_view("__ClientCustomRootCertificateLegacy.crt")};

// The storage folder and what it holds.
inline constexpr UText StorageFolder{std::string_view("__TVKData")};
inline constexpr UText ReportFile{std::string_view("__report")};
inline constexpr UText FastEvalReportFile{std::string_view("__fasteval_report")};
inline constexpr UText EncryptedReportFile{std::string_view("__encrypted_report")};
inline constexpr UText UISupportFolder{std::string_view("__UISupport")};
inline constexpr UText UICacheFolder{std::string_view("__UICache")};
inline constexpr UText UISessionFile{std::string_view("__UISession")};
inline constexpr UText GlobalFolder{std::string_view("__Global")};
inline constexpr UText OptionsName{std::string_view("Options")};
inline constexpr UText AddSiteBitmapFile{std::string_view("addsite.bmp")};
inline constexpr UText RelaysFile{std::string_view("Relays.dat")};
inline constexpr UText RevocationsName{std::string_view("__revocations")};
inline constexpr UText RevocationsCrlFile{std::string_view("Revocations.crl")};
inline constexpr UText RevocationsDatFile{std::string_view("Revocations.dat")};
inline constexpr UText LogsFolder{std::string_view("Logs")};
inline constexpr UText ActionHistoryDatabase{std::string_view("ActionHistory.db")};
inline constexpr UText PowerHistoryDatabase{std::string_view("PowerHistory.db")};
inline constexpr UText UserSettingsDatabase{std::string_view("UserSettings.db")};
inline constexpr UText FullReportNeededFile{std::string_view("__fullReportNeeded")};
inline constexpr UText ReportSequenceDataFile{std::string_view("ReportSequenceData")};
inline constexpr UText UsageDataFolder{std::string_view("UsageData")};
inline constexpr UText RelayChainFolder{std::string_view("RelayChain")};

// Site files and the product word.
inline constexpr UText ProductWord{std::string_view("Vantor")};
inline constexpr UText SiteIconFile{std::string_view("siteicon.bmp")};
inline constexpr UText SiteSmallIconFile{std::string_view("siteicos.bmp")};
inline constexpr UText SiteLargeIconFile{std::string_view("siteicol.bmp")};
inline constexpr UText ProfilePageFile{std::string_view("Profile.htm")};

// Files of the user interface and of actions.
inline constexpr UText OutputPageFile{std::string_view("__ofile.htm")};
inline constexpr UText AppendFile{std::string_view("__appendfile")};
inline constexpr UText CreateFile{std::string_view("__createfile")};
inline constexpr UText ClientUIIconFile{std::string_view("_clientui.ico")};

// Further files and folders of the storage folder.
inline constexpr UText CertStoreFile{std::string_view("CertStore.dat")};
inline constexpr UText DownloadFolder{std::string_view("__Download")};
inline constexpr UText DebugDownloadFolder{std::string_view("__DebugDownload")};
inline constexpr UText CacheFolder{std::string_view("__Cache")};
inline constexpr UText PeerCacheFolder{std::string_view("__PeerCache")};
inline constexpr UText PluginsFolder{std::string_view("__Plugins")};
inline constexpr UText ComplianceFolder{std::string_view("__Compliance")};
inline constexpr UText LocalFolder{std::string_view("__Local")};

// Site folders and site files.
inline constexpr UText TmpFolder{std::string_view("Tmp")};
inline constexpr UText GetFolder{std::string_view("Get")};
inline constexpr UText FileListFile{std::string_view("FileList")};
inline constexpr UText NewFileListFile{std::string_view("FileLNew")};
inline constexpr UText MastheadFile{std::string_view("Masthead")};
inline constexpr UText LowerCaseMastheadFile{std::string_view("masthead")};
inline constexpr UText DeletedFolder{std::string_view("Deleted")};
inline constexpr UText SiteDataFolder{std::string_view("SiteData")};
inline constexpr UText SiteTempFolder{std::string_view("SiteTemp")};
inline constexpr UText SiteDatabaseFile{std::string_view("SiteData.db")};
inline constexpr UText SiteVarsFile{std::string_view("SiteVars")};
inline constexpr UText ComputersRevokedFile{std::string_view("ComputersRevoked.crl")};

// Reserved-name markers and extensions.
inline constexpr UText MetadataName{std::string_view("__metadata")};
inline constexpr UText ReservedPrefix{std::string_view("__")};
inline constexpr UText NotReservedPrefix{std::string_view("__ok")};
inline constexpr UText HtmExtension{std::string_view(".htm")};
inline constexpr UText HtmlExtension{std::string_view(".html")};
inline constexpr UText TxtExtension{std::string_view(".txt")};
inline constexpr UText DelName{std::string_view("__del")};
inline constexpr UText QvfExtension{std::string_view(".qvf")};
inline constexpr UText QvgExtension{std::string_view(".qvg")};
inline constexpr UText QvmExtension{std::string_view(".qvm")};
inline constexpr UText EvalqExtension{std::string_view(".evalq")};
inline constexpr UText LogExtension{std::string_view(".log")};
inline constexpr UText BkgExtension{std::string_view(".bkg")};
inline constexpr UText TmpExtension{std::string_view(".tmp")};
inline constexpr UText DatExtension{std::string_view(".dat")};
inline constexpr UText SoExtension{std::string_view(".so")};

}  // namespace AgentNames
