// The DNS-format codecs: header flags, names written from text, cursors over stored names
// (pointers, loops, comparisons), the compressor, and the record data, with dnspython reading
// what the writers produce.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/probes/dns_name.h"
#include "agent/probes/dns_records.h"
#include "agent/probes/tests/probes_test_support.h"

namespace {

using ProbesTest::Unhex;

std::string Hex(const std::string& bytes) { return TestPeer::Hex(bytes); }
std::string Bytes(UText text) { return text.ToStdString(); }
UText TextOf(const std::string& bytes) { return UText(bytes.data(), bytes.size()); }

// The bytes that a name writer produces for `text` (an empty string when it raises).
template <typename Writer>
std::string Written(Writer writer, const std::string& text, std::size_t room = 600) {
  std::string buffer(room, '\0');
  const MutableUText rest = writer(MutableUText(buffer.data(), buffer.size()), TextOf(text));
  buffer.resize(static_cast<std::size_t>(rest.begin - buffer.data()));
  return buffer;
}

std::string Absolute(const std::string& text) { return Written(WriteAbsoluteDNSName, text); }

std::string Repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

template <typename Failure, typename Operation>
std::string MessageOf(Operation operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure.GetMessage().ToStdString();
  }
  return "(nothing raised)";
}

std::string DumpWithDnsPython(const std::string& messages) {
  return ProbesTest::RunPythonFile(TVK_TEST_DATA_DIR "/dns_dump.py", messages);
}

TEST(DNSMessageHeader, FlagBitsOnTheWire) {
  struct Case {
    DNSMessageHeader header;
    unsigned flags;
  } cases[] = {
      {{.id = 0x1234, .qr = true, .aa = true, .rd = true}, 0x8500},
      {{.qr = true, .rd = true, .ra = true}, 0x8180},
      {{.qr = true, .opcode = 5, .tc = true, .rcode = 3}, 0xAA03},
      {{.opcode = 2, .ra = true, .rcode = 5}, 0x1085},
      {{.qr = true}, 0x8000},
  };
  std::string wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    char bytes[12];
    const MutableUText rest = DNSMessageHeader::Write(MutableUText(bytes, sizeof bytes), c.header);
    EXPECT_EQ(rest.begin, bytes + 12);
    EXPECT_EQ((static_cast<unsigned char>(bytes[2]) << 8) | static_cast<unsigned char>(bytes[3]), c.flags);

    DNSMessageHeader back;
    EXPECT_EQ(DNSMessageHeader::Read(UText(bytes, sizeof bytes), back).begin, bytes + 12);
    EXPECT_EQ(back.id, c.header.id);
    EXPECT_EQ(back.qr, c.header.qr);
    EXPECT_EQ(back.opcode, c.header.opcode);
    EXPECT_EQ(back.aa, c.header.aa);
    EXPECT_EQ(back.tc, c.header.tc);
    EXPECT_EQ(back.rd, c.header.rd);
    EXPECT_EQ(back.ra, c.header.ra);
    EXPECT_EQ(back.rcode, c.header.rcode);
    wire += Hex(std::string(bytes, sizeof bytes)) + "\n";
  }

  // The Z bits are ignored on reading.
  DNSMessageHeader read;
  const std::string withZ = Unhex("0000" "81f0" "0001000200030004");
  DNSMessageHeader::Read(TextOf(withZ), read);
  EXPECT_TRUE(read.qr && read.rd && read.ra);
  EXPECT_EQ(read.rcode, 0);
  EXPECT_EQ(read.qdcount, 1);
  EXPECT_EQ(read.ancount, 2);
  EXPECT_EQ(read.nscount, 3);
  EXPECT_EQ(read.arcount, 4);

  if (ProbesTest::DnsPython().empty()) GTEST_SKIP() << "python3-dnspython missing";
  EXPECT_EQ(DumpWithDnsPython(wire),
            "header id=4660 flags=0x8500 qd=0 an=0 ns=0 ar=0\n"
            "header id=0 flags=0x8180 qd=0 an=0 ns=0 ar=0\n"
            "header id=0 flags=0xaa03 qd=0 an=0 ns=0 ar=0\n"
            "header id=0 flags=0x1085 qd=0 an=0 ns=0 ar=0\n"
            "header id=0 flags=0x8000 qd=0 an=0 ns=0 ar=0\n");
}

