#include "sites/content/digest_receiver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "agent/core/tests/core_test_support.h"
#include "testsupport/peer.h"

namespace {

// Writes down the walk: "B{depth}@{offset}" at each begin, "E{depth}{L|C}@{offset}" at each
// end (leaf or container), reading content types.
class WalkRecorder : public DigestReceiver {
 public:
  void Begin(StreamOffset start) override {
    DigestReceiver::Begin(start);
    walk << "B" << Depth() << "@" << start << " ";
  }
  DataReceiver& HeaderReceiver(StreamOffset, UText name) override {
    if (name.View() == "content-type") return ContentTypeField();
    return DigestReceiver::HeaderReceiver(0, name);
  }
  void End(StreamOffset end) override {
    DigestReceiver::End(end);
    walk << "E" << Depth() << (IsLeaf() ? "L" : "C") << " ";
  }
  std::ostringstream walk;
};

// A content file built by hand in Python: a digest of a plain item, a nested digest of one
// item, a signed item and an empty digest. Python prints the file and then the offsets of
// each message's first header line ("X-Part: n").
const char* kFileScript = R"PY(
import sys
def digest(b, parts):
    return ('Content-Type: multipart/digest; boundary="%s"\r\n\r\n' % b + ''.join('--%s\r\n%s\r\n' % (b, p) for p in parts) + '--%s--\r\n' % b)
leaf = lambda n: 'X-Part: %d\r\nContent-Type: application/x-tarnel\r\n\r\nbody %d\r\n' % (n, n)
signed = ('X-Part: 4\r\nContent-Type: multipart/signed; boundary="sig"\r\n\r\n--sig\r\n' + leaf(5) +
          '\r\n--sig\r\nContent-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--sig--\r\n')
nested = 'X-Part: 2\r\n' + digest('inner', [leaf(3)])
empty = 'X-Part: 6\r\n' + digest('none', [])
text = 'X-Part: 0\r\n' + digest('outer', [leaf(1), nested, signed, empty])
data = text.encode()
open(sys.argv[1], 'wb').write(data)
print(' '.join(str(data.find(b'X-Part: %d\r\n' % n)) for n in range(7)))
)PY";

}  // namespace

TEST(DigestReceiver, WalksNestedDigestsAndSignedContentAtPythonsOffsets) {
  const std::string script = CoreTests::Root() + "/digest.py";
  const std::string path = CoreTests::Root() + "/digest.fxf";
  CoreTests::WriteFile(script, kFileScript);
  std::istringstream offsets(TestPeer::Run("python3 '" + script + "' '" + path + "'"));
  std::vector<std::uint64_t> at(7);
  for (auto& offset : at) offsets >> offset;

  WalkRecorder receiver;
  DigestReaderChain chain(receiver);
  chain.Start();
  const std::string bytes = CoreTests::ReadFile(path);
  // In small pieces, as the file layer hands them over.
  for (std::size_t i = 0; i < bytes.size(); i += 7) chain.Receive(UText(bytes.data() + i, std::min<std::size_t>(7, bytes.size() - i)));
  std::ostringstream expected;
  expected << "B1@" << at[0] << " B2@" << at[1] << " E1L B2@" << at[2] << " B3@" << at[3] << " E2L E1C B2@" << at[4]
           << " B3@" << at[5] << " E2L E1C B2@" << at[6] << " E1C E0C ";
  // Only the file's own maker and splitter are left: every nested reader went at its end.
  EXPECT_EQ(receiver.OpenReaders(), 2u);
  EXPECT_EQ(receiver.Depth(), 1);
  chain.Finish();
  // The signed item's content starts after its boundary line; positions count from the file.
  EXPECT_EQ(receiver.walk.str(), expected.str());
}

