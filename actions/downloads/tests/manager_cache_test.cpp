// The download caches over real folders: names and lookup order, required bytes, pruning of
// files sized with truncate and aged with touch -d, hash checks against sha1sum and sha256sum,
// placement with the free space of the disk replaced, and the hourly service step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "actions/downloads/tests/manager_test_support.h"
#include "crypto/tests/crypto_test_support.h"
#include "http/client/transfer_watchdog.h"
#include "testsupport/peer.h"

namespace {

using namespace ManagerTests;
namespace fs = std::filesystem;

// Signed, to match the byte counts Aged takes. Limits set in MB are counted in this same unit.
constexpr std::int64_t kMiB = 1048576;

// The agent's side as a test sets it: a clock it moves, actions it knows, what peers are told.
struct TestServices : DownloadManagerServices {
  bool IsActionPresent(std::uint64_t id) override { return present.contains(id); }
  void RequestAgentStop(std::uint32_t reason) override { stops.push_back(reason); }
  void RegisterPeerDownload(UText hash) override { registered.push_back(hash.ToStdString()); }
  void ReportPeerFileGone(UText hash) override { gone.push_back(hash.ToStdString()); }
  std::int64_t Now() override { return now; }
  std::uint64_t FreeBytes(const FileLocation&) override { return freeBytes; }
  std::uint32_t UtilitiesCacheLimitMB() override { return utilitiesMB; }
  std::uint32_t DownloadsCacheLimitMB() override { return 0; }
  std::uint32_t PeerCacheLimitMB() override { return peerMB; }
  std::uint32_t PeerMinimumDiskFreeMB() override { return minimumFreeMB; }
  std::uint32_t PeerMinimumCacheDays() override { return 0; }
  std::uint32_t PeerMaximumCacheDays() override { return 20; }

  // Ids that still count as known actions. The service step drops the recorded progress of ids
  // outside this set.
  std::set<std::uint64_t> present;
  std::vector<std::uint32_t> stops;
  std::vector<std::string> registered, gone;
  // Microseconds since the epoch, started from the real time so that the ages touch -d gives to
  // files agree with the manager's clock. After that it moves only when a test moves it.
  std::int64_t now = static_cast<std::int64_t>(::time(nullptr)) * 1000000;
  // The largest value, so that free space plays no part until a test lowers it.
  std::uint64_t freeBytes = UINT64_MAX;
  std::uint32_t utilitiesMB = 10, peerMB = 2048, minimumFreeMB = 0;
};

class DownloadCaches : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    manager->SetFolders(FileLocation(storage + "/__Cache"));
    manager->SetPeerCacheFolder(FileLocation(storage + "/__PeerCache"));
    // The manager is given a pointer to a member of this fixture and does not own it.
    manager->SetServices(&services);
  }
  // Members of this class are destroyed before those of its base, so the manager is detached here,
  // while services still exists.
  void TearDown() override { manager->SetServices(nullptr); }

  // A file of `bytes` (sparse, by truncate) last changed `age` ago (touch -d).
  std::string Aged(const std::string& path, std::int64_t bytes, const std::string& age) {
    const std::string full = storage + "/" + path;
    fs::create_directories(fs::path(full).parent_path());
    // The order matters: changing the size with truncate sets the modification time to now, so
    // touch has to come last. Being sparse, even a file of 20 MiB takes almost no disk space.
    EXPECT_EQ(std::system(("truncate -s " + std::to_string(bytes) + " '" + full + "' && touch -d '" + age + "' '" + full +
                           "'")
                              .c_str()),
              0);
    return full;
  }
  // Each name is followed by a space, so two files read "a b ". Both an empty folder and a missing
  // one give "", since a failed cd skips the listing. The C locale makes the order independent of
  // the machine's language.
  std::string Left(const std::string& folder) {
    return TestPeer::Run("cd '" + storage + "/" + folder + "' && ls | LC_ALL=C sort | tr '\\n' ' '");
  }
  // Builds the input of PruneFileItems. The directory iterator promises no order, so the pruning
  // cannot rely on getting its oldest file first. Sizes are the apparent st_size, so a sparse file
  // counts in full.
  void Listed(const std::string& folder, ListPL<FileItem>& list, std::uint64_t& total) {
    total = 0;
    for (const auto& entry : fs::directory_iterator(storage + "/" + folder)) {
      FileItem item(FileLocation(entry.path().string()));
      total += static_cast<std::uint64_t>(item.status.target.st_size);
      list.Append(item);
    }
  }

  TestServices services;
};

}  // namespace