TEST(DNSMessageHeader, ShortRangesAreRefused) {
  char bytes[12] = {};
  DNSMessageHeader header;
  EXPECT_THROW(DNSMessageHeader::Read(UText(bytes, 11), header), BadDNSMessageHeader);
  EXPECT_THROW(DNSMessageHeader::Read(UText(), header), BadDNSMessageHeader);
  EXPECT_THROW(DNSMessageHeader::Write(MutableUText(bytes, 11), header), DNSMessageHeaderTooLong);
}

TEST(DNSNameWriting, FinalDotFormsGiveOneName) {
  const std::string full = "\x06relay1\x07" "example\x03" "com" + std::string(1, '\0');
  ASSERT_EQ(full.size(), 20u);
  const std::string relative = full.substr(0, 19);
  struct Case {
    const char* text;
    bool relativeAccepted;
  } cases[] = {{"relay1.example.com", true}, {"relay1.example.com.", true}, {"relay1.example.com..", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Hex(Absolute(c.text)), Hex(full));
    if (c.relativeAccepted)
      EXPECT_EQ(Hex(Written(WriteRelativeDNSName, c.text)), Hex(relative));
    else
      EXPECT_EQ(MessageOf<BadDNSName>([&] { Written(WriteRelativeDNSName, c.text); }),
                "WriteRelativeDNSName(): component is empty for name = .");
  }
  EXPECT_EQ(Hex(Absolute("")), "00");
  EXPECT_EQ(Hex(Absolute(".")), "00");
  EXPECT_EQ(Written(WriteRelativeDNSName, ""), "");
}

TEST(DNSNameWriting, EmptyComponentsAreRefused) {
  struct Case {
    const char* text;
    const char* absoluteMessage;
    const char* relativeMessage;
  } cases[] = {
      {"a..b", "WriteAbsoluteDNSName(): component is empty for name = .b",
       "WriteRelativeDNSName(): component is empty for name = .b"},
      {".a", "WriteAbsoluteDNSName(): component is empty for name = .a",
       "WriteRelativeDNSName(): component is empty for name = .a"},
      {"..", "WriteAbsoluteDNSName(): component is empty for name = ..",
       "WriteRelativeDNSName(): component is empty for name = .."},
      {"a...", "WriteAbsoluteDNSName(): component is empty for name = ..",
       "WriteRelativeDNSName(): component is empty for name = .."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MessageOf<BadDNSName>([&] { Absolute(c.text); }), c.absoluteMessage);
    EXPECT_EQ(MessageOf<BadDNSName>([&] { Written(WriteRelativeDNSName, c.text); }), c.relativeMessage);
  }
}

TEST(DNSNameWriting, LabelLengthAndRoom) {
  const std::string label63(63, 'x'), label64(64, 'y');
  EXPECT_EQ(Absolute(label63), std::string(1, '\x3f') + label63 + std::string(1, '\0'));
  // The length is checked before the room, so a large destination does not help and a tiny
  // one does not change the failure.
  EXPECT_EQ(MessageOf<BadDNSName>([&] { Absolute(label64); }),
            "WriteDNSNameComponent(): component length >= 64, component = " + label64);
  EXPECT_EQ(MessageOf<BadDNSName>([&] { Written(WriteDNSNameComponent, label64, 1); }),
            "WriteDNSNameComponent(): component length >= 64, component = " + label64);
  EXPECT_EQ(MessageOf<DNSNameTooLong>([&] { Written(WriteDNSNameComponent, "relay", 5); }),
            "WriteDNSNameComponent(): component length +1 > destination, component = relay");
  EXPECT_EQ(Hex(Written(WriteDNSNameComponent, "relay", 6)), "0572656c6179");
  EXPECT_EQ(MessageOf<DNSNameTooLong>([&] { Written(WriteAbsoluteDNSName, "relay", 6); }),
            "WriteDNSNameComponent(): component length +1 > destination, component = ");
  EXPECT_THROW(WriteRootLabel(MutableUText()), DNSNameTooLong);
}

