// Site file lists: the in-memory list, and lists signed with openssl smime -sign by signers the
// masthead authorises and by others.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crypto/signing_digest_settings.h"
#include "platform/files/file_error.h"
#include "sites/built_in_certificates.h"
#include "sites/certificate_labels.h"
#include "sites/file_list_reading.h"
#include "sites/file_list_signature_policy.h"
#include "sites/masthead_reading.h"
#include "sites/masthead_signature_policy.h"
#include "sites/testing/test_pki.h"
#include "testsupport/peer.h"

namespace {

using SitesTest::Authority;
using SitesTest::TestPKI;

// Every entry a list is given has a time: the entry maker builds none without one.
FileListEntry Entry(const char* type, const char* name, const char* url = "http://r/x",
                    const char* modified = "Mon, 21 Dec 2026 10:00:00 +0000") {
  FileListEntry entry;
  entry.type = type;
  entry.name = name;
  entry.url = url;
  entry.modified = modified;
  return entry;
}

// Counts the calls a list makes to its observer.
struct CountingObserver : FileListObserver {
  void EntryAdded() override { ++added; }
  int added = 0;
};

// The first constructor argument limits a list to "FILE"; without it the two NONCLIENTFILE types
// are kept too. Types are compared with case, so "file" is dropped by both lists just like
// "OTHER", without an error.
TEST(STDFileList, KeepsTheTypesItAccepts) {
  CountingObserver observer;
  STDFileList clientFiles(true, &observer);
  STDFileList allFiles(false, nullptr);
  for (const char* type : {"FILE", "NONCLIENTFILE", "NONCLIENTFILEPATH", "file", "OTHER"}) {
    clientFiles.AddEntry(Entry(type, type));
    allFiles.AddEntry(Entry(type, type));
  }
  ASSERT_EQ(clientFiles.Count(), 1u);
  // Five entries were offered and one kept: the observer hears of kept entries only. A null
  // observer, as in the other list, is allowed.
  EXPECT_EQ(observer.added, 1);
  ASSERT_EQ(allFiles.Count(), 3u);
  EXPECT_EQ(allFiles.At(2).type, "NONCLIENTFILEPATH");
  EXPECT_TRUE(allFiles.Changed());
}

// A time that is no date refuses the entry with its list, whatever the entry's type; the list
// keeps what it had.
TEST(STDFileList, RefusesAnEntryWhoseTimeIsNoDate) {
  for (const char* type : {"FILE", "OTHER"}) {
    STDFileList list(true, nullptr);
    list.AddEntry(Entry("FILE", "a.txt"));
    // The last one is a date without a time of day, and is refused as well.
    for (const char* time : {"", "yesterday at noon", "Mon, 21 Dec 2026"}) {
      try {
        // An entry of type "OTHER" would otherwise be dropped silently, so the exception shows
        // that the time is checked before the type.
        list.AddEntry(Entry(type, "late.txt", "http://r/late", time));
        // Reached only if nothing was thrown. It records a failure without leaving the loop, so
        // the remaining times are still tried.
        ADD_FAILURE() << type << " / " << time;
      } catch (const UnreadableFileListTime& refusal) {
        EXPECT_EQ(refusal.GetMessage().ToStdString(), std::string("The file list gives late.txt the time \"") + time +
                                                          "\", which is no date: the list is refused.");
      }
    }
    EXPECT_EQ(list.Count(), 1u) << type;
  }
}

TEST(STDFileList, FindsByFoldedNameAndByURL) {
  STDFileList list;
  // In a plain byte comparison "B.txt" would come before "a.txt". The mixed case makes sure that
  // finding a name works with folded names throughout, not just for the entry asked for in another
  // case.
  list.AddEntry(Entry("FILE", "a.txt", "http://r/a"));
  list.AddEntry(Entry("FILE", "B.txt", "http://r/b"));
  list.AddEntry(Entry("FILE", "c.txt", "http://r/c"));
  ASSERT_NE(list.Find("b.TXT"), nullptr);
  EXPECT_EQ(list.Find("b.TXT")->url, "http://r/b");
  // A beginning of a name is no match.
  EXPECT_EQ(list.Find("b"), nullptr);
  EXPECT_EQ(list.Find("a.txt")->url, "http://r/a");
  EXPECT_EQ(list.Find("c.txt")->url, "http://r/c");
  EXPECT_EQ(STDFileList().Find("a.txt"), nullptr);
  // "%63" is an encoded "c", so the URL is compared by what it means and not by its spelling.
  EXPECT_EQ(list.FindByURL(URLInfo(UText("http://r/%63")))->name, "c.txt");
  EXPECT_EQ(list.FindByURL(URLInfo(UText("http://r/d"))), nullptr);

  // Index 3 is one past the last entry. The two accessors refuse it with different exceptions, so
  // callers can't swap one for the other without changing what they catch.
  EXPECT_THROW(list.EntryAt(3), IndexError);
  EXPECT_THROW(list.At(3), std::out_of_range);
  int walked = 0;
  for (STDFileListIterator it(list); it.Valid(); it.Next()) ++walked;
  EXPECT_EQ(walked, 3);
}

TEST(STDFileList, ClearResetsEverything) {
  STDFileList list;
  FileListHeader header;
  header.version = 4;
  header.displayName = "site";
  list.HeaderSet(header);
  list.AddEntry(Entry("FILE", "a"));
  list.SetSourceText("source");
  // Set to false first, so that the true expected below can only come from Clear.
  list.SetChanged(false);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Header().version, 0u);
  EXPECT_TRUE(list.Header().displayName.empty());
  EXPECT_TRUE(list.SourceText().empty());
  EXPECT_TRUE(list.Changed());
}

