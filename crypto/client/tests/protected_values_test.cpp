// The system-derived-key encryptor and the protected setting values, checked against the
// openssl program: the key is the SHA-512 of the fixed text and the identity number, the IV
// that of the host name and the number; and the reading of values written under a former
// host name, in children with host names of their own.
#include <gtest/gtest.h>

#include "crypto/client/host_identity_list.h"
#include "crypto/client/identity_files.h"
#include "crypto/client/protected_setting_values.h"
#include "crypto/client/system_derived_key_encryptor.h"
#include "crypto/client/tests/client_test_support.h"
#include "data/codecs/base64.h"
#include "settings/protected_settings.h"
#include "settings/setting_text_protection.h"

using namespace ClientTest;

namespace {

// The process-wide encryptor reads its inputs once: every test of it shares one root.
class ProtectedValues : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TVK_ROOT", Root().c_str(), 1); }
  void TearDown() override { ::setenv("TVK_ROOT", "", 1); }

  static const std::string& Root() {
    static TempRoot root;
    return root.Path();
  }
};

// The first `bytes` bytes of SHA-512 of the text, in hexadecimal, by openssl.
std::string SHA512Prefix(const std::string& text, int bytes) {
  return TestPeer::RunWithStdin(
             "{ openssl dgst -sha512 -binary | head -c " + std::to_string(bytes) + " | xxd -p -c 64; }", text)
      .substr(0, static_cast<std::size_t>(bytes) * 2);
}

std::string HostName() { return TestPeer::TrimTrailingNewlines(TestPeer::Run("hostname")); }

// What openssl decrypts of an encrypted string under the key and IV of these inputs.
std::string OpenSSLDecrypt(const std::string& encrypted, const std::string& keyInput, const std::string& ivInput) {
  return TestPeer::RunWithStdin("openssl enc -d -aes-256-cbc -a -A -K " + SHA512Prefix(keyInput, 32) + " -iv " +
                                    SHA512Prefix(ivInput, 16) + " 2>&1",
                                encrypted);
}

TEST_F(ProtectedValues, CurrentValuesAreTheEncryptedMarkerSaltAndText) {
  const std::string number = IdentityNumberText();
  const std::string keyInput = FixedIdentityText() + number;
  const std::string ivInput = HostName() + number;
  const struct {
    std::string plain;
    std::size_t length;  // of the protected text
  } cases[] = {{"", 7 + 44}, {"abc", 7 + 44}, {std::string(16, 'z'), 7 + 64}, {"gr\xC3\xBC\xC3\x9F dich", 7 + 44},
               {std::string(40, 'q'), 7 + 88}};
  std::string marker;
  for (const auto& c : cases) {
    const std::string stored = SystemDerivedKey::Compute(UText(c.plain));
    EXPECT_EQ(stored.substr(0, 7), "{aes,1}");
    EXPECT_EQ(stored.size(), c.length) << c.plain;
    const std::string decrypted = OpenSSLDecrypt(stored.substr(7), keyInput, ivInput);
    ASSERT_EQ(decrypted.size(), 16 + c.plain.size()) << decrypted;
    if (marker.empty()) marker = decrypted.substr(0, 4);
    EXPECT_EQ(decrypted.substr(0, 4), marker);
    EXPECT_EQ(Base64DecodeToBytes(UText(decrypted.substr(4, 12))).size(), 9u);
    EXPECT_EQ(decrypted.substr(16), c.plain);
    EXPECT_EQ(SystemDerivedKey::Derive(UText(stored)), c.plain);
    EXPECT_EQ(SystemDerivedKey::Compute(UText(stored)), stored);
    EXPECT_NE(SystemDerivedKey::Compute(UText(c.plain)), stored);
  }
  EXPECT_EQ(TheSystemDerivedKeyEncryptor().HostIdentityText(), ivInput);
}