// For SHA-1, in either spelling, the name is the lower-case hash alone. Another type goes in front
// as it was spelled, while the hash is still folded: ABcd with SHA256 gives SHA256_abcd. An empty
// type still leaves the underscore, and an empty hash gives no name.
TEST(CacheFileName, FoldsTheHashAndPrefixesOtherTypes) {
  const struct {
    const char* hash;
    const char* type;
    const char* name;
  } cases[] = {
      {"ABCDEF12", "SHA1", "abcdef12"},   {"ABCDEF12", "sha1", "abcdef12"}, {"ABcd", "sha256", "sha256_abcd"},
      {"ABcd", "SHA256", "SHA256_abcd"}, {"ABcd", "", "_abcd"},           {"", "sha1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CacheFileName(UText(c.hash), UText(c.type)), c.name) << c.hash << c.type;
}

TEST_F(DownloadCaches, LookupTriesUtilitiesThenDownloadsThenThePeerCache) {
  FileLocation found;
  EXPECT_FALSE(manager->FindCachedFile(UText("AB12"), UText("sha1"), found));
  EXPECT_TRUE(found.IsEmpty()) << "left unchanged";
  tree.Write("storage/__PeerCache/ab12", "p");
  EXPECT_FALSE(manager->FindCachedFile(UText("AB12"), UText("sha1"), found)) << "the peer cache uses the hash as given";
  EXPECT_TRUE(manager->FindCachedFile(UText("ab12"), UText("sha1"), found));
  EXPECT_EQ(found.Text(), storage + "/__PeerCache/ab12");
  tree.Write("storage/__Cache/Downloads/ab12", "d");
  // The Downloads folder is searched by the folded name, so AB12 finds ab12 here although the same
  // spelling missed the peer copy above.
  EXPECT_TRUE(manager->FindCachedFile(UText("AB12"), UText("SHA1"), found));
  EXPECT_EQ(found.Text(), storage + "/__Cache/Downloads/ab12");
  // Utilities and Downloads now both hold ab12, so the answer shows which is searched first. A
  // folder is made instead of a file to show that only existence is tested.
  fs::create_directories(storage + "/__Cache/Utilities/ab12");
  EXPECT_TRUE(manager->FindCachedFile(UText("AB12"), UText("sha1"), found));
  EXPECT_EQ(found.Text(), storage + "/__Cache/Utilities/ab12") << "any kind of entry counts";
  tree.Write("storage/__Cache/Downloads/sha256_cd34", "d");
  EXPECT_TRUE(manager->FindCachedFile(UText("CD34"), UText("sha256"), found));
  EXPECT_EQ(found.Text(), storage + "/__Cache/Downloads/sha256_cd34");
}

TEST_F(DownloadCaches, RequiredBytesCountWhatIsNeitherPresentNorCached) {
  // Only the name matters: this file has 6 bytes while the item with hash cc declares 20, and it
  // still counts as cached.
  tree.Write("storage/__Cache/Downloads/cc", "cached");
  const auto items = [](std::vector<std::pair<const char*, const char*>> sizeAndHash) {
    DownloadList list;
    for (const auto& [size, hash] : sizeAndHash)
      list.AddNumbered(UText("http://example.invalid/f"), UText(size), UText(hash), UText(), true, false);
    return list;
  };
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"10", "sha1:aa"}, {"20", "sha1:bb"}}), 0), 30u);
  // The second argument is a lower bound and is not added: the items need 30, the bound is 100,
  // and the answer is 100, not 130.
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"10", "sha1:aa"}, {"20", "sha1:bb"}}), 100), 100u);
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"10", "sha1:aa"}, {"20", "sha1:cc"}}), 0), 10u);
  // One item of unknown size makes the whole answer unknown, whatever the lower bound.
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"unknown", "sha1:aa"}}), 0), kUnknownBytes);
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"unknown", "sha1:aa"}}), 100), kUnknownBytes);
  // In 64 bits this sum would wrap round to 4, a small and plausible figure, so the overflow is
  // expected to come back as unknown.
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"18446744073709551615", ""}, {"5", ""}}), 0), kUnknownBytes);
  EXPECT_EQ(manager->RequiredDownloadBytes(items({{"10", ""}}), kUnknownBytes), kUnknownBytes);
  DownloadList placed = items({{"10", "sha1:aa"}, {"20", "sha1:bb"}});
  // One item is already placed and the other inactive, so neither adds its bytes and the total is
  // 0.
  placed.At(1).alreadyPlaced = true;
  placed.At(0).active = false;
  EXPECT_EQ(manager->RequiredDownloadBytes(placed, 0), 0u);
}