TEST(STDFileList, AddsLocalFiles) {
  const std::string path = ::testing::TempDir() + "/tvk_file_list_local.txt";
  std::ofstream(path) << "abc";
  FileStatus status;
  FileStatus::LStat(status, FileLocation(path));
  STDFileList list;
  list.AddFile(FileLocation(path), status);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).type, "FILE");
  EXPECT_EQ(list.At(0).name, "tvk_file_list_local.txt");
  EXPECT_EQ(list.At(0).size, 3u);
  // rfind from position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(list.At(0).url.rfind("file://", 0), 0u);
  EXPECT_FALSE(list.At(0).modified.empty());
  std::filesystem::remove(path);

  // The file is gone by now. LStat still returns, with a status that says so, and it is AddFile
  // that raises; the entry added before stays.
  FileStatus absent;
  FileStatus::LStat(absent, FileLocation(path));
  EXPECT_THROW(list.AddFile(FileLocation(path), absent), FileItemError);
  EXPECT_EQ(list.Count(), 1u);
}

// A masthead signed by a publisher that may issue certificates, and signers of file lists.
struct Deployment {
  // Issues the signers, then writes a signed masthead and reads it back through the real reader.
  // The tests take from this the signatures that later decide who may sign a file list.
  Deployment() {
    TestPKI& pki = TestPKI::Instance();
    // Must be an authority, since the next four certificates are issued under it.
    pki.Issue("publisher", "/O=Test Org/CN=Publisher/name=Server:server.example", "registrar384", 201,
              Authority("sha256"));
    pki.Issue("operator", "/O=Test Org/CN=Operator", "publisher", 202);
    pki.Issue("lowadmin", "/O=Test Org/CN=Low Admin/name=Type:administrator", "publisher", 203);
    // The serial numbers 42 and 43 matter: the policy cases allow 42 and expect 43 to be refused.
    pki.Issue("op42", "/O=Test Org/CN=Operator 42/name=Type:Operator", "publisher", 42);
    pki.Issue("op43", "/O=Test Org/CN=Operator 43/name=Type:Operator", "publisher", 43);
    // Same server name and registrar as the publisher, but not issued by it. The outsider below it
    // comes from a registrar nothing trusts, so the two are refused for different reasons.
    pki.Issue("sibling", "/O=Test Org/CN=Sibling/name=Server:server.example", "registrar384", 204);
    pki.Issue("outsider", "/O=Test Org/CN=Outsider", "foreignregistrar", 205);
    mastheadPath = pki.File("deployment.kvmh");
    std::ofstream(mastheadPath, std::ios::binary) << pki.Sign(
        "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
        "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather\r\n"
        "\r\n--mh\r\n\r\nbody\r\n--mh--\r\n",
        "publisher", {"registrar384"});
    // Declared before the maker, which is built on it, so that it is destroyed after the maker.
    GuardReceiverBase guard;
    MastheadHeaderSetMaker maker(guard);
    maker.SetOutput(headers, 2);
    // Fills both the headers and the signatures. The built-in roots have to be in the policy for
    // the masthead's own signature to pass.
    ParseMastheadFile(FileLocation(mastheadPath), maker, signatures,
                      SignaturePolicy::AddTrustedRoots(policy, headers, MastheadKinds::kEveryMasthead));
  }
  std::string mastheadPath;
  MastheadHeaderSet headers;
  MastheadSignaturePolicy policy;
  PKCS7MessageSet signatures;
};

