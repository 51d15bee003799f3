// Parameter lines read into the table, and secure values made the way an operator's console
// makes them (python3's zlib, openssl enc under a test key, base64) decrypted again.
#include "actions/script/action_parameter_table.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/peer.h"
#include "text/charset/icu_result.h"

namespace {

bool Identity(UText source, std::string& target, UText) {
  target = source.ToStdString();
  return true;
}
bool Refuse(UText, std::string&, UText) { return false; }

const std::string kKey = TestPeer::Bytes(32, 11);
const std::string kIV = TestPeer::Bytes(16, 12);

// Base64 of AES-256-CBC over the zlib stream of `plain`.
std::string SecureValue(const std::string& plain, const std::string& key = kKey) {
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithInputFile(
      "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],\"rb\").read()))' \"$IN\""
      " | openssl enc -aes-256-cbc -e -nosalt -K " +
          TestPeer::Hex(key) + " -iv " + TestPeer::Hex(kIV) + " | base64 -w0",
      plain));
}

SymmetricCipherSpec Spec() { return MakeEncryptedSpec(UText(kIV), UText(kKey)); }

class ActionParameterTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActionCallbacks(nullptr, Identity, Identity); }
  void TearDown() override { SetActionCallbacks(nullptr, nullptr, nullptr); }

  static std::string Value(const ActionParameterTable& table, const char* name) {
    UText value;
    bool secure = false;
    return table.Lookup(UText(name), value, secure) ? value.ToStdString() + (secure ? " (secure)" : "") : "<none>";
  }

  ActionParameterTable table;
};

TEST_F(ActionParameterTableTest, ReadsParameterLines) {
  using R = ActionParameterAddResult;
  const struct {
    const char* line;
    R result;
    const char* name;
    const char* value;
  } cases[] = {
      {"\"a\"=\"b\"", R::Added, "a", "b"},
      {"\"A\"=\"other\"", R::NameExists, "a", "b"},
      {" \t\"spaced\" \t= \t\"v\" \r\n", R::Added, "spaced", "v"},
      {"\"quotes\"=\"say \"hi\" \"", R::Added, "quotes", "say \"hi\" "},
      {"\"empty\"=\"\"", R::Added, "empty", ""},
      {"\"key\" = SECURE \"c2VjcmV0\"", R::Added, "key", "c2VjcmV0 (secure)"},
      {"\"my%20name\"=\"x\"", R::Added, "my name", "x"},
      {"\"pct\"=\"100%\"", R::Added, "pct", "100%"},
      {"\"\"=\"no name\"", R::NotAParameterLine, "", "<none>"},
      {"\"a=b\"=\"c\"", R::NotAParameterLine, "a=b", "<none>"},
      {"\"n\"=\"v\"\v", R::NotAParameterLine, "n", "<none>"},
      {"\"n\"=\"v", R::NotAParameterLine, "n", "<none>"},
      {"\"n\"=\"", R::NotAParameterLine, "n", "<none>"},
      {"\"n\" \"v\"", R::NotAParameterLine, "n", "<none>"},
      {"\"n\"=secret \"v\"", R::NotAParameterLine, "n", "<none>"},
      {"n=\"v\"", R::NotAParameterLine, "n", "<none>"},
      {"\"unclosed", R::NotAParameterLine, "unclosed", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.Add(UText(c.line), false), c.result) << c.line;
    EXPECT_EQ(Value(table, c.name), c.value) << c.line;
  }
  EXPECT_TRUE(table.HasSecure());
  EXPECT_EQ(table.Size(), 7u);
}

TEST_F(ActionParameterTableTest, DecodesPercentEscapesOfValuesOnRequest) {
  using R = ActionParameterAddResult;
  const struct {
    const char* line;
    R result;
    const char* value;
  } cases[] = {
      {"\"aj\"=\"%41%4a\"", R::Added, "AJ"},
      {"\"mixed\"=\"x%2fy%2Fz\"", R::Added, "x/y/z"},
      {"\"odd\"=\"%4g\"", R::Added, "@"},
      {"\"cut\"=\"ends in %\"", R::NotAParameterLine, "<none>"},
      {"\"cut2\"=\"ends in %4\"", R::NotAParameterLine, "<none>"},
      {"\"plain\"=\"no escapes\"", R::Added, "no escapes"},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    const std::string name = line.substr(1, line.find('"', 1) - 1);
    EXPECT_EQ(table.Add(UText(c.line), true), c.result) << c.line;
    EXPECT_EQ(Value(table, name.c_str()), c.value) << c.line;
  }
  // Without decoding the escapes stay.
  EXPECT_EQ(table.Add(UText("\"kept\"=\"ends in %\""), false), R::Added);
  EXPECT_EQ(Value(table, "kept"), "ends in %");
  // A byte that the content character set (US-ASCII here) does not hold.
  EXPECT_THROW(table.Add(UText("\"high\"=\"%c3%a9\""), true), CharacterSetResult);

  SetActionCallbacks(nullptr, Refuse, Identity);
  EXPECT_EQ(table.Add(UText("\"t\"=\"%41\""), true), R::TranscodingFailed);
  SetActionCallbacks(nullptr, nullptr, Identity);
  EXPECT_EQ(table.Add(UText("\"t\"=\"%41\""), true), R::TranscodingFailed);
  EXPECT_EQ(Value(table, "t"), "<none>");
}