TEST(ListPL, SortIsStableAndLeavesTheCursorNull) {
  ListPL<Pair<int, int>> list;
  const int keys[] = {3, 1, 2, 1, 3, 0, 2, 1};
  // Each key is stored with its position. Equal keys must keep rising positions after the sort:
  // key 1 stands at positions 1, 3 and 7 and comes out as 1:1 1:3 1:7.
  for (int i = 0; i < 8; ++i) list.Append({keys[i], i});
  list.Sort([](const Pair<int, int>& a, const Pair<int, int>& b) { return a.first - b.first; });
  // Sorting several elements leaves no current position, so a caller has to rewind before reading.
  EXPECT_THROW(list.Next(), NoMoreItemsException);
  list.Rewind();
  std::string order;
  while (list.HasNext()) {
    const auto& item = list.Next();
    order += std::to_string(item.first) + ":" + std::to_string(item.second) + " ";
  }
  EXPECT_EQ(order, "0:5 1:1 1:3 1:7 2:2 2:6 3:0 3:4 ");
  EXPECT_EQ(list.Count(), 8);
  list.Append({9, 9});  // the tail was relinked
  list.Rewind();
  // Passes over the eight sorted elements; the ninth must be the one just appended.
  for (int i = 0; i < 8; ++i) list.Next();
  EXPECT_EQ(list.Next().first, 9);

  ListPL<Pair<int, int>> single;
  single.Append({1, 1});
  single.Rewind();
  // This comparison never reports equality or order properly, which does no harm with one element.
  // The Next below works without another Rewind.
  single.Sort([](const Pair<int, int>&, const Pair<int, int>&) { return 1; });
  EXPECT_EQ(single.Next().first, 1) << "one element: the cursor stays";
}

TEST_F(DownloadCaches, PruningKeepsTheYoungAndTheLastFiles) {
  const struct {
    const char* why;
    std::uint64_t limit;
    std::uint64_t minimumCount;
    std::int64_t minimumAge;
    std::int64_t maximumAge;
    // Whether the total ended within the limit. It is false when the minimum count or the minimum
    // age stopped the deletions too early.
    bool result;
    const char* left;
  } cases[] = {
      {"below the limit", 10 * kMiB, 1, kOneDay, kNoAgeLimit, true, "a b c d "},
      {"oldest first", 6 * kMiB, 1, kOneDay, kNoAgeLimit, true, "c d "},
      {"the last file stays", 0, 1, kOneDay, kNoAgeLimit, false, "d "},
      {"no minimum count", 0, 0, 0, kNoAgeLimit, true, ""},
      {"the minimum age stops the size pass", 0, 0, 4 * kOneDay, kNoAgeLimit, false, "c d "},
      {"the maximum age", 100 * kMiB, 1, kOneDay, 6 * kOneDay, true, "b c d "},
  };
  for (const auto& c : cases) {
    // Each case deletes files, so the folder is filled anew with a, b, c and d of 3, 2, 1 and 4
    // MiB, 10 MiB in all.
    fs::remove_all(storage + "/__Cache/Utilities");
    Aged("__Cache/Utilities/a", 3 * kMiB, "10 days ago");
    Aged("__Cache/Utilities/b", 2 * kMiB, "5 days ago");
    Aged("__Cache/Utilities/c", 1 * kMiB, "3 days ago");
    Aged("__Cache/Utilities/d", 4 * kMiB, "2 days ago");
    std::uint64_t total = 0;
    ListPL<FileItem> list;
    Listed("__Cache/Utilities", list, total);
    // With a limit of 6 MiB, removing a leaves 7, still too much, and removing b leaves 5, so c
    // and d stay. With a minimum age of 4 days and no room allowed, a and b go, but c is only 3
    // days old and ends the pass at 5 MiB. The maximum age works apart from the limit: a goes at
    // 10 days although 10 MiB is far below 100.
    EXPECT_EQ(PruneFileItems(list, c.limit, total, c.minimumCount, c.minimumAge, c.maximumAge, false, services),
              c.result)
        << c.why;
    EXPECT_EQ(Left("__Cache/Utilities"), c.left) << c.why;
  }
  // With false passed before services, none of these removals is reported to peers.
  EXPECT_TRUE(services.gone.empty());
}