// Built on first use and then shared by the tests, which get it as const and can't alter it for
// each other.
const Deployment& TheDeployment() {
  static const Deployment deployment;
  return deployment;
}

// One entry under version 4. The tests look for "a.txt" as proof of a complete read, and the
// forging test searches for the text "name: a.txt", so that line must stay as it is.
constexpr char kList[] =
    "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 4\r\n\r\n"
    "--ent\r\n\r\nurl: http://r/a.txt\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: a.txt\r\n\r\n"
    "--ent--\r\n";

// A file list signed by `signer`, written to a file.
std::string SignedListFile(const std::string& signer, const std::vector<std::string>& chain, const char* digest = "sha256") {
  // Called for its effect alone: the signers don't exist until the deployment has been built.
  TheDeployment();
  TestPKI& pki = TestPKI::Instance();
  // The signer and the digest are both in the name, so lists that differ in either don't overwrite
  // each other. The chain is not, so the same signer and digest with another chain would replace
  // the file.
  const std::string path = pki.File("list-" + signer + "-" + digest);
  std::ofstream(path, std::ios::binary) << pki.Sign(kList, signer, chain, digest);
  return path;
}

// The cases fill this in by position: {true, 42, true} restricts the signers, names serial 42 and
// turns serial matching on.
struct PolicyOptions {
  bool restrict = false;
  std::int32_t serial = 0;
  bool matchSerial = false;
};

// Turns a read into a text to compare: "accepted", or the message of the refusal. Other exceptions
// pass through and fail the test.
std::string Read(const std::string& path, PolicyOptions options) {
  FileListSignaturePolicy policy(options.restrict, options.serial, options.matchSerial, false, std::string());
  // Takes over the certificates of the masthead's signatures; without this step even the publisher
  // is refused, as a later test shows.
  SignaturePolicy::AddCertificates(policy, TheDeployment().signatures);
  STDFileList list;
  try {
    ReadFileListFile(FileLocation(path), list, policy);
    // A list that was just read counts as unchanged, although entries added by hand mark a list as
    // changed.
    return list.Count() == 1 && list.At(0).name == "a.txt" && !list.Changed() ? "accepted" : "accepted, wrong list";
  } catch (const NoAuthorizedSignature& refused) {
    return std::string(refused.GetMessage().View());
  }
}

