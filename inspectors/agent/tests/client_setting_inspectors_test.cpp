// The client setting family over settings written through the real stores into a private
// configuration file, with a digest facet over OpenSSL checked against sha256sum.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <clocale>
#include <cstdio>

#include "inspectors/agent/client_setting_inspectors.h"
#include "inspectors/agent/tests/client_file_facet.h"
#include "inspectors/agent/tests/tagged_protection.h"
#include "inspectors/general/crypto_inspector_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/inspector_settings_context.h"
#include "settings/protected_settings.h"
#include "settings/setting_text_protection.h"
#include "settings/tests/process_root.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"

namespace {

class Sha256Facet : public CryptoInspectorContext {
 public:
  std::string HashFile(const FileLocation&, HashDigestAlgorithm) override { return {}; }
  std::string HashText(UText bytes, HashDigestAlgorithm algorithm) override {
    EXPECT_EQ(algorithm, HashDigestAlgorithm::SHA256);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.begin, bytes.Length(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      hex += pair;
    }
    return hex;
  }
  X509CertificateRecord ReadCertificateFile(const FileLocation&) override { return {}; }
  std::uint64_t RandomInteger() override { return 0; }
  std::uint64_t RandomIntegerUpTo(std::uint64_t) override { return 0; }
};

class SettingsHost : public InspectorContext, public InspectorSettingsContext, public ClientFileFacet, public Sha256Facet {};

std::string Sha256Sum(const std::string& text) {
  return TestPeer::RunWithStdin("sha256sum", text).substr(0, 64);
}

const std::int64_t kT = 1709283600LL * 1000000;  // 2024-03-01 09:00:00 UTC

class ClientSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAgentConfiguration();
    SettingTextProtection::Install(&protection);
  }
  void TearDown() override { SettingTextProtection::Install(nullptr); }
  void Check(const std::vector<AnswerCase>& cases) {
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
  SettingStore<UnixSettingIterator>& Store() { return host.ClientSettings(); }

  TaggedProtection protection;
  SettingsHost host;
};

}  // namespace

TEST_F(ClientSettings, EnumerationSkipsDeletedAndLookupFindsThem) {
  ASSERT_TRUE(Store().SetValue(UText("Client"), UText("_TVKClient_Log_Days"), UText("5"), kT));
  ASSERT_TRUE(Store().SetValue(UText("Client"), UText("Gone"), UText("x"), kT));
  ASSERT_TRUE(Store().DeleteValue(UText("Client"), UText("Gone"), kT + 1000000));
  ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("Flag"), UText("EnAbLeD")));
  ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("Empty"), UText("")));
  ASSERT_TRUE(Store().SetValue(UText("CustomSites"), UText("SiteOne"), UText("1"), kT));
  Check({
      {"names of settings of client", "string: _TVKClient_Log_Days; Flag; Empty"},
      {"settings of client as string", "string: _TVKClient_Log_Days=5; Flag=EnAbLeD; Empty="},
      {"value of setting \"_TVKClient_Log_Days\" of client", "string: 5"},
      {"effective date of setting \"_TVKClient_Log_Days\" of client", "time: Fri, 01 Mar 2024 09:00:00 +0000"},
      {"exists effective date of setting \"Flag\" of client", "boolean: False"},
      // A deleted setting is found by name: it has a date but no value.
      {"effective date of setting \"Gone\" of client", "time: Fri, 01 Mar 2024 09:00:01 +0000"},
      {"exists value of setting \"Gone\" of client", "boolean: False"},
      {"exists sha256 of setting \"Gone\" of client", "boolean: False"},
      {"exists (setting \"Gone\" of client as string)", "boolean: False"},
      {"exists setting \"\" of client", "boolean: False"},
      {"exists setting \"Nothing\" of client", "boolean: False"},
      {"custom site subscription effective date \"SiteOne\"", "time: Fri, 01 Mar 2024 09:00:00 +0000"},
      {"exists custom site subscription effective date \"Other\"", "boolean: False"},
  });
}

TEST_F(ClientSettings, EnabledIsTheWordInAnyCase) {
  const std::vector<std::pair<const char*, const char*>> values{
      {"enabled", "True"}, {"ENABLED", "True"}, {"Enabled", "True"}, {"true", "False"},
      {"1", "False"},      {" enabled", "False"}, {"", "False"}};
  for (const auto& [value, answer] : values) {
    ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("F"), UText(value)));
    Check({{"enabled of setting \"F\" of client", std::string("boolean: ") + answer}});
  }
}

TEST_F(ClientSettings, Sha256AgreesWithSha256sum) {
  for (const char* value : {"5", "", "hello world", "a=b;c"}) {
    ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("H"), UText(value)));
    Check({{"sha256 of setting \"H\" of client", "string: " + Sha256Sum(value)}});
  }
}

// The digest is of the value's bytes in the local encoding the process names, set or not by an
// agent; a value with no form there has none.
TEST_F(ClientSettings, Sha256HashesTheBytesInTheProcessLocalEncoding) {
  const std::string saved = LocalTextEncodingName();
  const struct {
    const char* encoding;
    const char* value;
    std::string answer;
  } cases[] = {
      {"UTF-8", "caf\xc3\xa9", "string: " + Sha256Sum("caf\xc3\xa9")},
      {"ISO-8859-1", "caf\xc3\xa9", "string: " + Sha256Sum("caf\xe9")},
      {"ISO-8859-1", "5 \xe2\x82\xac", ""},
      {"US-ASCII", "caf\xc3\xa9", ""},
      {"US-ASCII", "plain", "string: " + Sha256Sum("plain")},
  };
  for (const auto& c : cases) {
    LocalTextEncodingName() = c.encoding;
    ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("L"), UText(c.value)));
    if (c.answer.empty()) {
      Check({{"exists sha256 of setting \"L\" of client", "boolean: False"}});
    } else {
      Check({{"sha256 of setting \"L\" of client", c.answer}});
    }
  }
  LocalTextEncodingName() = saved;
}

