// ReportFile: the writer of one report file or report fragment. Every byte goes through a
// 512-byte bufferer and then, for reports, a tee: one side is the caller's copy of the plain
// text, the other signs (S/MIME), compresses ("##SC001") and encrypts ("##SE001") as the
// caller's certificates ask, then writes the file. The header block goes out with the first
// section or component, so a report to which nothing was written leaves no file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/compressed_file.h"
#include "crypto/encrypted_file_writer.h"
#include "crypto/smime_writer.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/anonymous_file.h"
#include "platform/files/stored_inventory.h"
#include "sites/legacy_site_data.h"
#include "xml/mime/data_tee.h"

// A component file that starts with a NUL byte.
struct BadReportComponent : DebuggableException {};

// The site fields of a section header.
struct ReportSiteFields {
  std::string name;
  std::uint32_t version = 0;
  // The multi-part version as one decimal number; "" or "0" leaves the line out.
  std::string manyVersion;
  // Percent-decoded.
  std::string url;
};

// What the writer reads and marks of a report section's property list, by question id.
class PropertyChangeMarks {
 public:
  virtual ~PropertyChangeMarks() = default;
  virtual std::vector<std::uint64_t> QuestionIds() const = 0;
  virtual bool Contains(std::uint64_t id) const = 0;
  // 0 for an id the list does not hold.
  virtual std::uint32_t ChangeSequence(std::uint64_t id) const = 0;
  virtual void SetChangeSequence(std::uint64_t id, std::uint32_t sequence) = 0;
  virtual bool KeepStatistics(std::uint64_t id) const = 0;
  virtual bool Timed(std::uint64_t id) const = 0;
  virtual void SetTimed(std::uint64_t id) = 0;
};

// One report line with CR LF: "+"/"-" changed, "="/"!" unchanged relevance.
inline constexpr char kRelevantChanged = '+', kIrrelevantChanged = '-', kRelevantSame = '=', kIrrelevantSame = '!';

// "Wed, 16 Dec 2026 17:05:09 +0100": the report time in the zone offset that is local now.
std::string ReportDateText(std::int64_t microsecondsSince1970);
// "%" and two lower-case hex digits for every byte that is no ASCII letter or digit.
std::string EscapeNonAlphanumeric(UText text);
// A CR or LF of a field value as %0d / %0a, so no value can start a line of its own.
std::string ReportFieldValue(UText value);

class LinePieceReader;

class ReportFile {
 public:
  struct Chain {
    X509* recipient = nullptr;          // encrypt (and compress) for it
    X509* signerCertificate = nullptr;  // sign, with the key
    EVP_PKEY* signerKey = nullptr;
    DataReceiver* second = nullptr;     // the caller's copy of the plain text
    std::string digestName = "sha256";
  };

  // A report "__report" in the storage folder.
  static std::unique_ptr<ReportFile> OpenForReport(const FileLocation& epochFile, std::uint32_t firstSequence,
                                                   std::uint32_t lastSequence, std::int64_t reportTime,
                                                   bool version14, const Chain& chain);
  // "__fasteval_report" when `fastQuery`, else "__report"; the sequence range 0 to 0.
  static std::unique_ptr<ReportFile> OpenReportFileWriterChain(bool fastQuery, const FileLocation& epochFile,
                                                               std::int64_t reportTime, bool version14,
                                                               const Chain& chain);
  // A fragment: plain, no tee, version 1.4; the file is opened at once.
  static std::unique_ptr<ReportFile> OpenFragment(const FileLocation& epochFile, std::uint32_t firstSequence,
                                                  std::uint32_t lastSequence, std::int64_t reportTime);

  // The same in a folder of the caller's.
  ReportFile(const FileLocation& folder, bool fastQuery, bool fragment, const FileLocation& epochFile,
             std::uint32_t firstSequence, std::uint32_t lastSequence, std::int64_t reportTime, bool version14,
             const Chain& chain);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  const FileLocation& Location() const { return location_; }
  // Where the report's bytes are read from to be posted: the file, or its copy in memory once the
  // file took no write.
  FileLocation Body() const;
  // After a post that failed: when the finished file can no longer be opened by its name (its
  // mode changed since it was written), it is posted from a copy in memory from now on, read
  // through the descriptor that still reads it. True when the post may go again.
  bool HoldBodyInMemory();
  bool IsOpen() const { return opened_; }