TEST(FileListSignature, SignerMustDescendFromTheMastheadsAuthority) {
  struct Case {
    const char* signer;
    std::vector<std::string> chain;
    PolicyOptions options;
    const char* outcome;
  };
  // Unrestricted, descent from the publisher is enough. Restricted, a signer without a Type entry
  // still passes, but "administrator" in lower case and "Operator" do not. An operator passes only
  // if serial matching is on and the number agrees: op42 does with {true, 42, true}, op43 doesn't,
  // and op42 itself fails once matching is off.
  const Case cases[] = {
      {"publisher", {"registrar384"}, {}, "accepted"},
      {"operator", {"publisher", "registrar384"}, {}, "accepted"},
      {"sibling", {"registrar384"}, {}, "CertificateNotAuthorizedToPublish"},
      {"outsider", {"foreignregistrar"}, {}, "X509VerifyError"},
      {"publisher", {"registrar384"}, {true}, "accepted"},
      {"operator", {"publisher", "registrar384"}, {true}, "accepted"},
      {"lowadmin", {"publisher", "registrar384"}, {true}, "FileListSignatureAuthorizationDenied"},
      {"lowadmin", {"publisher", "registrar384"}, {false}, "accepted"},
      {"op42", {"publisher", "registrar384"}, {true, 42, true}, "accepted"},
      {"op43", {"publisher", "registrar384"}, {true, 42, true}, "FileListSignatureAuthorizationDenied"},
      {"op42", {"publisher", "registrar384"}, {true, 42, false}, "FileListSignatureAuthorizationDenied"},
  };
  for (const Case& c : cases) {
    const std::string outcome = Read(SignedListFile(c.signer, c.chain), c.options);
    // The message holds more than the reason, so the expected name is searched for within it.
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.signer << ": " << outcome;
  }
}