TEST(DNSCompressedName, ReadFindsTheStoredBytes) {
  struct Case {
    std::string bytes;
    std::size_t size;  // 0: refused
  } cases[] = {
      {std::string("\0", 1), 1},
      {std::string("\x01" "a\0rest", 7), 3},
      {"\x01" "a\xc0\x0c", 4},
      {"\xc0\x0c\x01", 2},
      {"\xff\xff", 2},
      {"", 0},
      {"\x01" "a", 0},       // nothing after the label
      {"\x02" "ab", 0},      // the label runs to the end
      {"\x03" "ab", 0},      // and past it
      {"\x40" "a\0", 0},     // 64
      {"\xbf" "a\0", 0},     // 191
      {"\x01" "a\xc0", 0},   // a pointer cut short
      {"\x01" "a\x80\0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    DNSCompressedName name;
    if (c.size == 0) {
      EXPECT_THROW(DNSCompressedName::Read(TextOf(c.bytes), name), BadDNSCompressedName);
      continue;
    }
    const UText rest = DNSCompressedName::Read(TextOf(c.bytes), name);
    EXPECT_EQ(name.Size(), c.size);
    EXPECT_EQ(rest.begin, c.bytes.data() + c.size);
    EXPECT_EQ(rest.end, c.bytes.data() + c.bytes.size());

    char copy[8];
    EXPECT_THROW(DNSCompressedName::Write(MutableUText(copy, c.size - 1), name), DNSCompressedNameTooLong);
    EXPECT_EQ(DNSCompressedName::Write(MutableUText(copy, sizeof copy), name).begin, copy + c.size);
    EXPECT_EQ(std::string(copy, c.size), c.bytes.substr(0, c.size));
  }
}

TEST(DNSName, CursorRefusesWhatItCannotWalk) {
  // 0: "abc", 5: a pointer to 0, 7: a pointer to the pointer.
  const std::string message = std::string("\x03" "abc\0\xc0\x00\xc0\x05", 9);
  struct Case {
    std::string message;
    std::size_t position;
    std::string failure;
  } cases[] = {
      {message, 7, "DNSName(): *name >= uncompressedEnd, *name= 192"},
      {std::string("\x00\x00\xc0\x09", 4), 2, "DNSName(): offset >= message.Length(), theMessage = " + std::string("\0\0\xc0\x09", 4)},
      {std::string("\x00\xc0", 2), 1, "DNSName(): message.End() - name < 2, theMessage = " + std::string("\0\xc0", 2)},
      {std::string("\x40" "a\0", 3), 0, "DNSName(): *name >= uncompressedEnd, *name= 64"},
      {std::string("\x05" "ab", 3), 0, "DNSName():  *name >= message.End() - name, *name= 5"},
      {std::string("\x03" "ab", 3), 0, "DNSName():  *name >= message.End() - name, *name= 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(MessageOf<BadDNSName>([&] { DNSName(TextOf(c.message), c.message.data() + c.position); }), c.failure);
  }

  const DNSName throughPointer(TextOf(message), message.data() + 5);
  EXPECT_EQ(throughPointer.Position(), message.data());
  EXPECT_EQ(throughPointer.MakeString(), "abc.");
  // A label that ends the message leaves nothing to walk on to.
  const std::string cut("\x01" "a", 2);
  EXPECT_THROW(DNSName(TextOf(cut), cut.data()).Next(), BadDNSName);
}

TEST(DNSName, PointerLoopIsRefusedByEveryWalk) {
  // "a" and a pointer back to it, in two copies so that no walk meets the same position.
  const std::string loop("\x01" "a\xc0\x00", 4);
  const std::string other = loop;
  const DNSName a(TextOf(loop), loop.data());
  const DNSName b(TextOf(other), other.data());
  const std::string text = Repeated("a.", 300);
  std::string buffer(1200, '\0');
  DNSNameCompressor compressor(MutableUText(buffer.data(), buffer.size()));

  EXPECT_EQ(MessageOf<BadDNSName>([&] { (void)(a == b); }), "DNSName(): operator== ");
  EXPECT_EQ(MessageOf<BadDNSName>([&] { (void)(a < b); }), "DNSName(): operator < ");
  EXPECT_EQ(MessageOf<BadDNSName>([&] { a.EqualsText(TextOf(text)); }), "DNSName(): operator==  DNSName a, ConstData b");
  EXPECT_EQ(MessageOf<BadDNSName>([&] { a.MakeString(); }), "DNSName(): MakeString() : name = " + Repeated("a.", 255));
  EXPECT_EQ(MessageOf<BadDNSName>([&] { a.MakeUString(IANANamedTextEncoding("UTF-8")); }),
            "DNSName(): MakeUString() : name = " + Repeated("a.", 255));
  EXPECT_EQ(MessageOf<BadDNSName>([&] { a.WriteUncompressed(MutableUText(buffer.data(), buffer.size())); }),
            "DNSName(): operator<<");
  EXPECT_THROW(compressor.Compress(MutableUText(buffer.data(), buffer.size()), a, 256), BadDNSName);
  // The same position is the same name at once.
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a < a);
}

TEST(DNSName, WalksStopAfter255Labels) {
  const std::string longest = Absolute(Repeated("a.", 255));
  const std::string tooLong = Absolute(Repeated("a.", 256));
  const DNSName fits(TextOf(longest), longest.data());
  const DNSName over(TextOf(tooLong), tooLong.data());
  EXPECT_EQ(fits.MakeString(), Repeated("a.", 255));
  EXPECT_TRUE(fits.EqualsText(TextOf(Repeated("a.", 255))));
  const std::string copy = longest;
  EXPECT_TRUE(fits == DNSName(TextOf(copy), copy.data()));
  std::string buffer(1200, '\0');
  EXPECT_EQ(Hex(std::string(buffer.data(), fits.WriteUncompressed(MutableUText(buffer.data(), buffer.size())).begin)),
            Hex(longest));
  DNSNameCompressor compressor(MutableUText(buffer.data(), buffer.size()));
  EXPECT_EQ(compressor.Compress(MutableUText(buffer.data(), buffer.size()), fits, 256).begin - buffer.data(), 511);

  EXPECT_THROW(over.MakeString(), BadDNSName);
  EXPECT_THROW(over.EqualsText(TextOf(Repeated("a.", 256))), BadDNSName);
  EXPECT_THROW(over.WriteUncompressed(MutableUText(buffer.data(), buffer.size())), BadDNSName);
  DNSNameCompressor second(MutableUText(buffer.data(), buffer.size()));
  EXPECT_EQ(MessageOf<BadDNSName>([&] { second.Compress(MutableUText(buffer.data(), buffer.size()), over, 256); }),
            "DNSNameCompressor::Compress(), name = .");  // what is left when the depth runs out
}

TEST(DNSName, ComparisonsFoldOnlyASCIICase) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // -1: a first, 0: equal, 1: b first
  } cases[] = {
      {"Relay1.EXAMPLE.com.", "relay1.example.com", 0},
      {"a.b", "a.b.c", -1},
      {"ab.z", "a.z", 1},
      {"a", "B", -1},
      {"", "a", -1},
      {"", ".", 0},
      {"relay.example.com", "relay.example.org", -1},
      {"z.a", "a.z", 1},
      {"\xc4", "\xe4", -1},  // no case outside ASCII
      {"[", "a", -1},        // folded to lower case: '[' sorts before 'a' though after 'A'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const std::string aBytes = Absolute(c.a), bBytes = Absolute(c.b);
    const DNSName a(TextOf(aBytes), aBytes.data()), b(TextOf(bBytes), bBytes.data());
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(b == a, c.order == 0);
    EXPECT_EQ(a < b, c.order < 0);
    EXPECT_EQ(b < a, c.order > 0);
    EXPECT_EQ(a.EqualsText(c.b), c.order == 0);
  }
}

