// MastheadHeaderSet: the header fields of a masthead as typed values (texts cut to fixed
// capacities, numbers, intervals, digest-name lists); MastheadHeaderSetMaker: the
// MastheadHeaderReceiver that routes every header a masthead reader delivers (lower-case
// name, raw value bytes in pieces) to the value reader of its field.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/file_status.h"
#include "platform/streams/data_receiver.h"
#include "settings/guard_receiver.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/data_tee.h"
#include "xml/mime/integer_maker.h"
#include "xml/mime/masthead_maker.h"

// A URL header is longer than its field: cutting it would leave a different, wrong address.
struct MastheadURLTooLong : DebuggableException {};

// The value of "x-tarnel-site-masthead-version" against the version the reader understands.
enum class MastheadVersionComparison : std::int32_t { Absent = 0, Older = 1, Equal = 2, Newer = 3 };

struct MastheadHeaderSet {
  MastheadHeaderSet() = default;
  MastheadHeaderSet(const MastheadHeaderSet&) = delete;
  MastheadHeaderSet& operator=(const MastheadHeaderSet&) = delete;

  static constexpr std::int64_t kOneDay = 86'400'000'000;

  std::int32_t referenceVersion = 2;
  InlineBuffer<256> organizationCommonName;
  InlineBuffer<256> organization;
  InlineBuffer<256> from;
  InlineBuffer<256> subject;
  InlineBuffer<256> webPage;
  InlineBuffer<256> siteBbs;
  InlineBuffer<256> siteLocation;
  InlineBuffer<256> siteGatherUrl;
  InlineBuffer<256> siteName;
  std::int64_t updateFrequency = kOneDay;  // microseconds
  InlineBuffer<256> absoluteDirectory;
  InlineBuffer<256> date;
  InlineBuffer<512> siteAssertion;
  InlineBuffer<512> siteCodicil;
  InlineBuffer<256> siteReportUrl;
  InlineBuffer<256> mirrorGatherUrl;
  InlineBuffer<256> mirrorDownloadUrl;
  InlineBuffer<256> siteRegistrationUrl;
  std::string relevantWhen;  // UTF-8
  InlineBuffer<32> actionLockController;
  InlineBuffer<32> actionLockInitial;
  InlineBuffer<256> pendingOmitSite;
  std::vector<std::string> omitSites;
  std::string downloadHashText;
  std::vector<std::string> downloadHashList;
  std::string signatureHashText;
  std::vector<std::string> signatureHashList;
  std::string tlsCiphers;  // UTF-8
  std::uint32_t siteSerialNumber = 0;
  MastheadVersionComparison mastheadVersionComparison = MastheadVersionComparison::Absent;
  std::uint32_t uniqueSiteId = 0;
  std::uint32_t requireFipsCryptography = 0;
  std::uint32_t requireTls13 = 0;
  std::uint32_t archiveAllowUtf8 = 0;
  InlineBuffer<256> qvfCharset;
  InlineBuffer<256> reportCharset;
  InlineBuffer<8> minimumClientLevel;
  InlineBuffer<16> minimumRelayLevel;
  InlineBuffer<256> fallbackServer;
  std::int64_t clientCertificateMaxValidity = 0;    // microseconds
  std::int64_t clientCertificateRefreshBefore = 0;  // microseconds
  std::uint32_t useCustomCa = 0;

  // Every field empty or 0, the update frequency one day; the reference version stays.
  void Clear();

  // Moves a pending omitted site into the list first; the list holds every non-empty
  // "x-tvk-action-lock-omit-site" value in header order.
  std::size_t OmitSiteCount();
  const std::string& OmitSiteAt(std::size_t index) const { return omitSites[index]; }
  // The names of the header, split at ';' and trimmed, parsed once per masthead; the
  // defaults ("sha256", "sha1" and "sha384", "sha256") when it names nothing.
  const std::vector<std::string>& DownloadHashAlgorithms();
  const std::vector<std::string>& SignatureHashAlgorithms();
  bool DownloadHashExcludesSha1();
  bool SignatureHashExcludesSha256();
};

class MastheadHeaderReceiver {
 public:
  virtual ~MastheadHeaderReceiver() = default;
  // A masthead begins.
  virtual void Reset() = 0;
  // The receiver of one header's value; the caller brackets the value with Begin and End.
  virtual DataReceiver& HeaderReceiver(UText lowerCaseName) = 0;
};

// Receives a time-interval text and stores it in microseconds at its end (ParsingFailure).
class MastheadTimeIntervalMaker : public DataReceiver {
 public:
  void SetTarget(std::int64_t& target) { target_ = &target; }
  void Begin() override { text_.clear(); }
  void Receive(UText bytes) override { text_.append(bytes.begin, bytes.Length()); }
  void End() override;

 private:
  std::string text_;
  std::int64_t* target_ = nullptr;
};

