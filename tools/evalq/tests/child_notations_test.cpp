// The query child's notation lookup over a site database that the sqlite3 program writes, and
// holds locked, as the agent would: the content-item facet of the child's context walks it.
#include "tools/evalq/child_notations.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/files/storage_locations.h"
#include "sites/client_directories.h"
#include "sites/site_data_list.h"
#include "testsupport/peer.h"
#include "tools/evalq/evalq_eval_context.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::int64_t kShortBusyWait = 200000;

// The storage location is fixed once per process.
const std::string& DatabasePath() {
  static const std::string path = [] {
    char name[] = "/tmp/evalq_notations_XXXXXX";
    StorageLocations::SetStorageLocation(FileLocation(std::string(mkdtemp(name))));
    return StorageLocations::SiteDatabaseFile().NativePath();
  }();
  return path;
}

// A 104-byte notation as the agent stores it: flag word and item id big-endian.
std::string Notation(std::uint32_t flags, std::uint64_t id, std::size_t size = 104) {
  std::string bytes(size, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(flags >> (24 - 8 * i));
  for (int i = 0; i < 8 && 16 + i < static_cast<int>(size); ++i) bytes[16 + i] = static_cast<char>(id >> (56 - 8 * i));
  return bytes;
}

std::string HexLiteral(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "X'";
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text + "'";
}

constexpr std::uint32_t kRelevant = 0x8, kLeaf = 0x10, kOffer = 0x2000;

// The sqlite3 program running SQL on the database.
void RunSQL(const std::string& sql) { TestPeer::RunWithStdin("sqlite3 '" + DatabasePath() + "'", sql); }

// A sqlite3 program holding an exclusive transaction on the database until it is closed.
class ExclusiveHolder {
 public:
  ExclusiveHolder() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::execlp("sqlite3", "sqlite3", DatabasePath().c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    const std::string commands = "BEGIN EXCLUSIVE;\n.print locked\n";
    (void)!::write(input_, commands.data(), commands.size());
    std::string seen;
    char c;
    while (seen.find("locked\n") == std::string::npos && ::read(output_, &c, 1) == 1) seen += c;
    locked_ = seen.find("locked\n") != std::string::npos;
  }
  ~ExclusiveHolder() { Release(); }
  bool Locked() const { return locked_; }
  void Release() {
    if (input_ < 0) return;
    ::close(input_);
    ::close(output_);
    input_ = -1;
    int status;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool locked_ = false;
};

class ChildNotationsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestPeer::Available("sqlite3"));
    std::filesystem::create_directories(std::filesystem::path(DatabasePath()).parent_path());
    std::filesystem::remove(DatabasePath());
    SiteDataList::FreeAll();
    AddSite("alpha", 0);
    AddSite("beta", 1);
    alpha_.storedName = "alpha";
    beta_.storedName = "beta";
  }
  void TearDown() override { SiteDataList::FreeAll(); }

  static void AddSite(const char* name, std::uint32_t position) {
    SiteDataList::AddOrReplace(FileLocation(DatabasePath() + "-" + name), UText(name),
                               UText(std::string("http://example.com/") + name), SiteDescriptor(), position, 0, 0, 0,
                               0, ManyVersion(), 86400, 86400);
  }

  // Rows of both listed sites and of one the list does not hold.
  static void MakeDatabase(const char* journalMode = "delete") {
    struct Row {
      const char* site;
      std::string blob;
    } rows[] = {
        {"alpha", HexLiteral(Notation(kLeaf | kRelevant, 1))},
        {"alpha", HexLiteral(Notation(kLeaf, 2))},
        {"alpha", HexLiteral(Notation(kRelevant, 3))},  // not a leaf: never found
        {"alpha", HexLiteral(Notation(kLeaf | kRelevant | kOffer, 0x0102030405060708))},
        {"alpha", HexLiteral(Notation(kLeaf | kRelevant, 5, 96))},  // an old size reads as zeros
        {"alpha", "NULL"},
        {"beta", HexLiteral(Notation(kLeaf | kOffer, 10))},
        {"gamma", HexLiteral(Notation(kLeaf | kRelevant, 20))},
    };
    std::string sql = std::string("PRAGMA journal_mode=") + journalMode +
                      ";\nCREATE TABLE NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
                      "NotationBuffer BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number));\n";
    int sequence = 0;
    for (const Row& row : rows) {
      sql += std::string("INSERT INTO NOTATION_FILE VALUES ('") + row.site + "', 1, " + std::to_string(sequence++) +
             ", " + row.blob + ");\n";
    }
    RunSQL(sql);
  }

  // Every item the lookup gives for `site`, each as "position:id".
  static std::string Walk(ChildNotations& notations, const SiteRecord& site, bool relevantOnly, bool offersOnly) {
    std::string found;
    TarnelRecord cursor;
    cursor.position = 0;
    while (notations.Next(&site, cursor, relevantOnly, offersOnly)) {
      EXPECT_EQ(cursor.siteName, site.storedName);
      found += (found.empty() ? "" : " ") + std::to_string(cursor.position) + ":" + std::to_string(cursor.id);
      cursor.position += 1;
    }
    return found;
  }

  SiteRecord alpha_;
  SiteRecord beta_;
};