TEST_F(DownloadCaches, HashChecksAgreeWithTheCoreutils) {
  // 300004 bytes is more than four chunks of 65536, so the digest has to be carried across reads
  // and end on a partial chunk.
  const std::string file = tree.Write("storage/payload", std::string(300000, 'x') + "tail");
  // The output of the command ends in a newline, which is why the uses below cut the digest to its
  // exact length.
  const std::string sha1 = TestPeer::Run("sha1sum '" + file + "' | cut -c1-40");
  const std::string sha256 = TestPeer::Run("sha256sum '" + file + "' | cut -c1-64");
  const std::string firstChunk = TestPeer::Run("head -c 65536 '" + file + "' | sha256sum | cut -c1-64");
  const std::string report = CryptoTest::WithModule([&] {
    std::string out;
    // Asked to stop after the first chunk: the digest of what was read.
    struct StopAtOnce : Interruptor {
      // Throws at the first check, which comes after one chunk has been read. The exception does
      // not reach the caller: the result is a mismatch, with the digest of that chunk.
      void CheckInterrupt() override { throw StopRequest(); }
    } stop;
    std::string partial;
    out += std::to_string(static_cast<int>(
               VerifyFileHash(FileLocation(file), UText(sha256.substr(0, 64)), UText("sha256"), partial, stop))) +
           ":" + partial + "\n";
    Interruptor interruptor;
    const auto check = [&](const std::string& path, const std::string& expected, const char* type) {
      // A marker that shows which calls leave the output argument alone.
      std::string computed = "unchanged";
      const HashCheck result = VerifyFileHash(FileLocation(path), UText(expected), UText(type), computed, interruptor);
      out += std::to_string(static_cast<int>(result)) + ":" + computed + "\n";
    };
    std::string upper = sha256.substr(0, 64);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    check(file, sha1.substr(0, 40), "sha1");
    check(file, upper, "sha256");
    check(file, "", "sha256");
    check(file, sha1.substr(0, 40), "sha3-256");
    check(file + ".missing", "", "sha1");
    return out;
  });
  // Code 1 is a match, 2 a mismatch and 0 a file that is missing. An empty expected digest never
  // matches but the computed one is still handed back, while an unsupported type gives 2 without
  // computing anything.
  EXPECT_EQ(report, "2:" + firstChunk.substr(0, 64) + "\n1:" + sha1.substr(0, 40) + "\n1:" + sha256.substr(0, 64) + "\n2:" + sha256.substr(0, 64) +
                        "\n2:unchanged\n0:unchanged\n");
}

TEST_F(DownloadCaches, PlacementOntoAnExistingFileTouchesIt) {
  const std::string cached = Aged("__PeerCache/h1", 5, "3 days ago");
  const std::string source = tree.Write("storage/__Download/Site/5/incoming", "new");
  // False as the last argument lets the manager consume the source, true makes it keep the source.
  // The return value says whether a new file was placed, so it is false here although the source
  // is gone.
  EXPECT_FALSE(manager->OfferToPeers(FileLocation(source), UText("h1"), false));
  EXPECT_FALSE(fs::exists(source)) << "the cached copy stands for a moved source";
  // Still the 5 bytes of the old copy, not the 3 of the new source: an existing entry is not
  // overwritten.
  EXPECT_EQ(TestPeer::Run("cat '" + cached + "' | wc -c"), "5\n");
  EXPECT_EQ(TestPeer::Run("stat -c %Y '" + cached + "'"), std::to_string(services.now / 1000000) + "\n")
      << "touched with the manager's clock";
  EXPECT_TRUE(services.registered.empty());

  const std::string next = tree.Write("storage/__Download/Site/5/incoming2", "fresh");
  // The peer cache keeps the hash as given, so the file is named H2 and registered as H2, without
  // folding.
  EXPECT_TRUE(manager->OfferToPeers(FileLocation(next), UText("H2"), true));
  EXPECT_TRUE(fs::exists(next));
  EXPECT_EQ(TestPeer::Run("cat '" + storage + "/__PeerCache/H2'"), "fresh");
  EXPECT_EQ(services.registered, std::vector<std::string>{"H2"});

  manager->CacheDownloadedFile(FileLocation(next), true, UText("sha256"), UText("AB"));
  // Without a hash there is no name to store under, so nothing is added to Downloads.
  manager->CacheDownloadedFile(FileLocation(next), false, UText("sha256"), UText(""));
  EXPECT_EQ(Left("__Cache/Utilities"), "sha256_ab ");
  EXPECT_EQ(Left("__Cache/Downloads"), "");
}