TEST_F(ActionParameterTableTest, MarksAssignmentAndOrder) {
  table.Add(UText("\"one\"=\"1\""), false);
  table.SetMark();
  table.Add(UText("\"two\"=\"2\""), false);
  table.Add(UText("\"three\"=secure \"3\""), false);
  ActionParameterTable copy;
  copy.Add(UText("\"gone\"=\"x\""), false);
  copy.Assign(table);
  table.TruncateToMark();
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(Value(table, "two"), "<none>");
  EXPECT_FALSE(table.HasSecure());
  ASSERT_EQ(copy.Size(), 3u);
  EXPECT_EQ(copy.At(0).name, "one");
  EXPECT_EQ(copy.At(2).name, "three");
  EXPECT_TRUE(copy.At(2).secure);
  EXPECT_EQ(Value(copy, "gone"), "<none>");
}

TEST_F(ActionParameterTableTest, DecryptsSecureValuesOnce) {
  const std::string plain = "s3cr3t password with \"quotes\" and a long tail " + std::string(300, 'z');
  ASSERT_EQ(table.Add(UText("\"password\" = secure \"" + SecureValue(plain) + "\""), false),
            ActionParameterAddResult::Added);
  table.Add(UText("\"user\"=\"admin\""), false);
  table.Add(UText("\"empty\"=secure \"" + SecureValue("") + "\""), false);
  table.DecryptSecureActionParameters(Spec());
  EXPECT_EQ(table.DecryptionState(), ActionParameterDecryption::Decrypted);
  EXPECT_EQ(Value(table, "password"), plain + " (secure)");
  EXPECT_EQ(Value(table, "empty"), " (secure)");
  EXPECT_EQ(Value(table, "user"), "admin");
  // A second call does nothing.
  table.DecryptSecureActionParameters(Spec());
  EXPECT_EQ(Value(table, "password"), plain + " (secure)");
}

TEST_F(ActionParameterTableTest, AFailedDecryptionFailsEveryLaterCall) {
  const std::string good = SecureValue("first");
  const struct {
    std::string second;
    SymmetricCipherSpec spec;
  } cases[] = {
      {SecureValue("other key", TestPeer::Bytes(32, 99)), Spec()},
      {"not base64 at all!", Spec()},
      // Encrypted properly but not a zlib stream.
      {TestPeer::TrimTrailingNewlines(TestPeer::RunWithInputFile(
           "openssl enc -aes-256-cbc -e -nosalt -K " + TestPeer::Hex(kKey) + " -iv " + TestPeer::Hex(kIV) +
               " -in \"$IN\" | base64 -w0",
           "plain text")),
       Spec()},
      {SecureValue("fine"), MakeCompressedSpec()},
  };
  for (const auto& c : cases) {
    ActionParameterTable parameters;
    parameters.Add(UText("\"a\"=secure \"" + good + "\""), false);
    parameters.Add(UText("\"b\"=secure \"" + c.second + "\""), false);
    EXPECT_THROW(parameters.DecryptSecureActionParameters(c.spec), ActionParameterDecryptionFailure) << c.second;
    EXPECT_EQ(parameters.DecryptionState(), ActionParameterDecryption::Started);
    EXPECT_THROW(parameters.DecryptSecureActionParameters(Spec()), ActionParameterDecryptionFailure);
    if (c.spec.type == AgentTransformType::Encrypted) {
      EXPECT_EQ(Value(parameters, "a"), "first (secure)");
    }
    EXPECT_EQ(Value(parameters, "b"), c.second + " (secure)");
  }
  // A missing transcoder fails the same way.
  SetActionCallbacks(nullptr, Identity, nullptr);
  ActionParameterTable parameters;
  parameters.Add(UText("\"a\"=secure \"" + good + "\""), false);
  try {
    parameters.DecryptSecureActionParameters(Spec());
    ADD_FAILURE() << "decrypted without a transcoder";
  } catch (const ActionParameterDecryptionFailure& failure) {
    EXPECT_STREQ(failure.what(), "Action Parameter Decryption Failure.");
  }
}

}  // namespace