TEST_F(ChildNotationsTest, LeafItemsOfTheSiteInListOrder) {
  MakeDatabase();
  ChildNotations notations(kShortBusyWait);
  const struct {
    const SiteRecord* site;
    bool relevantOnly, offersOnly;
    const char* found;
  } cases[] = {
      {&alpha_, false, false, "0:1 1:2 3:72623859790382856"},
      {&alpha_, true, false, "0:1 3:72623859790382856"},
      {&alpha_, false, true, "3:72623859790382856"},
      {&alpha_, true, true, "3:72623859790382856"},
      {&beta_, false, false, "6:10"},
      {&beta_, true, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Walk(notations, *c.site, c.relevantOnly, c.offersOnly), c.found)
        << c.site->storedName << " " << c.relevantOnly << c.offersOnly;
  }
  EXPECT_EQ(notations.Count(), 7u);  // gamma is not in the site list
  SiteRecord gamma;
  gamma.storedName = "gamma";
  EXPECT_EQ(Walk(notations, gamma, false, false), "");
}

TEST_F(ChildNotationsTest, CursorCarriesTheItemsRelevanceAndClearsTheRest) {
  MakeDatabase();
  EVALQEvalContext context(kShortBusyWait);
  TarnelRecord item;
  item.unavailable = 1;
  item.headersUnavailable = 1;
  ASSERT_TRUE(NextSiteTarnel(context, &alpha_, 1, false, false, item));
  EXPECT_EQ(item.position, 1u);
  EXPECT_EQ(item.id, 2u);
  EXPECT_EQ(item.relevant, 0);
  EXPECT_EQ(item.unavailable, 0);
  EXPECT_EQ(item.headersUnavailable, 0);
  ASSERT_TRUE(NextSiteTarnel(context, &alpha_, 2, true, false, item));
  EXPECT_EQ(item.position, 3u);
  EXPECT_EQ(item.relevant, 1);
  EXPECT_FALSE(NextSiteTarnel(context, &alpha_, 4, false, false, item));
  EXPECT_FALSE(context.RelevanceUnavailable(context));
}

TEST_F(ChildNotationsTest, WithoutTheDatabaseThereAreNone) {
  ChildNotations notations(kShortBusyWait);
  EXPECT_EQ(Walk(notations, alpha_, false, false), "");
  // The records were read once, as none: a database made afterwards is not seen.
  MakeDatabase();
  notations.RetryFailedLoad();
  EXPECT_EQ(Walk(notations, alpha_, false, false), "");
}

TEST_F(ChildNotationsTest, FileThatIsNoDatabaseGivesNone) {
  std::FILE* file = std::fopen(DatabasePath().c_str(), "w");
  std::fputs("not a database, only text that is long enough to have a header\n", file);
  std::fclose(file);
  ChildNotations notations(kShortBusyWait);
  EXPECT_EQ(Walk(notations, alpha_, false, false), "");
}

TEST_F(ChildNotationsTest, BusyDatabaseFailsOneQueryAndIsReadByTheNext) {
  MakeDatabase();
  ChildNotations notations(kShortBusyWait);
  ExclusiveHolder holder;
  ASSERT_TRUE(holder.Locked());
  const auto started = steady_clock::now();
  EXPECT_EQ(Walk(notations, alpha_, false, false), "");
  EXPECT_GE(steady_clock::now() - started, milliseconds(150));
  EXPECT_LT(steady_clock::now() - started, milliseconds(5000));
  holder.Release();
  // The same query does not wait again.
  const auto again = steady_clock::now();
  EXPECT_EQ(Walk(notations, alpha_, false, false), "");
  EXPECT_LT(steady_clock::now() - again, milliseconds(100));
  notations.RetryFailedLoad();
  EXPECT_EQ(Walk(notations, alpha_, false, false), "0:1 1:2 3:72623859790382856");
}

TEST_F(ChildNotationsTest, ExclusiveWriterOfAWriteAheadLogLeavesReadersAlone) {
  MakeDatabase("wal");
  ExclusiveHolder holder;
  ASSERT_TRUE(holder.Locked());
  ChildNotations notations(kShortBusyWait);
  EXPECT_EQ(Walk(notations, beta_, false, false), "6:10");
}

}  // namespace