  void Open();
  void AddFileHeader();
  void AddQueryFileHeader(std::uint64_t computerId);
  void WriteTarnelSiteHeader(const ReportSiteFields& site);
  void WriteQuestionSiteHeader(const ReportSiteFields& site, bool actionResults);
  void WritePropertySiteHeader(const ReportSiteFields& site, std::uint64_t itemId);
  void WriteQuerySiteHeader(std::uint64_t computerId, std::uint64_t queryId);
  void WriteRelevanceChangeById(std::uint64_t id, bool relevant);
  void WriteRelevanceStateById(std::uint64_t id, bool relevant);
  // "<id><tag>: <text>" CR LF.
  void WriteIdAndText(std::uint64_t id, UText tag, UText text);
  // Header first; the component's bytes as they are. BadReportComponent, writing nothing of
  // it, when its first byte is NUL.
  void AppendComponentFile(const FileLocation& component);
  // The same from a component its caller opened.
  void AppendComponentFile(UnixPlatform::FileReadingPath& component);
  // The same of a component the caller holds in memory.
  void AppendComponentText(UText component);
  // Marks in `marks` the properties whose results in `newResults` (the text just staged) differ
  // from the file `previous`. A read failure marks every property not compared yet.
  void MarkChangedProperties(PropertyChangeMarks& marks, const std::string& newResults, const FileLocation& previous);
  // Copies the result lines of `results` (the text just staged) whose property changed within
  // the report's range, and the "u" lines of unchanged keep-statistics properties (1.4).
  void CopyChangedPropertyResults(const std::string& results, PropertyChangeMarks& marks);

  // "===" and the end of the stream; nothing when never opened.
  void Close();
  // The end of the stream without "===" (fragments).
  void Finish();
  // Closes when open, deletes the file; failures are ignored.
  void Discard();

  // The bytes to the front of the chain.
  void Put(UText bytes) { front_->Receive(bytes); }
  void PutLine(UText text);

 private:
  // The end of the chain: the file, or its copy in memory once the file takes no write.
  class Sink : public DataReceiver {
   public:
    explicit Sink(ReportFile& owner) : owner_(owner) {}
    void Begin() override { writer_.Open(owner_.file_, 0); }
    void Receive(UText bytes) override;
    // A failing fsync raises the file error.
    void End() override { owner_.file_.Sync(); }

   private:
    ReportFile& owner_;
    FileWriter writer_;
  };

  // A report (not a fragment, which is moved into place as a file) whose file takes no write
  // (`error`) goes on in memory, told once with the file's path. False when it cannot.
  bool OpenInMemory(int error);
  // The same once `length` bytes went to the file: they are carried over.
  bool MoveToMemory(int error, std::uint64_t length);
  std::unique_ptr<AnonymousFile> NewMemory(int error) const;
  // Holds the finished file open for its post and its removal.
  void HoldFinished();
  void EnsureHeader();
  void WriteSiteFields(const ReportSiteFields& site);
  void WriteRelevance(char marker, std::uint64_t id);
  void WriteField(UText name, UText value);
  void EndStream();

  FileLocation location_;
  // The report's row: "__report" (a report or a fragment) or the fast queries' own.
  StoredRow row_;
  FileLocation epochFile_;
  UnixPlatform::FileWritingPath file_;
  bool opened_ = false;
  bool fragment_;
  bool queryHeader_ = false;
  std::uint64_t queryComputerId_ = 0;
  std::uint32_t firstSequence_, lastSequence_;
  std::int64_t reportTime_;
  bool version14_;

  CompressedFileWriter compressor_;
  EncryptedFileWriter encryptor_;
  SignedDataWriter signer_;
  std::unique_ptr<AnonymousFile> memory_;
  // The finished file, held open so that it is posted and removed as the file it is, whatever
  // stands at its name by then.
  int finished_ = -1;
  Sink sink_{*this};
  DataTee2 tee_;
  std::unique_ptr<DataBufferer<512>> bufferer_;
  DataReceiver* front_ = nullptr;
};
