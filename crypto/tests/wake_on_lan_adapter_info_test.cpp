/*
 * Checks the parsers that turn delimited text into a MAC address number and into a Wake-on-LAN
 * adapter record. Accepted texts are compared field by field, with addresses and subnets formatted
 * back to text so that a mismatch is readable. Refused texts sit in tables that pair an input with
 * the name of the exception expected; one helper runs the parser and turns what it raised into
 * that name. The adapter tests build on the MAC rules, since an adapter text starts with a MAC
 * address.
 */
#include <gtest/gtest.h>

#include <functional>

#include "crypto/wake_on_lan_adapter_info.h"
#include "platform/exceptions/numeral_failures.h"
#include "xml/content/mac_address_text.h"

namespace {

std::string Text(const IPAddress& address) {
  // The formatted value stays in a named local because the string is copied from its begin pointer
  // and length.
  const auto text = IPAddress::Format(address);
  return std::string(text.Text().begin, text.Text().Length());
}

std::string Cidr(const Subnet& subnet) {
  const CidrText text = FormatCidrText(subnet);
  return std::string(text.Text().begin, text.Text().Length());
}

// The name of what `parse` raised, "" when it returned.
std::string Failure(const std::function<void()>& parse) {
  // An exception type without a handler here leaves the function and fails the test, so a new kind
  // of refusal needs its own handler before a table can name it.
  try {
    parse();
    return "";
  } catch (const NotAMACAddress&) {
    return "NotAMACAddress";
  } catch (const NotAWakeOnLANAdapterInfo&) {
    return "NotAWakeOnLANAdapterInfo";
  } catch (const NotANumeral&) {
    return "NotANumeral";
  } catch (const NumeralTooLarge&) {
    return "NumeralTooLarge";
  } catch (const NotAnIPAddress&) {
    return "NotAnIPAddress";
  } catch (const NotAnIPSubnet&) {
    return "NotAnIPSubnet";
  } catch (const SubnetPrefixLengthTooLarge&) {
    return "SubnetPrefixLengthTooLarge";
  }
}

}  // namespace

TEST(MACAddress, ParsesHyphenatedHexadecimalBytes) {
  EXPECT_EQ(ParseMACAddress(std::string("00-11-22-33-44-55"), false), 0x001122334455u);
  // A field may have one digit: 0-1-2-3-4-ff gives the bytes 00 01 02 03 04 ff, the first field
  // being the most significant.
  EXPECT_EQ(ParseMACAddress(std::string("0-1-2-3-4-ff"), false), 0x0001020304FFu);
  EXPECT_EQ(ParseMACAddress(std::string("000a-1-2-3-4-5"), false), 0x0A0102030405u);
  // Twenty fields in the long form: the last eight bytes stay.
  EXPECT_EQ(ParseMACAddress(std::string("1-2-3-4-5-6-7-8-9-a-b-c-d-e-f-10-11-12-13-14"), true), 0x0D0E0F1011121314u);
  // The long form flag also lets the plain six fields through, while the eight fields in the table
  // below are refused with it.
  EXPECT_EQ(ParseMACAddress(std::string("00-11-22-33-44-55"), true), 0x001122334455u);

  // Two kinds of failure are told apart: a field that is empty or holds a letter like g is no
  // numeral, while a value above ff, a wrong count or a wrong separator is no MAC address. In the
  // row 000-011-022-033-044-055 the values all fit a byte, and 000a passed above in spite of its
  // zeros, but this text has 23 characters where the usual form has 17.
  const struct {
    const char* text;
    bool longForm;
    const char* failure;
  } refused[] = {
      {"00:11:22:33:44:55", false, "NotAMACAddress"},
      {"00-11-22-33-44-100", false, "NotAMACAddress"},
      {"00-11-22-33-44-0g", false, "NotANumeral"},
      {"00-11-22-33-44", false, "NotAMACAddress"},
      {"00-11-22-33-44-55-66", false, "NotAMACAddress"},
      {"000-011-022-033-044-055", false, "NotAMACAddress"},
      {"00-11-22-33-44-", false, "NotANumeral"},
      {"00-11-22-33-44-55-66-77", true, "NotAMACAddress"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(Failure([&] { ParseMACAddress(std::string(c.text), c.longForm); }), c.failure) << c.text;

  // The formatter's text reads back to the same bytes.
  HardwareAddress hardware;
  hardware.bytes = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
  const auto text = FormatMacAddressText(hardware);
  EXPECT_EQ(ParseMACAddress(UText(text.Text()), false), 0xDEADBEEF0001u);
}

TEST(WakeOnLANAdapterInfo, ParsesBothFormsAndAbsorbsOnlyHostBits) {
  WakeOnLANAdapterInfo info = ParseWakeOnLANAdapterInfo(std::string("00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1"));
  EXPECT_EQ(info.macAddress, 0x001122334455u);
  EXPECT_EQ(Cidr(info.subnet), "10.1.2.0/24");
  EXPECT_EQ(Text(info.subnet.mask), "255.255.255.0");
  EXPECT_EQ(Text(info.address), "10.1.2.33");
  EXPECT_TRUE(info.flag);
  EXPECT_TRUE(info.subnetValid);

  info = ParseWakeOnLANAdapterInfo(std::string("00-11-22-33-44-55_10.1.2.3/24_10.1.2.33_0"));
  EXPECT_EQ(Cidr(info.subnet), "0.0.0.0/0");
  EXPECT_FALSE(info.subnetValid);
  EXPECT_FALSE(info.flag);

  // The caret form gives address and prefix together, so the subnet is worked out by masking:
  // fe80::1234 with 64 bits leaves fe80::/64. Host bits are expected here and leave subnetValid
  // true.
  info = ParseWakeOnLANAdapterInfo(std::string("00-11-22-33-44-55^fe80::1234/64_1"));
  EXPECT_EQ(Text(info.address), "fe80::1234");
  EXPECT_EQ(Cidr(info.subnet), "fe80::/64");
  EXPECT_TRUE(info.flag);
  EXPECT_TRUE(info.subnetValid);

  // The text is a std::string because two rows append a run of ones, which makes the last field 14
  // or 42 digits long instead of a single 0 or 1. Failures of the inner parsers come out under
  // their own names, not as NotAWakeOnLANAdapterInfo.
  const struct {
    std::string text;
    const char* failure;
  } refused[] = {
      {"00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_yes", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.2.0/24_10.1.2.33", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.2.0/24", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55-10.1.2.0/24_10.1.2.33_1", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1" + std::string(13, '1'), "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55^fe80::1234/64_1" + std::string(41, '1'), "NotAWakeOnLANAdapterInfo"},
      {"00:11:22:33:44:55_10.1.2.0/24_10.1.2.33_1", "NotAMACAddress"},
      {"00-11-22-33-44-55_10.1.2.0/33_10.1.2.33_1", "SubnetPrefixLengthTooLarge"},
      {"00-11-22-33-44-55_10.1.2.0_10.1.2.33_1", "NotAnIPSubnet"},
      {"00-11-22-33-44-55_10.1.2.0/24_10.1.2.x_1", "NotAnIPAddress"},
      {"00-11-22-33-44-55^fe80::/129_1", "SubnetPrefixLengthTooLarge"},
  };
  for (const auto& c : refused) EXPECT_EQ(Failure([&] { ParseWakeOnLANAdapterInfo(c.text); }), c.failure) << c.text;
}