TEST_F(ClientSettings, SecretsNeverShowTheirClearValue) {
  ASSERT_TRUE(Store().SetValue(UText("Client"), UText("_TVKClient_Comm_ProxyPass"), UText("hunter2"), kT));
  Check({
      {"value of setting \"_TVKClient_Comm_ProxyPass\" of client", "string: {aes,1}2retnuh"},
      {"sha256 of setting \"_TVKClient_Comm_ProxyPass\" of client", "string: " + Sha256Sum("hunter2")},
      {"setting \"_TVKClient_Comm_ProxyPass\" of client as string", "string: _TVKClient_Comm_ProxyPass="},
      {"enabled of setting \"_TVKClient_Comm_ProxyPass\" of client", "boolean: False"},
  });

  // A name in another case is as secret: its own clear text is never used.
  ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("_tvkclient_comm_proxypass"), UText("inclear")));
  Check({
      {"value of setting \"_tvkclient_comm_proxypass\" of client", "string: {aes,1}2retnuh"},
      {"sha256 of setting \"_tvkclient_comm_proxypass\" of client", "string: " + Sha256Sum("hunter2")},
      {"setting \"_tvkclient_comm_proxypass\" of client as string", "string: _tvkclient_comm_proxypass="},
  });

  // The legacy form is the secret in Base64: it is not shown.
  ASSERT_TRUE(SettingsStore::WriteSettingValue(ProtectedSettingsFiles::kAgent, UText("TVKClient_Comm_ProxyPass"),
                                               UText("{obf}aHVudGVyMg==")));
  Check({{"exists value of setting \"_TVKClient_Comm_ProxyPass\" of client", "boolean: False"}});
}

TEST_F(ClientSettings, WithoutTheFacetsTheFamilyRaises) {
  ASSERT_TRUE(Store().SetValueUndated(UText("Client"), UText("H"), UText("x")));
  InspectorContext bare;
  CompiledGuardPtr plain(CompiledGuard::Create(&bare));
  EXPECT_EQ(Evaluate(*plain, "settings of client"), "Error: NoInspectorContext");
  EXPECT_EQ(Evaluate(*plain, "setting \"H\" of client"), "Error: NoInspectorContext");

  // Settings, and the storage that "client" itself needs, but no digests.
  struct SettingsOnly : InspectorContext, InspectorSettingsContext, ClientFileFacet {
  } settingsOnly;
  CompiledGuardPtr guard(CompiledGuard::Create(&settingsOnly));
  EXPECT_EQ(Evaluate(*guard, "value of setting \"H\" of client"), "string: x");
  EXPECT_EQ(Evaluate(*guard, "sha256 of setting \"H\" of client"), "Error: NoInspectorContext");
}

// Names and values are read from the file as UTF-8, the encoding every setting is kept in,
// whatever the locale; bytes that are no UTF-8 make no string but the setting's U8 failure.
TEST_F(ClientSettings, StoredTextIsReadAsUTF8InEveryLocale) {
  const std::string section = "[Software\\Vantor\\MastrelClient\\Settings\\Client\\";
  const struct {
    const char* locale;
    const char* stored;
    const char* answer;
  } cases[] = {
      {"C.UTF-8", "%FF", "Error: UnrepresentableBinaryStringU8"},
      {"C.UTF-8", "a%FFb", "Error: UnrepresentableBinaryStringU8"},
      {"C.UTF-8", "a\xFF" "b", "Error: UnrepresentableBinaryStringU8"},
      {"C.UTF-8", "%C3%A9", "string: \xC3\xA9"},
      {"C.UTF-8", "caf\xC3\xA9", "string: caf\xC3\xA9"},
      {"C", "%C3%A9", "string: \xC3\xA9"},
      {"C", "a%FFb", "Error: UnrepresentableBinaryStringU8"},
      {"C", "plain", "string: plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.stored);
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr);
    ResetAgentConfiguration(section + "V]\nvalue = " + c.stored + "\n");
    const std::string cast = std::string(c.answer).rfind("string: ", 0) == 0 ? std::string("string: V=") + (c.answer + 8)
                                                                              : std::string(c.answer);
    Check({
        {"value of setting \"V\" of client", c.answer},
        {"setting \"V\" of client as string", cast},
    });
  }
  // A name is read the same way.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  ResetAgentConfiguration(section + "N%ff]\nvalue = 1\n" + section + "N%c3%a9]\nvalue = 2\n");
  Check({
      {"name of setting \"N\xC3\xA9\" of client", "string: N\xC3\xA9"},
      {"value of setting \"N\xC3\xA9\" of client", "string: 2"},
      {"names of settings of client", "Error: UnrepresentableBinaryStringU8"},
      {"settings of client as string", "Error: UnrepresentableBinaryStringU8"},
  });
  std::setlocale(LC_CTYPE, "C");
}