TEST_F(ProtectedValues, SchemesAndTheirTransitions) {
  const std::string abc = "{obf}" + Base64EncodeBytes(UText("abc"));
  ASSERT_EQ(abc, "{obf}YWJj");
  EXPECT_EQ(SystemDerivedKey::Derive(UText("abc")), "abc");
  EXPECT_EQ(SystemDerivedKey::Derive(UText(abc)), "abc");
  const std::string upgraded = UpgradeLegacyProtectedText(UText(abc));
  EXPECT_EQ(upgraded.substr(0, 7), "{aes,1}");
  EXPECT_EQ(SystemDerivedKey::Derive(UText(upgraded)), "abc");
  EXPECT_EQ(UpgradeLegacyProtectedText(UText("abc")), "");
  EXPECT_EQ(UpgradeLegacyProtectedText(UText(upgraded)), "");
  try {
    SystemDerivedKey::Compute(UText(abc));
    ADD_FAILURE() << "a legacy value was protected again";
  } catch (const textobfuscator::LegacyObfuscationException& refused) {
    EXPECT_EQ(refused.GetMessage().View(), "Impossible to obfuscate legacy obfusctaed password");
  }

  // A tag counts at the start only: such a plain value is stored and reads back.
  const struct {
    const char* text;
    ProtectedTextKind kind;
  } kinds[] = {{"x{aes,1}y", ProtectedTextKind::Plain}, {"{aes,1}{obf}", ProtectedTextKind::Current},
               {"{obf}{aes,1}", ProtectedTextKind::Legacy}, {"", ProtectedTextKind::Plain},
               {"{aes,1", ProtectedTextKind::Plain}};
  for (const auto& k : kinds) EXPECT_EQ(ProtectedTextSchemeIndex(UText(k.text)), k.kind) << k.text;
  const std::string inner = SystemDerivedKey::Compute(UText("x{aes,1}y"));
  EXPECT_EQ(inner.substr(0, 7), "{aes,1}");
  EXPECT_EQ(SystemDerivedKey::Derive(UText(inner)), "x{aes,1}y");
  EXPECT_EQ(SystemDerivedKey::Derive(UText("x{aes,1}y")), "x{aes,1}y");

  for (const char* damaged : {"{aes,1}", "{aes,1}AAAA", "{aes,1}not base64 at all!"}) {
    try {
      SystemDerivedKey::Derive(UText(damaged));
      ADD_FAILURE() << damaged;
    } catch (const ExceptionPL& refused) {
      EXPECT_EQ(refused.GetMessage().View(), "Unable to decrypt {aes,1} encrypted string") << damaged;
    }
  }
}

