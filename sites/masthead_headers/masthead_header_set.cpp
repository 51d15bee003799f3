/*
 * Routes each masthead header by its lower-case name to a receiver that writes one field of the
 * header set. A static table gives the kind of reader and the field; the maker binds one of its
 * shared receivers to that field and hands it out for a single value. The output has to be set
 * before a reset, and the reset comes before the headers. Omitted sites and digest lists are
 * finished only when asked for. The start-up functions use the same route for headers whose
 * signature has not been verified.
 */
#include "sites/masthead_headers/masthead_header_set.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "data/streams/ignore_receivers.h"
#include "data/streams/message_maker.h"
#include "platform/ascii.h"
#include "relevance/datetime/interval_parser.h"
#include "text/strings/text_range_utilities.h"

// Leaves referenceVersion alone, because SetOutput stores it before Reset calls this. A field
// added to the set has to be reset here too, or the previous masthead's value shows through when
// the next one lacks that header.
void MastheadHeaderSet::Clear() {
  for (BufferRecord* text : std::initializer_list<BufferRecord*>{
           &organizationCommonName, &organization, &from, &subject, &webPage, &siteBbs, &siteLocation,
           &siteGatherUrl, &siteName, &absoluteDirectory, &date, &siteAssertion, &siteCodicil, &siteReportUrl,
           &mirrorGatherUrl, &mirrorDownloadUrl, &siteRegistrationUrl, &actionLockController, &actionLockInitial,
           &pendingOmitSite, &qvfCharset, &reportCharset, &minimumClientLevel, &minimumRelayLevel, &fallbackServer})
    text->Clear();
  relevantWhen.clear();
  tlsCiphers.clear();
  omitSites.clear();
  downloadHashText.clear();
  downloadHashList.clear();
  signatureHashText.clear();
  signatureHashList.clear();
  updateFrequency = kOneDay;
  siteSerialNumber = uniqueSiteId = requireFipsCryptography = requireTls13 = archiveAllowUtf8 = useCustomCa = 0;
  mastheadVersionComparison = MastheadVersionComparison::Absent;
  clientCertificateMaxValidity = clientCertificateRefreshBefore = 0;
}

// A site waits in pendingOmitSite until the next omit-site header or this call moves it to the
// list. After headers "a" and "b" the list holds only "a"; this adds "b" and returns 2. Calling
// again changes nothing, and an empty value adds no entry.
std::size_t MastheadHeaderSet::OmitSiteCount() {
  if (!pendingOmitSite.IsEmpty()) {
    omitSites.emplace_back(pendingOmitSite.Text().View());
    pendingOmitSite.Clear();
  }
  return omitSites.size();
}

namespace {

// Splits the raw text on first use and then empties it, so later calls return the same list. "
// sha384 ; sha256" gives "sha384" and "sha256"; "sha256;" gives "sha256" and an empty name. Blank
// text leaves the list as it was, and an empty list gets the two defaults, so the result has at
// least one entry.
const std::vector<std::string>& DigestNames(std::string& text, std::vector<std::string>& list, const char* first,
                                            const char* second) {
  if (!text.empty()) {
    UText rest = TrimWhitespace(UText(text));
    if (!rest.IsEmpty()) {
      list.clear();
      for (;;) {
        const char* semicolon = std::find(rest.begin, rest.end, ';');
        list.emplace_back(TrimWhitespace(UText(rest.begin, semicolon)).View());
        if (semicolon == rest.end) break;
        rest.begin = semicolon + 1;
      }
    }
    text.clear();
  }
  if (list.empty()) {
    list.emplace_back(first);
    list.emplace_back(second);
  }
  return list;
}

bool Excludes(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) == list.end();
}

}  // namespace

const std::vector<std::string>& MastheadHeaderSet::DownloadHashAlgorithms() {
  return DigestNames(downloadHashText, downloadHashList, "sha256", "sha1");
}

const std::vector<std::string>& MastheadHeaderSet::SignatureHashAlgorithms() {
  return DigestNames(signatureHashText, signatureHashList, "sha384", "sha256");
}

// False without a header, since the default pair contains "sha1"; a header of "sha256" alone makes
// it true.
bool MastheadHeaderSet::DownloadHashExcludesSha1() { return Excludes(DownloadHashAlgorithms(), "sha1"); }
bool MastheadHeaderSet::SignatureHashExcludesSha256() { return Excludes(SignatureHashAlgorithms(), "sha256"); }

void MastheadTimeIntervalMaker::End() { *target_ = ParseTimeInterval(UText(text_)); }