TEST(DNSName, EqualsTextTakesOneFinalDot) {
  const std::string bytes = Absolute("relay1.example.com");
  const DNSName name(TextOf(bytes), bytes.data());
  struct Case {
    const char* text;
    bool equal;
  } cases[] = {
      {"relay1.example.com", true},  {"RELAY1.Example.com.", true}, {"relay1.example.com..", true},
      {"relay1.example", false},     {"relay1.example.co", false},  {"relay1.example.com.x", false},
      {"relay1Xexample.com", false}, {"relay1.example.comx", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(name.EqualsText(c.text), c.equal) << c.text;
  EXPECT_TRUE(DNSName().EqualsText(""));
  EXPECT_TRUE(DNSName().EqualsText("."));
  EXPECT_FALSE(DNSName().EqualsText("a"));
}

TEST(DNSName, TextForms) {
  const std::string bytes = Absolute("relay1.example.com");
  EXPECT_EQ(DNSName(TextOf(bytes), bytes.data()).MakeString(), "relay1.example.com.");
  EXPECT_EQ(DNSName().MakeString(), ".");
  const std::string root(1, '\0');
  EXPECT_EQ(DNSName(TextOf(root), root.data()).MakeString(), ".");

  // Label bytes are taken in the encoding given.
  const std::string latin1 = Absolute("k\xf6ln.example");
  const DNSName name(TextOf(latin1), latin1.data());
  EXPECT_EQ(Bytes(name.MakeUString(IANANamedTextEncoding("ISO-8859-1")).AsUText()), "k\xc3\xb6ln.example.");
  EXPECT_EQ(MessageOf<BadDNSName>([&] { name.MakeUString(IANANamedTextEncoding("UTF-8")); }),
            "DNSName(): MakeUString() failed the transcoder");
  EXPECT_EQ(MessageOf<BadDNSName>([&] { name.MakeUString(IANANamedTextEncoding("US-ASCII")); }),
            "DNSName(): MakeUString() failed the transcoder");
}

TEST(DNSNameCompressor, RepeatedNamesBecomePointers) {
  std::string message(12, '\0');
  message.resize(200);
  DNSNameCompressor compressor(MutableUText(message.data(), message.size()));
  MutableUText free(message.data() + 12, message.data() + message.size());
  const auto compress = [&](const std::string& text) {
    const std::string bytes = Absolute(text);
    char* start = free.begin;
    free = compressor.Compress(free, DNSName(TextOf(bytes), bytes.data()), 256);
    return Hex(std::string(start, free.begin));
  };
  EXPECT_EQ(compress("relay1.example.com"), Hex(Absolute("relay1.example.com")));
  EXPECT_EQ(compress("Relay1.example.COM"), "c00c");
  EXPECT_EQ(compress("a.example.com"), "0161c013");  // "example.com" stands at 12 + 7
  EXPECT_EQ(compress("a.example.com"), "c022");  // behind the pointer at 32
  EXPECT_EQ(compress("com"), "c01b");
  EXPECT_EQ(compress("b.a.example.com"), "0162c022");
  EXPECT_EQ(compress(""), "00");
  EXPECT_EQ(compress("other"), Hex(Absolute("other")));

  // A pointer needs two free bytes.
  const std::string bytes = Absolute("other");
  EXPECT_EQ(MessageOf<DNSNameTooLong>([&] {
              compressor.Compress(MutableUText(free.begin, 1), DNSName(TextOf(bytes), bytes.data()), 256);
            }),
            "DNSNameCompressor::WriteCompressionPointer(), destination= " + std::string(1, '\0'));
}

TEST(DNSNameCompressor, RemembersOnlyWhatAPointerReaches) {
  std::string message(20000, '\0');
  DNSNameCompressor compressor(MutableUText(message.data(), message.size()));
  const std::string bytes = Absolute("far.example");
  const DNSName name(TextOf(bytes), bytes.data());
  // "far" would start at 0x3ffc and its suffix "example" at 0x4000.
  MutableUText free(message.data() + 0x3ffc, message.data() + message.size());
  free = compressor.Compress(free, name, 256);
  char* second = free.begin;
  free = compressor.Compress(free, name, 256);
  EXPECT_EQ(Hex(std::string(second, free.begin)), "fffc");
  const std::string other = Absolute("near.example");
  second = free.begin;
  free = compressor.Compress(free, DNSName(TextOf(other), other.data()), 256);
  EXPECT_EQ(Hex(std::string(second, free.begin)), Hex(other));  // "example" lies beyond reach
}

TEST(DNSNameCompressor, DnsPythonReadsCompressedMessages) {
  if (ProbesTest::DnsPython().empty()) GTEST_SKIP() << "python3-dnspython missing";
  std::string buffer(512, '\0');
  DNSNameCompressor compressor(MutableUText(buffer.data(), buffer.size()));
  MutableUText free(buffer.data() + 12, buffer.data() + buffer.size());
  const auto name = [](const std::string& bytes) { return DNSName(TextOf(bytes), bytes.data()); };
  const std::string q = Absolute("_relay._tcp.example.com"), a = Absolute("host.example.com"),
                    b = Absolute("HOST.example.com"), c = Absolute("other.tcp.example.com");
  free = DNSQuestion::WriteCompressed(free, name(q), DNSType::SRV, DNSClassIN, compressor);
  const std::string address = Unhex("c0000207");
  free = DNSRecord::WriteCompressed(free, name(a), DNSType::A, DNSClassIN, 300, TextOf(address), compressor);
  const std::string otherAddress = Unhex("c0000208");
  free = DNSRecord::WriteCompressed(free, name(b), DNSType::A, DNSClassIN, 300, TextOf(otherAddress), compressor);
  free = DNSRecord::WriteCompressed(free, name(c), DNSType::A, DNSClassIN, 7, TextOf(address), compressor);
  free = DNSRecord::WriteCompressed(free, name(q), DNSType::TXT, DNSClassIN, 0, "\x03" "abc", compressor);
  DNSMessageHeader header;
  header.qr = true;
  header.qdcount = 1;
  header.ancount = 4;
  DNSMessageHeader::Write(MutableUText(buffer.data(), 12), header);
  const std::string message(buffer.data(), free.begin);
  EXPECT_EQ(DumpWithDnsPython(Hex(message) + "\n"),
            "header id=0 flags=0x8000 qd=1 an=4 ns=0 ar=0\n"
            "QD _relay._tcp.example.com. SRV IN\n"
            "AN host.example.com. 300 IN A 192.0.2.7\n"
            "AN host.example.com. 300 IN A 192.0.2.8\n"
            "AN other.tcp.example.com. 7 IN A 192.0.2.7\n"
            "AN _relay._tcp.example.com. 0 IN TXT 03616263\n");
  // The repeated owners and the shared suffixes are pointers: a question of 29 bytes, then
  // records of 10 fixed bytes, their data, and names of 7, 2, 12 and 2 bytes.
  EXPECT_EQ(message.size(), 12u + 29 + (7 + 14) + (2 + 14) + (12 + 14) + (2 + 14));
}

TEST(DNSQuestionAndRecord, BoundariesOfTheFixedParts) {
  DNSQuestion question;
  const std::string shortQuestion = Absolute("a") + Unhex("002100");
  EXPECT_THROW(DNSQuestion::Read(TextOf(shortQuestion), question), BadDNSQuestion);
  const std::string fullQuestion = Absolute("a") + std::string("\x00\x21\x00\x01", 4) + "x";
  EXPECT_EQ(DNSQuestion::Read(TextOf(fullQuestion), question).Length(), 1u);
  EXPECT_EQ(question.qtype, DNSType::SRV);
  EXPECT_EQ(question.qclass, DNSClassIN);
  EXPECT_EQ(question.WireSize(), 7u);
  char out[8];
  EXPECT_THROW(DNSQuestion::Write(MutableUText(out, 6), question), DNSQuestionTooLong);
  EXPECT_EQ(DNSQuestion::Write(MutableUText(out, 8), question).begin, out + 7);
  EXPECT_EQ(std::string(out, 7), fullQuestion.substr(0, 7));

  const std::string name = Absolute("a");
  const std::string fixed = Unhex("00010001" "0000012c" "0004");
  struct Case {
    std::string bytes;
    bool readable;
  } cases[] = {
      {name + fixed + Unhex("c0000207"), true},
      {name + fixed + Unhex("c0000207") + "tail", true},
      {name + fixed + Unhex("c00002"), false},  // RDATA cut short
      {name + fixed.substr(0, 9), false},      // fixed part cut short
      {"\x05" "ab", false},                    // the name itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    DNSRecord record;
    if (!c.readable) {
      EXPECT_ANY_THROW(DNSRecord::Read(TextOf(c.bytes), record));
      continue;
    }
    const UText rest = DNSRecord::Read(TextOf(c.bytes), record);
    EXPECT_EQ(rest.begin, c.bytes.data() + 17);
    EXPECT_EQ(record.type, DNSType::A);
    EXPECT_EQ(record.ttl, 300u);
    EXPECT_EQ(Hex(Bytes(record.rdata)), "c0000207");
    EXPECT_EQ(record.WireSize(), 17u);
    char copy[17];
    EXPECT_THROW(DNSRecord::Write(MutableUText(copy, 16), record), DNSRecordTooLong);
    DNSRecord::Write(MutableUText(copy, 17), record);
    EXPECT_EQ(std::string(copy, 17), c.bytes.substr(0, 17));
  }
  DNSRecord shortFixed;
  EXPECT_THROW(DNSRecord::Read(TextOf(cases[3].bytes), shortFixed), BadDNSRecord);
  EXPECT_THROW(DNSRecord::Read(TextOf(cases[2].bytes), shortFixed), BadDNSRecord);

  // RDATA beyond what RDLENGTH can say.
  const std::string huge(65536, 'x');
  std::string room(70000, '\0');
  DNSRecord big;
  big.name = DNSCompressedName{name.data(), name.data() + name.size()};
  big.rdata = TextOf(huge);
  EXPECT_THROW(DNSRecord::Write(MutableUText(room.data(), room.size()), big), DNSRecordTooLong);
  DNSNameCompressor compressor(MutableUText(room.data(), room.size()));
  const DNSName owner(TextOf(name), name.data());
  EXPECT_THROW(DNSRecord::WriteCompressed(MutableUText(room.data(), room.size()), owner, 16, 1, 0, TextOf(huge),
                                          compressor),
               DNSRecordTooLong);
  EXPECT_THROW(DNSRecord::WriteCompressed(MutableUText(room.data(), 13), owner, 1, 1, 0, "abcd", compressor),
               DNSRecordTooLong);
  EXPECT_THROW(DNSQuestion::WriteCompressed(MutableUText(room.data(), 5), owner, 1, 1, compressor),
               DNSQuestionTooLong);
}

TEST(DNSRecordData, TTLRecords) {
  struct Case {
    std::string rdata;
    int value;  // -1: not a TTL record
  } cases[] = {
      {std::string("\x0bVantorTTL=\x05", 12), 5},
      {std::string("\x0bVantorTTL=\x00", 12), 0},
      {std::string("\x0bVantorTTL=\xff" "more", 16), 255},
      {std::string("\x0bvantorttl=\x05", 12), -1},
      {std::string("\x0bVantorTTL=", 11), -1},
      {std::string("\x0aVantorTTL=\x05", 12), -1},
      {std::string("\x05hello", 6), -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.rdata));
    EXPECT_EQ(DNSVantorTTLRecordData::IsValid(TextOf(c.rdata)), c.value >= 0);
    std::uint8_t value = 0;
    if (c.value < 0) {
      EXPECT_THROW(DNSVantorTTLRecordData::Read(TextOf(c.rdata), value), BadDNSVantorTTLRecordData);
      continue;
    }
    EXPECT_EQ(DNSVantorTTLRecordData::Read(TextOf(c.rdata), value).begin, c.rdata.data() + 12);
    EXPECT_EQ(value, c.value);
    char written[12];
    EXPECT_THROW(DNSVantorTTLRecordData::Write(MutableUText(written, 11), value), DNSVantorTTLRecordDataTooLong);
    DNSVantorTTLRecordData::Write(MutableUText(written, 12), value);
    EXPECT_EQ(std::string(written, 12), c.rdata.substr(0, 12));
  }
}

TEST(DNSRecordData, AddressRecords) {
  struct Case {
    std::string rdata;
    bool ipv6;
    const char* address;  // null: refused
  } cases[] = {
      {Unhex("0a010203"), false, "10.1.2.3"},
      {Unhex("0a0102030405"), false, "10.1.2.3"},
      {Unhex("0a0102"), false, nullptr},
      {"", false, nullptr},
      {Unhex("20010db8000000000000000000000001"), true, "2001:db8::1"},
      {Unhex("20010db8000000000000000000000001ffff"), true, "2001:db8::1"},
      {Unhex("20010db80000000000000000000000"), true, nullptr},
      {Unhex("0a010203"), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.rdata));
    IPAddress address;
    address.isIPv6 = c.ipv6;
    if (!c.address) {
      EXPECT_THROW(DNSIP4Or6AddressRecordData::Read(TextOf(c.rdata), address), BadDNSIP4Or6AddressRecordData);
      continue;
    }
    const UText rest = DNSIP4Or6AddressRecordData::Read(TextOf(c.rdata), address);
    EXPECT_EQ(rest.begin, c.rdata.data() + (c.ipv6 ? 16 : 4));
    EXPECT_TRUE(address.IsValid());
    EXPECT_EQ(address.IsIPv6(), c.ipv6);
    EXPECT_EQ(IPAddress::Format(address).ToStdString(), c.address);
    char written[16];
    const std::size_t size = c.ipv6 ? 16 : 4;
    EXPECT_THROW(DNSIP4Or6AddressRecordData::Write(MutableUText(written, size - 1), address),
                 DNSIP4Or6AddressRecordDataTooLong);
    EXPECT_EQ(DNSIP4Or6AddressRecordData::Write(MutableUText(written, 16), address).begin, written + size);
    EXPECT_EQ(std::string(written, size), c.rdata.substr(0, size));
  }
}