TEST(DigestReceiver, DefaultTypesAndAnUnfinishedFile) {
  struct Case {
    const char* text;
    const char* walk;
  } cases[] = {
      {"Subject: plain\r\n\r\nbody\r\n", "B1@0 E0L "},
      // A digest part without a content type wraps one message.
      {"Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n\r\nSubject: wrapped\r\n\r\nx\r\n--b--\r\n",
       "B1@0 B2@51 B3@53 E2L E1C E0C "},
  };
  for (const Case& c : cases) {
    WalkRecorder receiver;
    DigestReaderChain chain(receiver);
    chain.Start();
    chain.Receive(UText(c.text));
    chain.Finish();
    EXPECT_EQ(receiver.walk.str(), c.walk) << c.text;
  }
  WalkRecorder cut;
  DigestReaderChain chain(cut);
  chain.Start();
  chain.Receive(UText("Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\nContent-Type: multipart/digest; "
                      "boundary=c\r\n\r\n--c\r\nX: 1\r\n"));
  EXPECT_GT(cut.OpenReaders(), 0u);
  cut.Reset();
  EXPECT_EQ(cut.OpenReaders(), 0u) << "the next file starts clean";
}

// The body readers a walk releases are kept and bound again for the next messages, inside the
// receiver and, past its own few, on the heap: walks of the same receiver, deeper than the
// readers it keeps inside and over signed items, each come out as the first.
TEST(DigestReceiver, KeptReadersWalkEveryFileAsAFreshReceiverWould) {
  std::string nested = "X: leaf\r\n\r\nbody\r\n";
  for (int level = 9; level >= 1; --level) {
    const std::string b = "level" + std::to_string(level);
    nested = "Content-Type: multipart/digest; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + nested + "\r\n--" + b +
             "--\r\n";
  }
  const std::string signedItem =
      "Content-Type: multipart/signed; boundary=sig\r\n\r\n--sig\r\nX: signed\r\n\r\nx\r\n\r\n--sig\r\n"
      "Content-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--sig--\r\n";
  const std::string file = "Content-Type: multipart/digest; boundary=o\r\n\r\n--o\r\n" + nested + "\r\n--o\r\n" +
                           signedItem + "\r\n--o\r\n" + signedItem + "\r\n--o--\r\n";
  const auto walk = [&](WalkRecorder& receiver, DigestReaderChain& chain) {
    receiver.walk.str("");
    chain.Start();
    chain.Receive(UText(file));
    chain.Finish();
    return receiver.walk.str();
  };
  WalkRecorder fresh;
  DigestReaderChain freshChain(fresh);
  const std::string first = walk(fresh, freshChain);
  EXPECT_NE(first.find("B11@"), std::string::npos) << first;
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(walk(fresh, freshChain), first) << "walk " << again;
    EXPECT_EQ(fresh.OpenReaders(), 0u);
  }
}

TEST(ActionExistsReceiver, FindsALeafCarryingTheId) {
  struct Case {
    const char* value;
    bool container;
    bool found;
  } cases[] = {
      {"42", false, true},      {" \t42", false, true}, {"4 2\t", false, true}, {"42", true, false},
      {"4x2", false, false},    {"43", false, false},   {"18446744073709551658", false, false},
  };
  for (const Case& c : cases) {
    std::string item = std::string("X-Tarnel-Id: ") + c.value + "\r\n";
    if (c.container)
      item += "Content-Type: multipart/digest; boundary=i\r\n\r\n--i\r\nX-Tarnel-Id: 7\r\n\r\nx\r\n--i--\r\n";
    else
      item += "Subject: leaf\r\n\r\nx\r\n";
    const std::string file = "Content-Type: multipart/digest; boundary=o\r\n\r\n--o\r\n" + item + "--o--\r\n";
    ActionExistsReceiver receiver(42);
    DigestReaderChain chain(receiver);
    chain.Start();
    chain.Receive(UText(file));
    chain.Finish();
    EXPECT_EQ(receiver.found, c.found) << c.value << (c.container ? " container" : "");
  }
}