void MastheadPeriodMaker::Receive(UText bytes) {
  // A value may come in pieces, so length_ carries on from the last call; bytes that no longer fit
  // in name_ are dropped.
  for (const char* p = bytes.begin; p < bytes.end && length_ < sizeof name_; ++p)
    name_[length_++] = static_cast<char>(Ascii::LoweringTable[static_cast<unsigned char>(*p)]);
}

// "Two Days" has become "two days" by now, matches 172800 seconds and is stored as 172,800,000,000
// microseconds. Only a whole name matches, so "three days" gets the default of one day.
void MastheadPeriodMaker::End() {
  struct Period {
    std::string_view name;
    std::int64_t seconds;
  };
  // A month counts as 30 days: 30 * 86400 = 2592000.
  static constexpr std::array<Period, 11> kPeriods = {{
      {"day", 86400},
      {"eight hours", 28800},
      {"fifteen minutes", 900},
      {"half day", 43200},
      {"half hour", 1800},
      {"hour", 3600},
      {"month", 2592000},
      {"two days", 172800},
      {"two months", 5184000},
      {"two weeks", 1209600},
      {"week", 604800},
  }};
  const std::string_view name(name_, length_);
  std::int64_t seconds = 86400;
  for (const Period& period : kPeriods)
    if (period.name == name) seconds = period.seconds;
  *target_ = seconds * 1'000'000;
}

// Among repeated version headers an equal one wins in whatever order they come; otherwise the
// first decides. With reference 2, the values 1, 3, 2 give Older, still Older, then Equal. A value
// without a number leaves the target as it was.
void VersionComparisonMaker::End() {
  number_.End();
  if (!number_.HasValue()) return;
  const std::int64_t version = number_.Value();
  if (version == reference_) {
    *target_ = MastheadVersionComparison::Equal;
  } else if (*target_ == MastheadVersionComparison::Absent) {
    *target_ = version < reference_ ? MastheadVersionComparison::Older : MastheadVersionComparison::Newer;
  }
}

void MastheadHeaderSetMaker::FixedTextReceiver::Bind(BufferRecord& field, bool refuseOverflow) {
  field_ = &field;
  refuseOverflow_ = refuseOverflow;
}

// Appends at the field's write position, so the pieces of a value join up. With 10 bytes of room
// and 12 arriving, a text keeps the first 10, while a URL throws before anything is copied, as a
// shortened URL would name a different place.
void MastheadHeaderSetMaker::FixedTextReceiver::Receive(UText bytes) {
  const std::size_t room = static_cast<std::size_t>(field_->end - field_->write);
  if (bytes.Length() > room && refuseOverflow_) throw MastheadURLTooLong();
  const std::size_t copied = std::min(room, bytes.Length());
  // memcpy must not be given a null pointer even for zero bytes, and an empty range may hold one.
  if (copied) std::memcpy(field_->write, bytes.begin, copied);
  field_->write += copied;
}

