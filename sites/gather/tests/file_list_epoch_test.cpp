// The action-site epoch of a file list, against python3's reading of the same date texts.
#include <gtest/gtest.h>

#include "relevance/datetime/time_parser.h"
#include "sites/gather/file_list_epoch.h"
#include "testsupport/peer.h"

namespace {

// Seconds since 1970 of an RFC 2822 date, by python3.
std::int64_t PythonSeconds(const std::string& text) {
  return std::stoll(TestPeer::Run("python3 -c \"import sys,email.utils; "
                                  "print(int(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp()))\" '" +
                                  text + "'"));
}

TEST(FileListEpoch, ParsedOnceAndOnlyWhenStated) {
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Tue, 01 Mar 2022 12:00:00 +0130"}) {
    FileListHeader header;
    header.actionSiteEpoch = text;
    FileListEpoch epoch;
    ASSERT_TRUE(epoch.Parse(header));
    EXPECT_EQ(epoch.Value().ToMicroseconds(), PythonSeconds(text) * 1000000) << text;
    // Once parsed, the text is not read again.
    header.actionSiteEpoch = "not a date";
    EXPECT_TRUE(epoch.Parse(header));
    epoch.Reset();
    EXPECT_ANY_THROW(epoch.Parse(header));
  }
  FileListHeader empty;
  FileListEpoch epoch;
  EXPECT_FALSE(epoch.Parse(empty));
  EXPECT_TRUE(epoch.Value().Equals(DateTime()));
}

}  // namespace