TEST(DNSRecordData, ServiceRecords) {
  const std::string rdata = Unhex("0001000acc4b") + Absolute("relay.example") + "x";
  DNSServiceRecordData srv;
  EXPECT_EQ(DNSServiceRecordData::Read(TextOf(rdata), srv).Length(), 1u);
  EXPECT_EQ(srv.priority, 1);
  EXPECT_EQ(srv.weight, 10);
  EXPECT_EQ(srv.port, 52299);
  EXPECT_EQ(Bytes(srv.target.Bytes()), Absolute("relay.example"));
  EXPECT_EQ(srv.WireSize(), 6 + 15u);
  char written[21];
  EXPECT_THROW(DNSServiceRecordData::Write(MutableUText(written, 20), srv), DNSServiceRecordDataTooLong);
  DNSServiceRecordData::Write(MutableUText(written, 21), srv);
  EXPECT_EQ(std::string(written, 21), rdata.substr(0, 21));

  const std::string pointerTarget = Unhex("000000000050c00c");
  EXPECT_EQ(DNSServiceRecordData::Read(TextOf(pointerTarget), srv).Length(), 0u);
  EXPECT_EQ(srv.target.Size(), 2u);

  for (const std::string& bad : {Unhex("0001000acc"), std::string(), Unhex("0001000acc4b"), Unhex("0001000acc4b05ab")}) {
    SCOPED_TRACE(Hex(bad));
    EXPECT_ANY_THROW(DNSServiceRecordData::Read(TextOf(bad), srv));
  }
  EXPECT_THROW(DNSServiceRecordData::Read(TextOf(Unhex("0001000acc")), srv), BadDNSServiceRecordData);
  EXPECT_THROW(DNSServiceRecordData::Read(TextOf(Unhex("0001000acc4b")), srv), BadDNSCompressedName);
}

}  // namespace