namespace {

using Set = MastheadHeaderSet;

enum class Reader { Text, Url, OmitSite, Integer, Interval, Period, Version, Growable, ByteString, RelevantWhen };

// One row of the table. At most one of the pointers is set, and it has to be the one that `reader`
// calls for, because HeaderReceiver uses it without testing for null.
struct HeaderRow {
  Reader reader;
  BufferRecord& (*text)(Set&) = nullptr;
  std::uint32_t Set::*integer = nullptr;
  std::int64_t Set::*interval = nullptr;
  std::string Set::*string = nullptr;
};

HeaderRow Text(BufferRecord& (*field)(Set&)) { return {Reader::Text, field}; }
HeaderRow Url(BufferRecord& (*field)(Set&)) { return {Reader::Url, field}; }
HeaderRow Integer(std::uint32_t Set::*field) { return {Reader::Integer, nullptr, field}; }
HeaderRow Interval(std::int64_t Set::*field) { return {Reader::Interval, nullptr, nullptr, field}; }
HeaderRow Growable(std::string Set::*field) { return {Reader::Growable, nullptr, nullptr, nullptr, field}; }
HeaderRow ByteString(std::string Set::*field) { return {Reader::ByteString, nullptr, nullptr, nullptr, field}; }
// For readers whose target is fixed in HeaderReceiver, so the row carries no pointer.
HeaderRow Just(Reader reader) { return {reader}; }

// The lambda captures nothing, so it converts to the plain function pointer a row holds.
#define FIELD(name) [](Set& set) -> BufferRecord& { return set.name; }

// Built once, on first use. Keys have to be lower case, since the lookup is exact. A new row also
// needs its field reset in MastheadHeaderSet::Clear, and a line in Masthead::CopyHeaders if the
// record is to carry the value.
const std::unordered_map<std::string_view, HeaderRow>& HeaderTable() {
  static const std::unordered_map<std::string_view, HeaderRow> table = {
      {"date", Text(FIELD(date))},
      {"from", Text(FIELD(from))},
      {"organization", Text(FIELD(organization))},
      {"subject", Text(FIELD(subject))},
      {"x-tvk-action-lock-controller", Text(FIELD(actionLockController))},
      {"x-tvk-action-lock-initial", Text(FIELD(actionLockInitial))},
      {"x-tvk-action-lock-omit-site", Just(Reader::OmitSite)},
      {"x-tvk-archive-allow-utf-8", Integer(&Set::archiveAllowUtf8)},
      {"x-tvk-client-certificate-max-validity", Interval(&Set::clientCertificateMaxValidity)},
      {"x-tvk-client-certificate-refresh-before", Interval(&Set::clientCertificateRefreshBefore)},
      {"x-tvk-fallback-server", Url(FIELD(fallbackServer))},
      {"x-tvk-qvf-charset", Text(FIELD(qvfCharset))},
      {"x-tvk-minimum-supported-client-level", Text(FIELD(minimumClientLevel))},
      {"x-tvk-minimum-supported-relay-level", Text(FIELD(minimumRelayLevel))},
      {"x-tvk-mirror-download-url", Url(FIELD(mirrorDownloadUrl))},
      {"x-tvk-mirror-gather-url", Url(FIELD(mirrorGatherUrl))},
      {"x-tvk-report-charset", Text(FIELD(reportCharset))},
      {"x-tvk-require-fips-cryptography", Integer(&Set::requireFipsCryptography)},
      {"x-tvk-require-tls13", Integer(&Set::requireTls13)},
      {"x-tvk-tls-ciphers", Growable(&Set::tlsCiphers)},
      {"x-tvk-use-custom-ca", Integer(&Set::useCustomCa)},
      {"x-tarnel-site-assertion", Text(FIELD(siteAssertion))},
      {"x-tarnel-site-bbs", Url(FIELD(siteBbs))},
      {"x-tarnel-site-codicil", Text(FIELD(siteCodicil))},
      {"x-tarnel-site-download-hash-algorithms", ByteString(&Set::downloadHashText)},
      {"x-tarnel-site-gather-url", Url(FIELD(siteGatherUrl))},
      {"x-tarnel-site-location", Url(FIELD(siteLocation))},
      {"x-tarnel-site-masthead-version", Just(Reader::Version)},
      {"x-tarnel-site-name", Text(FIELD(siteName))},
      {"x-tarnel-site-registration-url", Url(FIELD(siteRegistrationUrl))},
      {"x-tarnel-site-report-url", Url(FIELD(siteReportUrl))},
      {"x-tarnel-site-serial-number", Integer(&Set::siteSerialNumber)},
      {"x-tarnel-site-signature-hash-algorithms", ByteString(&Set::signatureHashText)},
      {"x-tarnel-site-unique-site-id", Integer(&Set::uniqueSiteId)},
      {"x-tarnel-site-update-frequency", Just(Reader::Period)},
      {"x-organization-common-name", Text(FIELD(organizationCommonName))},
      {"x-relevant-when", Just(Reader::RelevantWhen)},
      {"x-site-location-absolute-directory", Text(FIELD(absoluteDirectory))},
      {"x-web-page", Url(FIELD(webPage))},
  };
  return table;
}

#undef FIELD

}  // namespace

// Keeps a pointer, so `headers` has to outlive the use of this maker. Reset and HeaderReceiver
// both go through it.
void MastheadHeaderSetMaker::SetOutput(MastheadHeaderSet& headers, std::int32_t referenceVersion) {
  headers_ = &headers;
  headers.referenceVersion = referenceVersion;
}

void MastheadHeaderSetMaker::Reset() {
  guard_.Reset();
  headers_->Clear();
}