TEST_F(DownloadCaches, PlacementKeepsTheDisksMinimumFreeSpace) {
  services.minimumFreeMB = 100;
  services.freeBytes = 50 * kMiB;
  Aged("__PeerCache/old1", 20 * kMiB, "15 days ago");
  Aged("__PeerCache/old2", 10 * kMiB, "2 days ago");
  // The source is offered three times below, each time with true, so it survives every attempt.
  const std::string source = Aged("__Download/Site/5/incoming", 10 * kMiB, "1 hour ago");
  // Need 110 MiB; 50 free and 30 of peer cache give at most 80.
  EXPECT_FALSE(manager->OfferToPeers(FileLocation(source), UText("big"), true));
  // The refusal is decided before any deletion, so a placement that cannot succeed costs no cached
  // file.
  EXPECT_EQ(Left("__PeerCache"), "old1 old2 ");
  // With 95 MiB free the peer cache must shrink to 95 + 30 - 110 = 15 MiB: its oldest file goes.
  services.freeBytes = 95 * kMiB;
  // Removing old1 takes the peer cache from 30 to 10 MiB, under the 15 allowed, so old2 stays and
  // the new file fits.
  EXPECT_TRUE(manager->OfferToPeers(FileLocation(source), UText("big"), true));
  EXPECT_EQ(Left("__PeerCache"), "big old2 ");
  EXPECT_EQ(services.gone, std::vector<std::string>{"old1"});
  // Larger than the peer cache's limit.
  services.peerMB = 5;
  // With no minimum free space, only the peer cache's limit of 5 MiB can refuse the 10 MiB source.
  services.minimumFreeMB = 0;
  EXPECT_FALSE(manager->OfferToPeers(FileLocation(source), UText("bigger"), true));
  EXPECT_EQ(services.registered, std::vector<std::string>{"big"});
}

// A cache holds its limit through a busy day: a file older than a day goes first, and files
// used within the day go too, the oldest first, while the cache is still past its limit; the
// newest file always stays.
TEST_F(DownloadCaches, ACacheKeepsToItsLimitWithFilesUsedWithinTheDayTheOldestFirst) {
  // Two files of 1 MiB fill this limit exactly, and a cache exactly at its limit is not pruned.
  services.utilitiesMB = 2;
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // name, age; each 1 MiB
    const char* left;
  } cases[] = {
      {"OneOldOneYoung", {{"a", "2 days ago"}, {"b", "1 hour ago"}, {"c", "10 minutes ago"}}, "b c "},
      {"AllYoung", {{"b", "5 hours ago"}, {"c", "1 hour ago"}, {"d", "10 minutes ago"}, {"e", "1 minute ago"}}, "d e "},
      {"WithinTheLimit", {{"d", "10 minutes ago"}, {"e", "1 minute ago"}}, "d e "},
  };
  for (const auto& c : cases) {
    fs::remove_all(storage + "/__Cache/Utilities");
    for (const auto& [name, age] : c.files) Aged(std::string("__Cache/Utilities/") + name, kMiB, age);
    // AllYoung starts at 4 MiB: b and then c go, and the pass stops at 2 MiB. Reaching the limit
    // makes the result true.
    EXPECT_TRUE(manager->PruneUtilitiesCache()) << c.name;
    EXPECT_EQ(Left("__Cache/Utilities"), c.left) << c.name;
  }
  // One file alone past the limit is kept: the newest always stays.
  fs::remove_all(storage + "/__Cache/Utilities");
  Aged("__Cache/Utilities/big", 3 * kMiB, "1 minute ago");
  // The single file holds the cache at 3 MiB against a limit of 2, so the pass reports that it did
  // not succeed.
  EXPECT_FALSE(manager->PruneUtilitiesCache());
  EXPECT_EQ(Left("__Cache/Utilities"), "big ");
}