// A stored list kept compressed ("##SC001", made by Python's zlib) reads as the plain one; a
// damaged stream gives no list.
TEST(FileListSignature, CompressedStoredListReadsAsThePlainOne) {
  const std::string plain = SignedListFile("publisher", {"registrar384"});
  const std::string compressed = plain + ".compressed";
  // The file begins with the seven characters and five NUL bytes, twelve bytes in all, and the
  // zlib stream follows. The doubled backslashes leave "\0" for Python to read.
  TestPeer::Run("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                "open(sys.argv[2],'wb').write(b'##SC001\\0\\0\\0\\0\\0'+zlib.compress(d))\" '" +
                plain + "' '" + compressed + "'");
  EXPECT_EQ(Read(compressed, {}), "accepted");

  std::string bytes;
  {
    std::ifstream in(compressed, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Over 40 bytes, the middle lies at index 20 or later, which is past the twelve bytes in front
  // and so inside the compressed stream.
  ASSERT_GT(bytes.size(), 40u);
  // XOR with a value other than zero always changes the byte.
  bytes[bytes.size() / 2] ^= 0x55;
  const std::string damaged = plain + ".damaged";
  std::ofstream(damaged, std::ios::binary) << bytes;
  FileListSignaturePolicy policy(false, 0, false, false, std::string());
  SignaturePolicy::AddCertificates(policy, TheDeployment().signatures);
  STDFileList list;
  // Which exception comes depends on where the damage shows, so any will do; what counts is that
  // no entry reaches the list.
  EXPECT_ANY_THROW(ReadFileListFile(FileLocation(damaged), list, policy));
  EXPECT_EQ(list.Count(), 0u);
}

TEST(FileListSignature, NoMastheadSignaturesNoTrust) {
  // No certificates are added here on purpose. The list is signed by the publisher itself, so the
  // empty policy is the only reason left to refuse it.
  FileListSignaturePolicy policy(false, 0, false, false, std::string());
  STDFileList list;
  try {
    ReadFileListFile(FileLocation(SignedListFile("publisher", {"registrar384"})), list, policy);
    FAIL() << "accepted";
  } catch (const NoAuthorizedSignature& refused) {
    EXPECT_NE(std::string(refused.GetMessage().View()).find("NoTrustedCertificates"), std::string::npos)
        << refused.GetMessage().View();
  }
}

TEST(PublisherAuthority, ChainLengthsAndBuiltInRegistrars) {
  const PKCS7MessageSet& signatures = TheDeployment().signatures;
  // The masthead was signed under "registrar384" alone, so only the SHA-384 question is answered
  // with yes.
  EXPECT_TRUE(HasBuiltInRegistrar(signatures, NID_sha384));
  EXPECT_FALSE(HasBuiltInRegistrar(signatures, NID_sha256));
  EXPECT_FALSE(HasBuiltInRegistrar(signatures, NID_sha224));

  TestPKI& pki = TestPKI::Instance();
  // Builds a chain from the signer to the root, in the order of the names given.
  const auto chainOf = [&](std::initializer_list<const char*> names) {
    OwnedX509Stack chain = NewX509Stack();
    for (const char* name : names) X509Stack::Push(chain.get(), pki.Certificate(name).get());
    return chain;
  };
  // Chains of three and four certificates pass if the publisher stands directly above the
  // registrar. The registrar and root alone are too short, and five certificates are refused even
  // though the publisher is among them.
  EXPECT_TRUE(ContainsAuthorityOf(signatures, chainOf({"publisher", "registrar384", "root384"}).get()));
  EXPECT_TRUE(ContainsAuthorityOf(signatures, chainOf({"operator", "publisher", "registrar384", "root384"}).get()));
  EXPECT_FALSE(ContainsAuthorityOf(signatures, chainOf({"registrar384", "root384"}).get()));
  EXPECT_FALSE(
      ContainsAuthorityOf(signatures, chainOf({"operator", "operator", "publisher", "registrar384", "root384"}).get()));
  EXPECT_FALSE(ContainsAuthorityOf(signatures, chainOf({"sibling", "registrar384", "root384"}).get()));
  // The same question as above, answered with an exception instead of false.
  EXPECT_THROW(RequireAuthorizedToPublish(signatures, chainOf({"sibling", "registrar384", "root384"}).get()),
               CertificateNotAuthorizedToPublish);
}

// Log is passed as a plain function and can't carry a target of its own, so the last line goes to
// a global that the test clears before each call it checks.
std::string logged;
void Log(const char* line) { logged = line; }

TEST(FileListSignature, FallsBackToTheDefaultDigestsAndKeepsThem) {
  // These settings are shared by the whole process, so the test has to put the defaults back
  // before it ends.
  SigningDigestSettings& digests = TheSigningDigestSettings();
  const std::string sha384Only = SignedListFile("operator", {"publisher", "registrar384"}, "sha384");
  FileListSignaturePolicy policy(true, 0, false, false, std::string());
  SignaturePolicy::AddCertificates(policy, TheDeployment().signatures);

  // Under the defaults a refusal is final.
  const std::string sha1 = SignedListFile("operator", {"publisher", "registrar384"}, "sha1");
  STDFileList list;
  // An exception rather than a false: a false result means accepted after the fallback, and true
  // means accepted at once.
  EXPECT_THROW(ReadSignedFileList(FileLocation(sha1), list, policy), NoAuthorizedSignature);

  // Narrowed to SHA-256 so that the SHA-384 list fails at first and is then accepted under the
  // defaults.
  digests.Set(SigningDigestSettings::DefaultDownloadDigests(), DigestAlgorithmList{"sha256"}, false);
  EXPECT_FALSE(ReadSignedFileList(FileLocation(sha384Only), list, policy));
  EXPECT_EQ(list.Count(), 1u);
  // The defaults stay in force after the fallback: the next read takes the list at once.
  EXPECT_TRUE(digests.SignatureDigests().Equals(SigningDigestSettings::DefaultSignatureDigests()));
  EXPECT_TRUE(digests.AllowsSignatureDigest(UText("sha384")));
  EXPECT_TRUE(ReadSignedFileList(FileLocation(sha384Only), list, policy));
  // A second failure puts the lists as they were before the read back.
  digests.Set(SigningDigestSettings::DefaultDownloadDigests(), DigestAlgorithmList{"sha256"}, false);
  EXPECT_THROW(ReadSignedFileList(FileLocation(sha1), list, policy), NoAuthorizedSignature);
  EXPECT_EQ(digests.SignatureDigests().Names(), (std::vector<std::string>{"sha256"}));

  logged.clear();
  // The narrowed digests restored by the failed read are still set here, which is what forces the
  // fallback and its log line.
  EXPECT_TRUE(VuzazuVede::LoadMastheadAndPolicies(FileLocation(TheDeployment().mastheadPath), FileLocation(sha384Only), Log));
  EXPECT_EQ(logged, "Action site masthead changed - using default signature algorithms");
  // From here on the defaults are in force, so the same load needs no fallback and must log
  // nothing.
  digests.ResetToDefaults();

  logged.clear();
  EXPECT_TRUE(VuzazuVede::LoadMastheadAndPolicies(FileLocation(TheDeployment().mastheadPath), FileLocation(sha384Only), Log));
  EXPECT_TRUE(logged.empty());
  const std::string refused = SignedListFile("lowadmin", {"publisher", "registrar384"});
  // A refused signer and a missing masthead both end in false here, where the readers below this
  // function raise.
  EXPECT_FALSE(VuzazuVede::LoadMastheadAndPolicies(FileLocation(TheDeployment().mastheadPath), FileLocation(refused), Log));
  EXPECT_FALSE(VuzazuVede::LoadMastheadAndPolicies(FileLocation("/nonexistent"), FileLocation(sha384Only), Log));
}

// Reads a file into a text.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a reader delivered: the header's version and every entry's name.
struct Delivered : FileListReceiver {
  void HeaderSet(const FileListHeader& h) override { text += "v" + std::to_string(h.version); }
  void AddEntry(const FileListEntry& e) override { text += " " + e.name; }
  void EndOfList() override { text += "."; }
  std::string text;
};

// Stored lists read without a signature check (lists the agent wrote itself): plain, signed and
// compressed ("##SC001" written by Python's zlib) read alike; a signature no longer matching its
// content is dropped unread there and refused by the checking reader.
TEST(StoredFileList, ReadWithAndWithoutTheSignatureCheck) {
  TestPKI& pki = TestPKI::Instance();
  // The signed list carries its content in readable form, so an entry can be altered in the file
  // directly.
  std::string forged = Contents(SignedListFile("publisher", {"registrar384"}));
  const std::size_t at = forged.find("name: a.txt");
  ASSERT_NE(at, std::string::npos);
  // Both texts are eleven characters long, so the signature no longer matches but the structure of
  // the message is untouched.
  forged.replace(at, 11, "name: b.txt");
  const std::string plainPath = pki.File("stored-plain"), forgedPath = pki.File("stored-forged");
  std::ofstream(plainPath, std::ios::binary) << kList;
  std::ofstream(forgedPath, std::ios::binary) << forged;
  // Writes a compressed copy of each list beside it, under the same name with ".z" added.
  for (const std::string& path : {plainPath, forgedPath}) {
    TestPeer::Run("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                  "open(sys.argv[1]+'.z','wb').write(b'##SC001\\0\\0\\0\\0\\0'+zlib.compress(d))\" '" + path + "'");
  }
  const struct {
    std::string path;
    const char* delivered;
  } cases[] = {{plainPath, "v4 a.txt."}, {plainPath + ".z", "v4 a.txt."}, {forgedPath, "v4 b.txt."},
               {forgedPath + ".z", "v4 b.txt."}};
  for (const auto& c : cases) {
    Delivered out;
    // This reader takes no policy. The forged name "b.txt" comes through, so its output says
    // nothing about who wrote the list.
    ReadMultipartFileList(FileLocation(c.path), out);
    EXPECT_EQ(out.text, c.delivered) << c.path;
  }

  FileListSignaturePolicy policy(false, 0, false, false, std::string());
  SignaturePolicy::AddCertificates(policy, TheDeployment().signatures);
  for (const std::string& path : {forgedPath, forgedPath + ".z"}) {
    Delivered out;
    EXPECT_THROW(ReadMultipartFileListFile(FileLocation(path), out, policy), NoAuthorizedSignature) << path;
    // The signature is checked before anything is passed on: the receiver sees neither the header
    // nor an entry of a refused list.
    EXPECT_EQ(out.text, "") << path;
  }
  Delivered unsigned_;
  // A list with no signature at all is refused with a different exception from one whose signature
  // fails, and also before anything is delivered.
  EXPECT_THROW(ReadMultipartFileListFile(FileLocation(plainPath), unsigned_, policy), UnsignedFileListPart);
  EXPECT_EQ(unsigned_.text, "");
  Delivered good;
  // The same policy accepts the untouched list, so the refusals above come from the lists and not
  // from the policy.
  ReadMultipartFileListFile(FileLocation(SignedListFile("publisher", {"registrar384"})), good, policy);
  EXPECT_EQ(good.text, "v4 a.txt.");
}

}  // namespace