// The receiver returned is shared and gets bound anew on each call: "subject" and "date" both
// yield fixedText_. A value therefore has to be delivered in full before the next header is asked
// for. Unknown names get a receiver that ignores its input.
DataReceiver& MastheadHeaderSetMaker::HeaderReceiver(UText lowerCaseName) {
  const auto& table = HeaderTable();
  const auto found = table.find(lowerCaseName.View());
  if (found == table.end()) return IgnoreDataReceiver::Instance();
  const HeaderRow& row = found->second;
  Set& set = *headers_;
  switch (row.reader) {
    case Reader::Text:
    case Reader::Url:
      fixedText_.Bind(row.text(set), row.reader == Reader::Url);
      return fixedText_;
    case Reader::OmitSite:
      // Called for its side effect: it moves the previous site out of the pending field. Otherwise
      // "a" followed by "b" would run together as "ab".
      set.OmitSiteCount();
      fixedText_.Bind(set.pendingOmitSite, false);
      return fixedText_;
    case Reader::Integer:
      integer_.SetTarget(&(set.*row.integer));
      return integer_;
    case Reader::Interval:
      interval_.SetTarget(set.*row.interval);
      return interval_;
    case Reader::Period:
      period_.SetTarget(set.updateFrequency);
      return period_;
    case Reader::Version:
      version_.SetTarget(set.mastheadVersionComparison, set.referenceVersion);
      return version_;
    case Reader::Growable:
      text_.Bind(set.*row.string);
      return text_;
    case Reader::ByteString:
      byteString_.Bind(set.*row.string);
      return byteString_;
    case Reader::RelevantWhen:
      text_.Bind(set.relevantWhen);
      // The expression goes both to the guard, which judges it, and to relevantWhen, which keeps
      // its text.
      tee_.SetOutputs(guard_, text_);
      return tee_;
  }
  return IgnoreDataReceiver::Instance();
}

bool MastheadHeaderSetMaker::IsRelevant() {
  // The guard has to be finished before its outcome is read, so this belongs after the last
  // header.
  guard_.Finish();
  return guard_.IsRelevant();
}

void DeliverMastheadHeaders(const MastheadContent& content, MastheadHeaderReceiver& receiver) {
  receiver.Reset();
  for (const auto& [name, value] : content.headers) {
    // Each value is delivered before the next lookup, because that lookup may bind the same
    // receiver to another field.
    DataReceiver& target = receiver.HeaderReceiver(UText(name));
    DataReceiver::ReceiveWhole(target, UText(value));
  }
}

// Reads the headers without checking any signature. `signedMessage` may be null; otherwise it
// tells only that a signature layer is present, not that its signer is accepted. It is set before
// the headers are delivered, so it holds even if one of them throws.
void ReadMastheadStartUpHeaders(const FileLocation& masthead, MastheadHeaderSet& headers, bool* signedMessage) {
  MastheadMaker reader;
  MessageMaker::ReadFrom(masthead, reader, 0);
  const UnverifiedMasthead read = reader.Take();
  if (signedMessage) *signedMessage = !read.Layers().empty();
  GuardReceiverBase noGuard;
  MastheadHeaderSetMaker maker(noGuard);
  // Hands the set its own reference version back, so the caller's choice survives.
  maker.SetOutput(headers, headers.referenceVersion);
  maker.Reset();
  for (const auto& [name, value] : read.StartUpHeaders())
    DataReceiver::ReceiveWhole(maker.HeaderReceiver(UText(name)), UText(value));
}

void ReadMastheadEncodingHeaders(const FileLocation& masthead, MastheadHeaderSet& headers) {
  bool signedMessage = false;
  // The headers are filled before the signature layer is asked about, so they hold values even
  // when UnsignedMasthead is thrown.
  ReadMastheadStartUpHeaders(masthead, headers, &signedMessage);
  if (!signedMessage) throw UnsignedMasthead();
}

MastheadStartUpRead::MastheadStartUpRead(const FileLocation& masthead, const FileStatus& status)
    : location_(masthead), status_(status) {
  // An absent file is not a failure: Headers then returns the set as constructed.
  if (status_.kind == FileStatus::Absent) return;
  try {
    ReadMastheadStartUpHeaders(location_, headers_, &signed_);
  } catch (...) {
    // Each step decides what the failure means to it.
    failure_ = std::current_exception();
  }
}

// Rethrows the stored failure on every call, so a partly filled set is never handed out.
const MastheadHeaderSet& MastheadStartUpRead::Headers() const {
  if (failure_) std::rethrow_exception(failure_);
  return headers_;
}

const MastheadHeaderSet& MastheadStartUpRead::EncodingHeaders() const {
  // A read failure comes first; a masthead counts as unsigned only if it could be read.
  const MastheadHeaderSet& headers = Headers();
  if (!signed_) throw UnsignedMasthead();
  return headers;
}
