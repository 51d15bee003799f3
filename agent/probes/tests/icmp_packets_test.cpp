// The IPv4 and ICMP codecs against bytes made elsewhere: python3's struct packs the headers
// and computes their checksums, and the lengths and nibbles come from the wire layout.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "agent/probes/icmp_packets.h"
#include "agent/probes/tests/probes_test_support.h"
#include "testsupport/peer.h"

namespace {

// Python's own Internet checksum and packing; every line of input is one hex buffer, every
// line of output the hex of what the command at its front asks for.
const char* const PacketScript = R"(
import struct, sys
def csum(b):
    if len(b) % 2: b += b'\0'
    s = sum(struct.unpack('!%dH' % (len(b) // 2), b))
    while s >> 16: s = (s & 0xffff) + (s >> 16)
    return ~s & 0xffff
def ipv4(ihl, tos, total, ident, flags, ttl, proto, src, dst, options=b''):
    h = struct.pack('!BBHHHBBH4s4s', 0x40 | ihl, tos, total, ident, flags, ttl, proto, 0, bytes(src), bytes(dst)) + options
    return h[:10] + struct.pack('!H', csum(h)) + h[12:]
for line in sys.stdin:
    cmd, _, arg = line.strip().partition(' ')
    if cmd == 'csum':
        print('%04x' % csum(bytes.fromhex(arg)))
    elif cmd == 'echo':  # an echo request: identifier, sequence, data hex
        ident, seq, data = arg.split(' ')
        body = struct.pack('!HH', int(ident), int(seq)) + bytes.fromhex(data)
        m = struct.pack('!BBH', 8, 0, 0) + body
        print((m[:2] + struct.pack('!H', csum(m)) + m[4:]).hex())
    elif cmd == 'header20':
        print(ipv4(5, 0x10, 32, 0x1234, 0x4000 | 0x2000 | 0x0abc, 63, 1, [192, 0, 2, 1], [198, 51, 100, 7]).hex())
    elif cmd == 'header24':
        print(ipv4(6, 0, 36, 7, 0x8000 | 0x1fff, 1, 17, [10, 0, 0, 1], [10, 0, 0, 2], b'\x01\x01\x01\x00').hex())
)";

std::vector<std::string> Python(const std::vector<std::string>& commands) {
  std::string input;
  for (const std::string& command : commands) input += command + "\n";
  ScratchFolder folder;
  const std::string script = folder.Write("packets.py", PacketScript);
  std::istringstream lines(TestPeer::RunWithStdin("python3 " + script, input));
  std::vector<std::string> answers;
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  return answers;
}

std::string Bytes(const std::string& hex) { return ProbesTest::Unhex(hex); }
UText Range(const std::string& bytes) { return UText(bytes.data(), bytes.size()); }

template <typename Failure, typename Call>
void ExpectFailure(Call call, const char* what) {
  try {
    call();
    ADD_FAILURE() << what << ": no failure";
  } catch (const Failure&) {
  } catch (const std::exception& other) {
    ADD_FAILURE() << what << ": " << other.what();
  }
}

}  // namespace

TEST(InternetChecksum, AgreesWithAnIndependentSum) {
  const std::vector<std::string> buffers = {"010203", "", "ff", "0001f203f4f5f6f7", TestPeer::Hex(TestPeer::Bytes(1001, 7)),
                                            TestPeer::Hex(TestPeer::Bytes(64, 3))};
  std::vector<std::string> commands;
  for (const std::string& hex : buffers) commands.push_back("csum " + hex);
  const std::vector<std::string> expected = Python(commands);
  ASSERT_EQ(expected.size(), buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const std::string bytes = Bytes(buffers[i]);
    char text[5];
    std::snprintf(text, sizeof text, "%04x", InternetChecksum(Range(bytes)));
    EXPECT_EQ(text, expected[i]) << buffers[i].substr(0, 40);
  }
  // The two cases worked by hand: 0x0102 + 0x0300, complemented; nothing at all.
  const std::string three = Bytes("010203");
  EXPECT_EQ(InternetChecksum(Range(three)), static_cast<std::uint16_t>(~0x0402u));
  EXPECT_EQ(InternetChecksum(UText()), 0xFFFF);
}

TEST(IPv4Header, ReadsEveryFieldOfPackedHeaders) {
  const std::vector<std::string> packed = Python({"header20", "header24"});
  ASSERT_EQ(packed.size(), 2u);

  const std::string plain = Bytes(packed[0]) + Bytes("08000000abcd0001c0000207");
  IPv4Header header;
  UText rest = ReadIPv4Header(Range(plain), header);
  EXPECT_EQ(rest.begin, plain.data() + 20);
  EXPECT_EQ(header.tos, 0x10);
  EXPECT_EQ(header.totalLength, 32);
  EXPECT_EQ(header.identification, 0x1234);
  EXPECT_TRUE(header.dontFragment);
  EXPECT_TRUE(header.moreFragments);
  EXPECT_EQ(header.fragmentOffset, 0x0abc);
  EXPECT_EQ(header.ttl, 63);
  EXPECT_EQ(header.protocol, 1);
  EXPECT_EQ(header.source, IPAddress::V4(192, 0, 2, 1));
  EXPECT_EQ(header.destination, IPAddress::V4(198, 51, 100, 7));
  EXPECT_TRUE(header.options.IsEmpty());
  EXPECT_EQ(header.WireSize(), 20u);

  const std::string withOptions = Bytes(packed[1]) + "12345678901";
  rest = ReadIPv4Header(Range(withOptions), header);
  EXPECT_EQ(rest.begin, withOptions.data() + 24);
  EXPECT_EQ(header.options.ToStdString(), Bytes("01010100"));
  EXPECT_EQ(header.WireSize(), 24u);
  // Bit 15 of the flags word means nothing; the offset is the low 13 bits.
  EXPECT_FALSE(header.dontFragment);
  EXPECT_FALSE(header.moreFragments);
  EXPECT_EQ(header.fragmentOffset, 0x1fff);
  EXPECT_EQ(header.ttl, 1);
  EXPECT_EQ(header.protocol, 17);
}

TEST(IPv4Header, RefusesBadVersionsLengthsAndShortInput) {
  const std::string header = Bytes(Python({"header20"}).at(0));
  struct Case {
    const char* what;
    std::string bytes;
    bool reads;
  } cases[] = {
      {"length nibble 5", header, true},
      {"length nibble 4", std::string(1, '\x44') + header.substr(1), false},
      {"length nibble 6 beyond the input", std::string(1, '\x46') + header.substr(1), false},
      {"version 6", std::string(1, '\x65') + header.substr(1), false},
      {"19 bytes", header.substr(0, 19), false},
  };
  for (const Case& c : cases) {
    IPv4Header read;
    if (c.reads) {
      EXPECT_NO_THROW(ReadIPv4Header(Range(c.bytes), read)) << c.what;
    } else {
      ExpectFailure<BadIP4Packet>([&] { ReadIPv4Header(Range(c.bytes), read); }, c.what);
    }
  }
}

TEST(IPv4Packet, VerifiesTheChecksumAndTheTotalLength) {
  // header20 announces 32 bytes in all: 12 bytes of payload.
  const std::string header = Bytes(Python({"header20"}).at(0));
  const std::string payload = Bytes("0800f7ff000000000102030a");
  const std::string datagram = header + payload;

  IPv4Header read;
  const std::string followed = datagram + "tail";
  UText rest = ReadIPv4Packet(Range(followed), read);
  EXPECT_EQ(rest.ToStdString(), "tail");
  EXPECT_EQ(read.payload.ToStdString(), payload);

  std::string altered = datagram;
  altered[10] = static_cast<char>(altered[10] ^ 0x01);
  ExpectFailure<BadIP4Packet>([&] { ReadIPv4Packet(Range(altered), read); }, "altered checksum");

  const std::string truncated = datagram.substr(0, 28);
  ExpectFailure<IP4PacketTooLong>([&] { ReadIPv4Packet(Range(truncated), read); }, "truncated");
  // Without the total length consulted the same bytes read, with what is there as payload.
  ReadIPv4HeaderAndPayload(Range(truncated), read);
  EXPECT_EQ(read.payload.ToStdString(), payload.substr(0, 8));
  ReadIPv4HeaderAndPayload(Range(altered), read);
  EXPECT_EQ(read.payload.ToStdString(), payload);
}

TEST(IcmpMessage, WritesEchoRequestsThatVerify) {
  const std::uint16_t identifier = 0xbeef;
  const std::string data = Bytes("c0000207");
  IcmpEcho echo;
  echo.identifier = identifier;
  echo.sequence = 10 * 256;
  echo.data = Range(data);
  char body[8];
  const MutableUText afterBody = WriteIcmpEcho(MutableUText(body, sizeof body), echo);
  EXPECT_EQ(afterBody.begin, body + 8);

  IcmpMessage message;
  message.type = IcmpType::EchoRequest;
  message.body = UText(body, sizeof body);
  char out[12];
  const MutableUText rest = WriteIcmpMessage(MutableUText(out, sizeof out), message);
  EXPECT_TRUE(rest.IsEmpty());
  const std::string request = Bytes(Python({"echo 48879 2560 c0000207"}).at(0));
  EXPECT_EQ(TestPeer::Hex(out, sizeof out), TestPeer::Hex(request));
  EXPECT_EQ(InternetChecksum(UText(out, sizeof out)), 0);

  // An ICMPv6 request leaves its checksum to the platform.
  message.type = Icmp6Type::EchoRequest;
  WriteIcmpMessage(MutableUText(out, sizeof out), message);
  EXPECT_EQ(TestPeer::Hex(out, 4), "80000000");

  const IcmpMessage verified = ReadVerifiedIcmpMessage(Range(request));
  EXPECT_EQ(verified.type, 8);
  EXPECT_EQ(verified.code, 0);
  const IcmpEcho readEcho = ReadIcmpEcho(verified.body);
  EXPECT_EQ(readEcho.identifier, identifier);
  EXPECT_EQ(readEcho.sequence, 2560);
  EXPECT_EQ(readEcho.data.ToStdString(), data);

  std::string corrupted = request;
  corrupted[9] = static_cast<char>(corrupted[9] ^ 0x40);
  ExpectFailure<BadICMPMessage>([&] { ReadVerifiedIcmpMessage(Range(corrupted)); }, "wrong checksum");
  EXPECT_EQ(ReadIcmpMessage(Range(corrupted)).type, 8) << "the plain reader does not look at the checksum";
}

TEST(IcmpMessage, ShortInputsAndOutputsFailBeforeTouchingAnything) {
  const std::string three = "abc";
  const std::string four = "abcd";
  ExpectFailure<BadICMPMessage>([&] { ReadIcmpMessage(Range(three)); }, "3-byte message");
  ExpectFailure<ICMPEchoTooShort>([&] { ReadIcmpEcho(Range(three)); }, "3-byte echo");
  ExpectFailure<ICMPErrorTooShort>([&] { ReadIcmpErrorBody(Range(three)); }, "3-byte error body");
  EXPECT_TRUE(ReadIcmpMessage(Range(four)).body.IsEmpty());
  EXPECT_TRUE(ReadIcmpEcho(Range(four)).data.IsEmpty());
  EXPECT_TRUE(ReadIcmpErrorBody(Range(four)).IsEmpty());
  EXPECT_EQ(ReadIcmpErrorBody(Range(four + "quoted")).ToStdString(), "quoted");

  const std::string sixteen(16, '\x5a');
  IcmpEcho echo;
  echo.identifier = 1;
  echo.sequence = 2;
  echo.data = Range(sixteen);
  char out[20];
  std::memset(out, 0x11, sizeof out);
  ExpectFailure<ICMPEchoTooLong>([&] { WriteIcmpEcho(MutableUText(out, 19), echo); }, "echo into 19 bytes");
  EXPECT_EQ(TestPeer::Hex(out, sizeof out), std::string(40, '1'));
  const MutableUText rest = WriteIcmpEcho(MutableUText(out, 20), echo);
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(TestPeer::Hex(out, 4), "00010002");

  IcmpMessage message;
  message.type = IcmpType::EchoRequest;
  message.body = Range(sixteen);
  std::memset(out, 0x11, sizeof out);
  ExpectFailure<ICMPMessageTooLong>([&] { WriteIcmpMessage(MutableUText(out, 19), message); }, "message into 19");
  EXPECT_EQ(TestPeer::Hex(out, sizeof out), std::string(40, '1'));
}
