// Assembling the download CA bundle.
#include "http/client/download_ca_bundle.h"

#include <array>
#include <exception>
#include <functional>
#include <optional>

#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/action_paths.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "settings/client_settings.h"
#include "settings/settings_roots.h"
#include "text/format/format_message.h"

namespace {

bool IsRegularFile(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.ShowsRegularFile();
}

bool IsFolder(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.ShowsFolder();
}

// The row of a stored file the bundle reads or is written to: the trusted certificates and the
// default bundles are the storage folder's, the bundle a scratch file of the temporary folder.
// None for the certificate folder and file an administrator's settings name.
std::optional<StoredRow> StoredRowOf(const FileLocation& location) {
  for (const StoredRow row : {StoredRow::TrustedDownloadCert, StoredRow::TemporaryFile})
    if (StoredDoor::Names(row, location)) return row;
  if (const StoredEntry* entry = StoredDoor::RowNaming(location)) return entry->row;
  return std::nullopt;
}

class BundleWriter {
 public:
  explicit BundleWriter(const FileLocation& output) {
    if (const std::optional<StoredRow> row = StoredRowOf(output))
      StoredDoor::OpenWriting(*row, output, path_, StoredOpen::Existing);
    else
      ActionPaths::OpenForWriting(output, path_, UnixPlatform::FileWritingPath::Mode::OpenExisting);
    writer_.Open(path_, 0);
  }

  void AppendFile(const FileLocation& source, bool newline) {
    UnixPlatform::FileReadingPath input;
    if (const std::optional<StoredRow> row = StoredRowOf(source))
      StoredDoor::OpenExisting(*row, source, input);
    else
      ActionPaths::OpenForReading(source, input);
    FileReader reader(input, 0);
    std::array<char, 8192> buffer;
    // Read until the file gives nothing more, whatever size it reported.
    for (;;) {
      MutableUText room(buffer.data(), buffer.size());
      reader.ReadSome(room);
      const auto got = static_cast<std::size_t>(room.begin - buffer.data());
      if (got == 0) break;
      writer_.WriteBytes(UText(buffer.data(), got));
    }
    if (newline) writer_.WriteBytes(UText("\n"));
  }

  // Cuts the file to what was written, so a shorter bundle leaves no tail of an earlier one;
  // a file nothing was written to stays as it was.
  void Close() {
    if (writer_.Position() > 0) path_.SetSize(writer_.Position());
    path_.Close();
  }

 private:
  UnixPlatform::FileWritingPath path_;
  FileWriter writer_;
};

void TraceAdded(CaBundleTrace* trace, const FileLocation& source) {
  if (trace) trace->Trace(FormatText(UText("Added {path} to the ca bundle"), UText(source.Text())).AsUText());
}

// Every regular "crt" or "pem" file of the folder; true when one was copied.
bool AppendCertificateFolder(BundleWriter& bundle, const FileLocation& folder, CaBundleTrace* trace) {
  bool added = false;
  UnixPlatform::FileLoop loop;
  if (StoredDoor::Names(StoredRow::TrustedDownloadCerts, folder))
    StoredDoor::StartListing(StoredRow::TrustedDownloadCerts, folder, loop);
  else
    ActionPaths::StartListing(folder, loop, UText("*"));
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    const FileName name = entry.location.Name();
    if (!entry.status.ShowsRegularFile()) continue;
    if (!name.HasExtension(UText("crt"), false) && !name.HasExtension(UText("pem"), false)) continue;
    bundle.AppendFile(entry.location, true);
    TraceAdded(trace, entry.location);
    added = true;
  }
  return added;
}

// Runs one step; with a trace, a failure is traced with `failureText` and the step adds nothing.
bool RunStep(CaBundleTrace* trace, UText failureText, const FileLocation& source, const std::function<bool()>& step) {
  if (!trace) return step();
  try {
    return step();
  } catch (const std::exception&) {
    trace->Trace(FormatText(failureText, UText(source.Text())).AsUText());
    return false;
  }
}

FileLocation SettingLocation(const char* name) {
  bool exists = false;
  const std::string text = ClientSettingsSection().GetText(UText(name), exists);
  return exists ? FileLocation(text) : FileLocation();
}

}  // namespace

