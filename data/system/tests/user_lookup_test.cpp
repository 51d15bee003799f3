// User lookups checked against the password database as `getent passwd` lists it.
#include "data/system/user_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PasswdLine {
  std::string name;
  uid_t uid;
  gid_t gid;
  std::string home;
  std::string shell;
};

std::vector<PasswdLine> GetentPasswd() {
  std::vector<PasswdLine> entries;
  std::FILE* pipe = ::popen("getent passwd", "r");
  if (pipe == nullptr) return entries;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ':')) fields.push_back(field);
    if (fields.size() < 7) continue;
    if (!fields[6].empty() && fields[6].back() == '\n') fields[6].pop_back();
    entries.push_back({fields[0], static_cast<uid_t>(std::stoul(fields[2])), static_cast<gid_t>(std::stoul(fields[3])),
                       fields[5], fields[6]});
  }
  ::pclose(pipe);
  return entries;
}

}  // namespace

TEST(UserLookup, EveryUserIsFoundByNameAndId) {
  std::vector<PasswdLine> users = GetentPasswd();
  ASSERT_FALSE(users.empty());
  std::set<std::string> seenNames;
  std::set<uid_t> seenIds;
  for (const PasswdLine& user : users) {
    // The first entry with a name or an id wins.
    if (seenNames.insert(user.name).second) {
      uid_t uid = 0;
      EXPECT_EQ(FindUserIdByName(UText(user.name), uid), 0) << user.name;
      EXPECT_EQ(uid, user.uid) << user.name;
      PasswdEntryCopy entry;
      ASSERT_EQ(FindUserByName(UText(user.name), entry), 0) << user.name;
      EXPECT_STREQ(entry->pw_name, user.name.c_str());
      EXPECT_STREQ(entry->pw_dir, user.home.c_str());
      EXPECT_STREQ(entry->pw_shell, user.shell.c_str());
      EXPECT_EQ(entry->pw_uid, user.uid);
      EXPECT_EQ(entry->pw_gid, user.gid);
      EXPECT_EQ(entry->pw_passwd, nullptr);
      EXPECT_EQ(entry->pw_gecos, nullptr);
    }
    if (seenIds.insert(user.uid).second) {
      PasswdEntryCopy entry;
      ASSERT_EQ(FindUserById(user.uid, entry), 0) << user.uid;
      EXPECT_STREQ(entry->pw_name, user.name.c_str());
    }
  }
}

TEST(UserLookup, RootCopyIsOneBlockWithItsTextsBehindTheEntry) {
  PasswdEntryCopy entry;
  ASSERT_EQ(FindUserById(0, entry), 0);
  char* texts = reinterpret_cast<char*>(entry.get() + 1);
  EXPECT_EQ(entry->pw_name, texts);
  EXPECT_EQ(entry->pw_dir, texts + std::strlen(entry->pw_name) + 1);
  EXPECT_EQ(entry->pw_shell, entry->pw_dir + std::strlen(entry->pw_dir) + 1);
}

TEST(UserLookup, UnknownUserLeavesTheOutputAlone) {
  uid_t uid = 4242;
  const int result = FindUserIdByName(UText("no-such-user-tvk"), uid);
  EXPECT_NE(result, 0);
  EXPECT_EQ(uid, 4242u);
  // A name is compared whole: neither a prefix nor a longer text matches.
  EXPECT_NE(FindUserIdByName(UText("roo"), uid), 0);
  EXPECT_NE(FindUserIdByName(UText("rootx"), uid), 0);
  EXPECT_NE(FindUserIdByName(UText(std::string_view("root\0", 5)), uid), 0);
  EXPECT_EQ(uid, 4242u);
  PasswdEntryCopy entry;
  EXPECT_NE(FindUserById(static_cast<uid_t>(4000000000u), entry), 0);
  EXPECT_EQ(entry, nullptr);
}

TEST(GroupLookup, EveryGroupNameIsTheOneGetentGives) {
  std::FILE* pipe = ::popen("getent group", "r");
  ASSERT_NE(pipe, nullptr);
  char line[65536];
  int checked = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    std::stringstream stream(line);
    std::string name, password, gid;
    if (!std::getline(stream, name, ':') || !std::getline(stream, password, ':') || !std::getline(stream, gid, ':'))
      continue;
    std::string found;
    ASSERT_EQ(FindGroupNameById(static_cast<gid_t>(std::stoul(gid)), found), 0) << gid;
    // Several names may share an id; the database answers the first of them.
    if (found == name) ++checked;
  }
  ::pclose(pipe);
  EXPECT_GT(checked, 0);
}

TEST(GroupLookup, UnknownGroupAnswersMinusOneAndLeavesTheName) {
  std::string name = "unchanged";
  EXPECT_EQ(FindGroupNameById(static_cast<gid_t>(3999999999u), name), -1);
  EXPECT_EQ(name, "unchanged");
}