TEST_F(ProtectedValues, DecryptedTextsWithoutMarkerOrSaltAreRefused) {
  const CipherParameters& parameters = TheSystemDerivedKeyEncryptor().Parameters();
  const auto encrypted = [&](const std::string& plain) {
    const CipherBytes bytes = EncryptWithParameters(UText(plain), parameters);
    return Base64EncodeBytes(UText(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  const std::string valid = OpenSSLDecrypt(TheSystemDerivedKeyEncryptor().Encrypt(UText("")), FixedIdentityText() + IdentityNumberText(),
                                           HostName() + IdentityNumberText());
  ASSERT_EQ(valid.size(), 16u);
  EXPECT_THROW(DecryptSaltedPrefixedText(UText(encrypted("abc")), parameters), NoPrefixInDecryptedString);
  EXPECT_THROW(DecryptSaltedPrefixedText(UText(encrypted(valid.substr(0, 15))), parameters),
               DecryptedStringHasNoSaltAndPrefix);
  EXPECT_THROW(DecryptSaltedPrefixedText(UText(encrypted("XXXX" + valid.substr(4))), parameters),
               PlainTextPrefixDoesNotMatch);
  EXPECT_EQ(DecryptSaltedPrefixedText(UText(encrypted(valid)), parameters), "");
  EXPECT_EQ(DecryptSaltedPrefixedText(UText(encrypted(valid + "tail")), parameters), "tail");
}

TEST_F(ProtectedValues, AnotherHostIdentityKeepsTheKeyAndChangesTheIV) {
  const SystemDerivedKeyEncryptor& present = TheSystemDerivedKeyEncryptor();
  const SystemDerivedKeyEncryptor again;
  const SystemDerivedKeyEncryptor elsewhere{UText("elsewhere")};
  EXPECT_EQ(again.Parameters().key, present.Parameters().key);
  EXPECT_EQ(again.Parameters().iv, present.Parameters().iv);
  EXPECT_EQ(elsewhere.Parameters().key, present.Parameters().key);
  EXPECT_NE(elsewhere.Parameters().iv, present.Parameters().iv);
  EXPECT_EQ(elsewhere.HostIdentityText(), "elsewhere" + IdentityNumberText());
  EXPECT_EQ(again.Decrypt(UText(present.Encrypt(UText("shared")))), "shared");
}

TEST_F(ProtectedValues, InstalledProtectionIsTheSchemes) {
  InstallProtectedSettingValues();
  const SettingTextProtection* installed = SettingTextProtection::Installed();
  ASSERT_NE(installed, nullptr);
  const std::string stored = installed->Protect(UText("secret"));
  EXPECT_EQ(stored.substr(0, 7), "{aes,1}");
  EXPECT_EQ(DecodeProtectedSettingValue(UText(stored)), "secret");
  EXPECT_EQ(installed->Decode(UText("{obf}YWJj")), "abc");
  SettingTextProtection::Install(nullptr);
}

// Each step runs in a child under its own host name, so its process-wide encryptor reads that
// name.
void HostStep(const char* step) {
  const std::string argument = StepArgument();
  std::string answer;
  try {
    if (std::string(step) == "compute") answer = SystemDerivedKey::Compute(UText(argument));
    if (std::string(step) == "derive") answer = SystemDerivedKey::Derive(UText(argument));
    if (std::string(step) == "rekey") answer = RekeyProtectedText(UText(argument));
    if (std::string(step) == "prune") PruneOtherHostEntries();
  } catch (const std::exception& failure) {
    answer = std::string("failed: ") + failure.what();
  }
  AnswerStep(answer);
}

TEST(ProtectedValuesAcrossHostNames, FormerNamesAreReadThroughTheHostListThenRekeyed) {
  if (const char* step = StepOfThisProcess()) return HostStep(step);
  TempRoot root;
  const std::string stored = RunStep(root.Path(), "alpha", "compute", "under alpha");
  ASSERT_EQ(stored.substr(0, 7), "{aes,1}") << stored;
  const std::string number = IdentityNumberText();
  EXPECT_EQ(OpenSSLDecrypt(stored.substr(7), FixedIdentityText() + number, "alpha" + number).substr(16), "under alpha");

  EXPECT_EQ(RunStep(root.Path(), "beta", "derive", stored), "under alpha");
  const std::string rekeyed = RunStep(root.Path(), "beta", "rekey", stored);
  ASSERT_EQ(rekeyed.substr(0, 7), "{aes,1}") << rekeyed;
  EXPECT_EQ(OpenSSLDecrypt(rekeyed.substr(7), FixedIdentityText() + number, "beta" + number).substr(16), "under alpha");
  EXPECT_EQ(RunStep(root.Path(), "beta", "rekey", rekeyed), "");
  EXPECT_EQ(RunStep(root.Path(), "beta", "rekey", "{aes,1}" + Base64EncodeBytes(UText(std::string(32, 'k')))), "");

  // Once beta prunes the former name, only the re-keyed value reads.
  EXPECT_EQ(RunStep(root.Path(), "beta", "prune"), "");
  EXPECT_EQ(RunStep(root.Path(), "beta", "derive", rekeyed), "under alpha");
  EXPECT_EQ(RunStep(root.Path(), "beta", "derive", stored),
            "failed: Unable to decrypt {aes,1} encrypted string");
}

}  // namespace

namespace {

// The start-up passes over the agent's protected settings file: a legacy value comes out under
// the current scheme, a current one stays as it is.
TEST_F(ProtectedValues, RewritingPassesUpgradeStoredLegacyValues) {
  const std::string current = SystemDerivedKey::Compute(UText("kept"));
  const FileLocation file = ProtectedSettingsFiles::Process().PathOfKind(ProtectedSettingsFiles::kAgent);
  TestPeer::Run("mkdir -p '" + file.Parent().NativePath() + "'");
  ASSERT_TRUE(SettingsStore::WriteSettingValue(ProtectedSettingsFiles::kAgent, UText("Legacy"), UText("{obf}YWJj")));
  ASSERT_TRUE(SettingsStore::WriteSettingValue(ProtectedSettingsFiles::kAgent, UText("Current"), UText(current)));
  RewriteProtectedSettingValues();
  const std::string upgraded = SettingsStore::GetSetting(UText("Legacy"), true);
  EXPECT_EQ(upgraded.substr(0, 7), "{aes,1}");
  EXPECT_EQ(SystemDerivedKey::Derive(UText(upgraded)), "abc");
  EXPECT_EQ(SettingsStore::GetSetting(UText("Current"), true), current);
}

}  // namespace