FileLocation DefaultCABundleLocation() {
  const FileLocation storage = StorageLocations::RequireStorageLocation();
  const FileLocation test(storage, UText("__TVKData/TVK Support Test/ca-bundle.crt"));
  if (ExistsWithoutFollowing(test)) return test;
  return FileLocation(storage, UText("__TVKData/TVK Support/ca-bundle.crt"));
}

FileLocation TrustedDownloadCertsLocation() { return StoredInventory::LocationOf(StoredRow::TrustedDownloadCerts); }

bool DownloadUntrustedSitesAllowed() {
  bool allowed = false;
  ClientSettings::ReadBoolSetting(UText("_TVKClient_Download_UntrustedSites"), allowed, false);
  return allowed;
}

DownloadCaSources DownloadCaSourcesFromSettings() {
  DownloadCaSources sources;
  sources.certificateFolder = SettingLocation("_TVKClient_Download_CaCertDirectory");
  sources.certificateFile = SettingLocation("_TVKClient_Download_CaCertPath");
  std::uint32_t ignore = 0;
  ClientSettings::ReadIntSetting(UText("_TVKClient_Download_IgnoreDefaultCaCerts"), ignore, 0, UINT32_MAX, 0);
  sources.ignoreDefault = ignore != 0;
  return sources;
}

DownloadTrustSettings DownloadTrustFromSettings() {
  DownloadTrustSettings trust;
  trust.untrustedAllowed = DownloadUntrustedSitesAllowed();
  if (!trust.untrustedAllowed) trust.sources = DownloadCaSourcesFromSettings();
  return trust;
}

FileLocation BuildDownloadCABundle(const FileLocation& output, const DownloadCaSources& sources,
                                   CaBundleTrace* trace) {
  const FileLocation defaultBundle = DefaultCABundleLocation();
  FileStatus status;
  FileStatus::LStat(status, output);
  if (!status.IsReadable()) return defaultBundle;
  // The second look follows links and raises InvalidStats when the entry went away.
  if (!output.IsRegularFile()) return defaultBundle;

  BundleWriter bundle(output);
  bool added = false;
  const FileLocation trusted = TrustedDownloadCertsLocation();
  added |= RunStep(trace, UText("Error in copying app certificates from: {path}"), trusted, [&] {
    return IsFolder(trusted) && AppendCertificateFolder(bundle, trusted, trace);
  });
  const FileLocation& folder = sources.certificateFolder;
  if (!folder.IsEmpty())
    added |= RunStep(trace, UText("Error in copying custom certificates from: {path}"), folder, [&] {
      return IsFolder(folder) && AppendCertificateFolder(bundle, folder, trace);
    });
  const FileLocation& file = sources.certificateFile;
  if (!file.IsEmpty())
    added |= RunStep(trace,
                     UText("Error in copying custom certificate file set in _TVKClient_Download_CaCertPath from: {path}"),
                     file, [&] {
                       if (!IsRegularFile(file)) return false;
                       if (trace)
                         trace->Trace(FormatText(UText("_TVKClient_Download_CaCertPath is set to: {path}. The "
                                                       "_TVKClient_Download_CaCertPath setting is deprecated, it is "
                                                       "recommended to replace it with the "
                                                       "_TVKClient_Download_CaCertDirectory setting"),
                                                 UText(file.Text()))
                                          .AsUText());
                       bundle.AppendFile(file, true);
                       TraceAdded(trace, file);
                       return true;
                     });
  // A traced assembly tries the default bundle and traces why it could not be added; an
  // untraced one leaves a missing default out rather than fail.
  if (added && !sources.ignoreDefault && (trace || IsRegularFile(defaultBundle)))
    RunStep(trace, UText("Error in copying default certificates from: {path}"), defaultBundle, [&] {
      bundle.AppendFile(defaultBundle, false);
      TraceAdded(trace, defaultBundle);
      return true;
    });
  bundle.Close();
  if (added || sources.ignoreDefault) return output;
  return defaultBundle;
}

FileLocation BuildDownloadCABundle(const FileLocation& output) {
  return BuildDownloadCABundle(output, DownloadCaSourcesFromSettings());
}