TEST_F(DownloadCaches, TheServiceStepPrunesHourlyAndReapsTheExpressJobFirst) {
  // Either file alone is past this limit, but the newest stays, so a pass that prunes always
  // leaves y and one that does not leaves both.
  services.utilitiesMB = 1;
  const auto fill = [&] {
    Aged("__Cache/Utilities/x", 2 * kMiB, "3 days ago");
    Aged("__Cache/Utilities/y", 2 * kMiB, "2 days ago");
  };
  fill();
  // Progress is kept for two actions but only 2 is known to the services. After the pass action 1
  // reads as 0, which makes the sum 9.
  manager->SetDownloadProgress(1, {});
  manager->SetDownloadProgress(2, {5, 0, 9, 0});
  services.present = {2};
  // Values the service step must overwrite: with no finished job it sets the id to 0 and the flag
  // to false.
  std::uint64_t id = 77;
  bool reaped = true;
  manager->ServiceJobs(id, reaped);
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(reaped);
  EXPECT_EQ(Left("__Cache/Utilities"), "y ") << "the first pass prunes";
  EXPECT_EQ(manager->GetDownloadProgress(1).totalBytes + manager->GetDownloadProgress(2).totalBytes, 9u);

  // The steps add up: 30 and 59 minutes after the first pass nothing is pruned, at 61 minutes it
  // is. A clock set back by 10 seconds prunes at once and starts a new hour from there, so one
  // second later nothing happens.
  const struct {
    std::int64_t step;
    bool prunes;
  } passes[] = {{30 * 60 * 1000000LL, false}, {29 * 60 * 1000000LL, false}, {2 * 60 * 1000000LL, true},
                {-10 * 1000000LL, true}, {1000000, false}};
  for (const auto& p : passes) {
    fill();
    services.now += p.step;
    manager->ServiceJobs(id, reaped);
    EXPECT_EQ(Left("__Cache/Utilities"), p.prunes ? "y " : "x y ") << p.step;
  }

  ASSERT_EQ(manager->StartDownload(5, UText(), Items({"9999"}), {}), DownloadStartResult::Started);
  ASSERT_EQ(manager->StartDownload(6, UText(), Items({"9"}), {}), DownloadStartResult::Started);
  // Job 5 finishes first, yet 6, the small download of 9 bytes, is reaped first. Each pass reaps
  // at most one job, so 5 waits for the next.
  manager->Finish(5);
  manager->Finish(6);
  manager->ServiceJobs(id, reaped);
  EXPECT_TRUE(reaped);
  EXPECT_EQ(id, 6u);
  manager->ServiceJobs(id, reaped);
  EXPECT_EQ(id, 5u);
  manager->ServiceJobs(id, reaped);
  EXPECT_FALSE(reaped);
  EXPECT_EQ(id, 0u);
}

TEST_F(DownloadCaches, AStalledTransferStopsTheAgentInsteadOfServicing) {
  ASSERT_EQ(manager->StartDownload(8, UText(), Items({"9999"}), {}), DownloadStartResult::Started);
  manager->Finish(8);
  // Together 40 MiB against a limit of 10, so a normal first pass would delete x. Both files
  // remaining shows that the stalled pass skipped the pruning.
  Aged("__Cache/Utilities/x", 20 * kMiB, "3 days ago");
  Aged("__Cache/Utilities/y", 20 * kMiB, "2 days ago");
  DownloadTransferStalled() = true;
  std::uint64_t id = 77;
  bool reaped = true;
  manager->ServiceJobs(id, reaped);
  EXPECT_EQ(services.stops, std::vector<std::uint32_t>{31});
  EXPECT_FALSE(reaped);
  EXPECT_EQ(id, 77u) << "left unchanged";
  EXPECT_EQ(Left("__Cache/Utilities"), "x y ");
  // The finished job was not reaped either, and it still counts until a later pass collects it.
  EXPECT_TRUE(manager->IsBusy());
  // The stop is asked once: an agent that goes on services its jobs again on the next pass.
  EXPECT_FALSE(DownloadTransferStalled().load());
  manager->ServiceJobs(id, reaped);
  EXPECT_EQ(id, 8u);
  EXPECT_TRUE(reaped);
  EXPECT_EQ(services.stops, std::vector<std::uint32_t>{31});
  // A transfer that stalls again asks again.
  DownloadTransferStalled() = true;
  manager->ServiceJobs(id, reaped);
  EXPECT_EQ(services.stops, (std::vector<std::uint32_t>{31, 31}));
  // The flag lives outside the fixture, so it is left cleared for the tests that run after this
  // one.
  DownloadTransferStalled() = false;
}
