// The address types against Python's ipaddress: the same texts read and printed both ways,
// then the family rules of this system (types by family, mapped comparisons with strings).
#include <gtest/gtest.h>

#include <string>

#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

std::string Answer(const std::string& text) {
  const std::string out = Evaluate(text);
  const std::size_t colon = out.find(": ");
  return colon == std::string::npos ? out : out.substr(colon + 2);
}

TEST(IPAddressTypes, TextFormsMatchPython) {
  const char* texts[] = {"2001:db8::1", "1:0:0:1:0:0:0:1", "1:0:0:1:0:0:1:1", "::1", "1::", "::", "fe80::1:2",
                         "::ffff:10.1.2.3", "1:2:3:4:5:6:7:8"};
  for (const std::string text : texts) {
    const std::string python = TestPeer::Run("python3 -c 'import ipaddress,sys; a=ipaddress.ip_address(sys.argv[1]); "
                                             "print(a.compressed); print(a.exploded)' " + text);
    const std::size_t nl = python.find('\n');
    ASSERT_NE(nl, std::string::npos) << text;
    const std::string compressed = python.substr(0, nl);
    std::string exploded = python.substr(nl + 1);
    while (!exploded.empty() && exploded.back() == '\n') exploded.pop_back();
    const std::string q = "(ipv6 address \"" + text + "\")";
    // Python writes mapped addresses with a dotted tail; the plain compressed form is hexadecimal.
    if (text.find('.') == std::string::npos) {
      EXPECT_EQ(Answer(q + " as compressed string"), compressed) << text;
    }
    EXPECT_EQ(Answer(q + " as string with leading zeros"), exploded) << text;
  }
}

TEST(IPAddressTypes, FormsAndParts) {
  struct Case {
    const char* expression;
    const char* answer;
  } cases[] = {
      {"ipv4 address \"192.168.001.010\"", "192.168.1.10"},
      {"ipv4 address \"1.2.3.4%25eth0\"", "1.2.3.4"},
      {"ipv4 address \"::1\"", "ArgumentDoesNotExist"},
      {"ipv4 address \"::ffff:1.2.3.4\"", "ArgumentDoesNotExist"},
      {"ipv4 address \"1.2.3.4.5\"", "ArgumentDoesNotExist"},
      {"(ipv6 address \"10.0.0.1\") as compressed string", "10.0.0.1"},
      {"hexadecet 0 of ipv6 address \"10.0.0.1\"", "ArgumentDoesNotExist"},
      {"ipv4or6 address \"255.255.255.255\"", "ArgumentDoesNotExist"},
      {"(ipv4or6 address \"::ffff:255.255.255.255\") as compressed string", "::ffff:ffff:ffff"},
      {"(ipv6 address \"1:0:0:1:0:0:0:1\") as compressed string", "1:0:0:1::1"},
      {"(ipv6 address \"1:0:0:1:0:0:1:1\") as compressed string", "1::1:0:0:1:1"},
      {"(ipv6 address \"::ffff:10.1.2.3\") as compressed string with ipv4", "::ffff:10.1.2.3"},
      {"(ipv6 address \"::10.1.2.3\") as compressed string with ipv4", "::10.1.2.3"},
      {"(ipv6 address \"2001:db8::1\") as string", "2001:db8:0:0:0:0:0:1"},
      // Unlike Python, a single zero group is compressed as well.
      {"(ipv6 address \"2001:db8:0:1:1:1:1:1\") as compressed string", "2001:db8::1:1:1:1:1"},
      {"(ipv6 address \"2001:db8::1\") as string with ipv4", "2001:db8:0:0:0:0:0.0.0.1"},
      {"(ipv6 address \"2001:db8::1\") as compressed string with ipv4", "2001:db8::0.0.0.1"},
      {"(ipv6 address \"fe80::1%25eth0\") as string with zone index", "fe80:0:0:0:0:0:0:1%eth0"},
      {"(ipv6 address \"fe80::1%25eth0\") as string", "fe80:0:0:0:0:0:0:1"},
      {"ipv4 part of ipv6 address \"2001:db8::c000:221\"", "192.0.2.33"},
      {"hexadecet 1 of ipv6 address \"2001:db8::1\"", "3512"},
      {"hexadecet 8 of ipv6 address \"2001:db8::1\"", "ArgumentDoesNotExist"},
      {"(ip version of (ipv4 address \"10.0.0.1\" as ipv4or6 address)) as string", "ipv6"},
      {"(ipv4or6 address \"10.0.0.1\") = \"::ffff:10.0.0.1\"", "True"},
      {"(ipv4or6 address \"10.0.0.1\") = ipv4or6 address \"::ffff:10.0.0.1\"", "False"},
      {"(ipv4or6 address \"10.0.0.1\") < \"nonsense\"", "ArgumentDoesNotExist"},
      {"(minimum of (ipv4or6 addresses \"::1\"; ipv4or6 addresses \"10.0.0.9\"; ipv4or6 addresses \"10.0.0.2\")) as "
       "compressed string",
       "10.0.0.2"},
      {"ip version 1 = ipv6", "True"},
      {"ip version (-1)", "ArgumentDoesNotExist"},
      {"(ip version 5) as string", "ArgumentDoesNotExist"},
      {"(any ip version) as string", "any ip version"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(c.expression), c.answer) << c.expression;
}

}  // namespace