// A period name ("day", "two weeks", ...) in microseconds; any other name gives one day.
class MastheadPeriodMaker : public DataReceiver {
 public:
  void SetTarget(std::int64_t& target) { target_ = &target; }
  void Begin() override { length_ = 0; }
  void Receive(UText bytes) override;
  void End() override;

 private:
  char name_[16];
  std::size_t length_ = 0;
  std::int64_t* target_ = nullptr;
};

// Compares an unsigned version number with the reference version: equal always wins; older
// or newer is recorded only while nothing is.
class VersionComparisonMaker : public DataReceiver {
 public:
  void SetTarget(MastheadVersionComparison& target, std::int32_t referenceVersion) {
    target_ = &target;
    reference_ = referenceVersion;
  }
  void Begin() override { number_.Begin(); }
  void Receive(UText bytes) override { number_.Receive(bytes); }
  void End() override;

 private:
  IntegerMaker number_;
  MastheadVersionComparison* target_ = nullptr;
  std::int32_t reference_ = 2;
};

class MastheadHeaderSetMaker : public MastheadHeaderReceiver {
 public:
  // The guard receiver compiles "x-relevant-when"; a plain GuardReceiverBase ignores it.
  explicit MastheadHeaderSetMaker(GuardReceiverBase& guard) : guard_(guard) {}
  MastheadHeaderSetMaker(const MastheadHeaderSetMaker&) = delete;
  MastheadHeaderSetMaker& operator=(const MastheadHeaderSetMaker&) = delete;

  void SetOutput(MastheadHeaderSet& headers, std::int32_t referenceVersion);
  void Reset() override;
  // Unknown names get the shared receiver that ignores everything.
  DataReceiver& HeaderReceiver(UText lowerCaseName) override;
  // The guard's outcome after it has finished; true for a plain GuardReceiverBase.
  bool IsRelevant();

 private:
  // Copies into a fixed text; with `refuseOverflow` a value that does not fit raises.
  class FixedTextReceiver : public DataReceiver {
   public:
    void Bind(BufferRecord& field, bool refuseOverflow);
    void Begin() override { field_->Clear(); }
    void Receive(UText bytes) override;

   private:
    BufferRecord* field_ = nullptr;
    bool refuseOverflow_ = false;
  };
  // Collects into a string, replacing it at the end of the value.
  class TextCollector : public DataReceiver {
   public:
    void Bind(std::string& field) { field_ = &field; }
    void Begin() override { text_.clear(); }
    void Receive(UText bytes) override { text_.append(bytes.begin, bytes.Length()); }
    void End() override { *field_ = text_; }

   private:
    std::string text_;
    std::string* field_ = nullptr;
  };

  GuardReceiverBase& guard_;
  MastheadHeaderSet* headers_ = nullptr;
  VersionComparisonMaker version_;
  IntegerMaker integer_;
  MastheadPeriodMaker period_;
  MastheadTimeIntervalMaker interval_;
  FixedTextReceiver fixedText_;
  TextCollector text_;
  TextCollector byteString_;
  DataTee2 tee_;
};

// Hands the headers of a masthead's content, in order, to `receiver` after its Reset.
void DeliverMastheadHeaders(const MastheadContent& content, MastheadHeaderReceiver& receiver);

// The values start-up reads from a masthead file before any trust store exists, without its
// signature (UnverifiedMasthead::StartUpHeaders): the FIPS requirement and the report and content
// encoding names; every other field of `headers` keeps its reset value. NotAMasthead and the
// file layer's failures propagate. `signedMessage`, when given, tells whether the file is a
// multipart/signed message (its signature not checked).
void ReadMastheadStartUpHeaders(const FileLocation& masthead, MastheadHeaderSet& headers,
                                bool* signedMessage = nullptr);
// The same for the encoding names: they are taken only from a multipart/signed masthead, so a
// masthead without its signature (UnsignedMasthead) leaves the settings to name the encodings.
void ReadMastheadEncodingHeaders(const FileLocation& masthead, MastheadHeaderSet& headers);

// The start-up headers read once for every start-up step that needs them (the encoding names,
// the FIPS requirement): the masthead's status as the caller found it and, when anything is
// there, the headers or the failure that reading them met.
class MastheadStartUpRead {
 public:
  MastheadStartUpRead(const FileLocation& masthead, const FileStatus& status);
  MastheadStartUpRead(const MastheadStartUpRead&) = delete;
  MastheadStartUpRead& operator=(const MastheadStartUpRead&) = delete;

  const FileLocation& Location() const { return location_; }
  const FileStatus& Status() const { return status_; }
  // The headers; raises again what reading them raised. Only when the status is not Absent.
  const MastheadHeaderSet& Headers() const;
  // The headers for the encoding names: UnsignedMasthead unless the file is multipart/signed.
  const MastheadHeaderSet& EncodingHeaders() const;

 private:
  FileLocation location_;
  FileStatus status_;
  MastheadHeaderSet headers_;
  bool signed_ = false;
  std::exception_ptr failure_;
};
