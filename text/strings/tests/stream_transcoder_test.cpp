// Transcoders between every pair of encodings on a table of valid and malformed texts, with
// Python's codecs as the outside oracle for the expected bytes and for what is malformed; the
// same texts fed in pieces split at every position; every Unicode scalar value against
// iconv(3); and the held-over sequences, buffering and named-encoding routing.
#include <gtest/gtest.h>
#include <iconv.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/peer.h"
#include "text/strings/stream_transcoder.h"

namespace {

struct Sample {
  const char* source;  // utf-8, utf-16, utf-32, latin-1 or ascii
  std::vector<std::uint32_t> units;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      // Well-formed UTF-8, including the edges of each sequence length.
      {"utf-8", {}},
      {"utf-8", {'A'}},
      {"utf-8", {0x00, 0x7F}},
      {"utf-8", {0xC2, 0x80, 0xDF, 0xBF}},
      {"utf-8", {0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBF}},
      {"utf-8", {0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}},
      {"utf-8", {'h', 0xC3, 0xA9, 'l', 0xE2, 0x82, 0xAC, 0xF0, 0x9D, 0x84, 0x9E, '!'}},
      // Malformed UTF-8: overlong forms, surrogates, beyond U+10FFFF, stray and cut-off bytes.
      {"utf-8", {0xC0, 0x80}},
      {"utf-8", {0xC0, 0xAF}},
      {"utf-8", {0xC1, 0xBF}},
      {"utf-8", {0xE0, 0x80, 0xAF}},
      {"utf-8", {0xE0, 0x9F, 0xBF}},
      {"utf-8", {0xED, 0xA0, 0x80}},
      {"utf-8", {0xED, 0xBF, 0xBF}},
      {"utf-8", {0xF0, 0x80, 0x80, 0xAF}},
      {"utf-8", {0xF0, 0x8F, 0xBF, 0xBF}},
      {"utf-8", {0xF4, 0x90, 0x80, 0x80}},
      {"utf-8", {0xF5, 0x80, 0x80, 0x80}},
      {"utf-8", {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {"utf-8", {0xFF}},
      {"utf-8", {0x80}},
      {"utf-8", {'a', 0xBF}},
      {"utf-8", {0xC3}},
      {"utf-8", {0xE2, 0x82}},
      {"utf-8", {0xF0, 0x9F, 0x98}},
      {"utf-8", {0xC3, 0x28}},
      {"utf-8", {0xE2, 0x28, 0xA1}},
      {"utf-8", {0x61, 0xC3}},
      // UTF-16 units.
      {"utf-16", {}},
      {"utf-16", {'a', 0xE9, 0x20AC, 0xD834, 0xDD1E, 0xFFFF, 0xDBFF, 0xDFFF}},
      {"utf-16", {0xD7FF, 0xE000, 0x0000}},
      {"utf-16", {0xD800}},
      {"utf-16", {0xDC00}},
      {"utf-16", {0xD800, 0x0041}},
      {"utf-16", {0xDC00, 0xD800}},
      {"utf-16", {0x0041, 0xDC00}},
      {"utf-16", {0xD800, 0xD800, 0xDC00}},
      // UTF-32 units.
      {"utf-32", {'a', 0xE9, 0x20AC, 0x1D11E, 0x10FFFF, 0xFFFD, 0xD7FF, 0xE000}},
      {"utf-32", {0xD800}},
      {"utf-32", {0xDFFF}},
      {"utf-32", {0x110000}},
      {"utf-32", {0xFFFFFFFF}},
      // Eight-bit sources.
      {"latin-1", {'a', 0x00, 0x7F, 0x80, 0xA0, 0xE9, 0xFF}},
      {"ascii", {'a', 0x00, 0x7F}},
      {"ascii", {'a', 0x80}},
      {"ascii", {0xFF}},
  };
  return samples;
}

std::string UnitBytes(const Sample& s) {
  std::string bytes;
  for (std::uint32_t u : s.units) {
    const std::string source = s.source;
    if (source == "utf-16") {
      const char16_t v = static_cast<char16_t>(u);
      bytes.append(reinterpret_cast<const char*>(&v), 2);
    } else if (source == "utf-32") {
      bytes.append(reinterpret_cast<const char*>(&u), 4);
    } else {
      bytes += static_cast<char>(u);
    }
  }
  return bytes;
}

// Python's strict codecs: per sample either "ERR" or the UTF-8, UTF-16 and UTF-32 bytes (host order).
std::vector<std::string> PythonOracle() {
  std::ostringstream command;
  command << "python3 -c '"
             "import sys\n"
             "o = sys.byteorder[0] + \"e\"\n"
             "names = {\"utf-16\": \"utf-16-\" + o, \"utf-32\": \"utf-32-\" + o}\n"
             "for a in sys.argv[1:]:\n"
             "  src, data = a.split(\":\")\n"
             "  try:\n"
             "    s = bytes.fromhex(data).decode(names.get(src, src), \"strict\")\n"
             "  except Exception:\n"
             "    print(\"ERR\"); continue\n"
             "  print(\" \".join(s.encode(e).hex() or \"-\" for e in (\"utf-8\", \"utf-16-\" + o, \"utf-32-\" + o)))\n"
             "'";
  for (const Sample& s : Samples()) {
    const std::string bytes = UnitBytes(s);
    command << " " << s.source << ":" << TestPeer::Hex(bytes.data(), bytes.size());
  }
  std::vector<std::string> lines;
  std::istringstream output(TestPeer::Run(command.str()));
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

template <typename T>
std::string Bytes(const AutoUString<T>& s) {
  const std::string hex = TestPeer::Hex(s.begin(), s.Size() * sizeof(typename T::Unit));
  return hex.empty() ? "-" : hex;
}

// Feeds `text` through a transcoder into a builder in pieces of `step` units (0: whole), with
// an empty piece between them; returns the built text or throws.
template <typename To, typename From>
AutoUString<To> Stream(UTextFor<From> text, std::size_t step) {
  UStringBuilder<To> builder(0);
  StreamTranscoder<To, From> transcoder(builder.AsReceiver());
  UTextReceiver<From>& in = transcoder.AsReceiver();
  in.Begin(From());
  if (step == 0) {
    in.Receive(text);
  } else {
    for (const auto* p = text.begin; p < text.end; p += std::min<std::size_t>(step, text.end - p)) {
      in.Receive(UTextFor<From>(p, std::min<std::size_t>(step, text.end - p)));
      in.Receive(UTextFor<From>());
    }
  }
  in.End();
  return builder.Text().Take();
}

// The result of every way of feeding the text: "ERR" for malformed, else the destination's bytes.
template <typename To, typename From>
std::string Convert(UTextFor<From> text, const std::string& where) {
  std::string whole;
  try {
    whole = Bytes(TranscodeUText<To, From>(text));
  } catch (const InvalidTextEncoding&) {
    whole = "ERR";
  }
  for (std::size_t step = 1; step <= 5; ++step) {
    std::string streamed;
    try {
      streamed = Bytes(Stream<To, From>(text, step));
    } catch (const InvalidTextEncoding&) {
      streamed = "ERR";
    }
    EXPECT_EQ(streamed, whole) << where << " in pieces of " << step;
  }
  return whole;
}

TEST(StreamTranscoder, EveryPairAgreesWithPythonCodecs) {
  const std::vector<std::string> oracle = PythonOracle();
  ASSERT_EQ(oracle.size(), Samples().size()) << "python3 did not answer";
  EXPECT_EQ(oracle[1].substr(0, 2), "41");  // "A"
  EXPECT_EQ(oracle[7], "ERR");             // C0 80
  for (std::size_t i = 0; i < Samples().size(); ++i) {
    const Sample& s = Samples()[i];
    const std::string bytes = UnitBytes(s);
    const std::string where = std::string(s.source) + ":" + TestPeer::Hex(bytes.data(), bytes.size());
    std::string expectUTF8 = "ERR", expectUTF16 = "ERR", expectUTF32 = "ERR";
    if (oracle[i] != "ERR") {
      std::istringstream fields(oracle[i]);
      fields >> expectUTF8 >> expectUTF16 >> expectUTF32;
    }
    const std::string source = s.source;
    if (source == "utf-8") {
      const UText text(bytes);
      EXPECT_EQ((Convert<UTF16, UTF8>(text, where)), expectUTF16) << where;
      EXPECT_EQ((Convert<UTF32, UTF8>(text, where)), expectUTF32) << where;
    } else if (source == "utf-16") {
      const UText16 text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
      EXPECT_EQ((Convert<UTF8, UTF16>(text, where)), expectUTF8) << where;
      EXPECT_EQ((Convert<UTF32, UTF16>(text, where)), expectUTF32) << where;
    } else if (source == "utf-32") {
      const UText32 text(reinterpret_cast<const char32_t*>(bytes.data()), bytes.size() / 4);
      EXPECT_EQ((Convert<UTF8, UTF32>(text, where)), expectUTF8) << where;
      EXPECT_EQ((Convert<UTF16, UTF32>(text, where)), expectUTF16) << where;
    } else if (source == "latin-1") {
      EXPECT_EQ((Convert<UTF8, Latin1>(UText(bytes), where)), expectUTF8) << where;
    } else {
      EXPECT_EQ((Convert<UTF8, USAscii>(UText(bytes), where)), expectUTF8) << where;
    }
  }
}

// All 1 112 064 scalar values, converted by us and by the C library's iconv.
TEST(StreamTranscoder, EveryScalarValueMatchesIconv) {
  std::u32string all;
  for (char32_t v = 0; v <= 0x10FFFF; ++v) {
    if (v < 0xD800 || v > 0xDFFF) all += v;
  }
  auto viaIconv = [](const char* to, const char* from, const void* data, std::size_t size) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(size * 4 + 16, '\0');
    char* in = const_cast<char*>(static_cast<const char*>(data));
    char* o = out.data();
    std::size_t inLeft = size, outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
  };
  const char* utf16 = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";
  const char* utf32 = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-32LE" : "UTF-32BE";

  const AutoUString<UTF8> utf8 = TranscodeUText<UTF8, UTF32>(AsUText32(all));
  EXPECT_EQ(utf8.AsUText().ToStdString(), viaIconv("UTF-8", utf32, all.data(), all.size() * 4));
  const AutoUString<UTF16> wide = TranscodeUText<UTF16, UTF8>(utf8.AsUText());
  const std::string wideBytes(reinterpret_cast<const char*>(wide.begin()), wide.Size() * 2);
  EXPECT_EQ(wideBytes, viaIconv(utf16, "UTF-8", utf8.begin(), utf8.Size()));

  // And back, through each path.
  EXPECT_EQ((TranscodeUText<UTF32, UTF16>(wide.AsUText()).AsUText().View()), all);
  EXPECT_EQ((TranscodeUText<UTF32, UTF8>(utf8.AsUText()).AsUText().View()), all);
  EXPECT_EQ((TranscodeUText<UTF8, UTF16>(wide.AsUText())), utf8.AsUText());
  EXPECT_EQ((TranscodeUText<UTF16, UTF32>(AsUText32(all))), wide.AsUText());
}

// Counts the pieces that reach a builder.
class CountingBuilder : UTextReceiver<UTF32> {
 public:
  UTextReceiver<UTF32>& AsReceiver() { return *this; }
  int pieces = 0;
  std::size_t units = 0;

 private:
  void Begin(const UTF32&) override {}
  void Receive(UText32 piece) override {
    ++pieces;
    units += piece.Length();
  }
  void End() override {}
};

TEST(StreamTranscoder, OutputReachesTheSinkInBufferedPieces) {
  CountingBuilder sink;
  StreamTranscoder<UTF32, UTF8> transcoder(sink.AsReceiver());
  transcoder.AsReceiver().Begin(UTF8());
  transcoder.AsReceiver().Receive(std::string(1500, 'x'));
  transcoder.AsReceiver().End();
  EXPECT_EQ(sink.pieces, 2);  // 1024 units, then the rest
  EXPECT_EQ(sink.units, 1500u);
}

TEST(StreamTranscoder, HeldOverSequences) {
  // U+20AC split after its first and second byte.
  UStringBuilder<UTF32> builder(0);
  StreamTranscoder<UTF32, UTF8> transcoder(builder.AsReceiver());
  UTextReceiver<UTF8>& in = transcoder.AsReceiver();
  in.Begin(UTF8());
  in.Receive("\xE2");
  in.Receive("");
  in.Receive("\x82");
  in.Receive("\xAC");
  in.End();
  EXPECT_EQ(builder.Text().AsUText().View(), U"\u20AC");

  // A lone lead byte at End is malformed; completed by the next piece it is a character.
  in.Begin(UTF8());
  in.Receive("\xC3");
  EXPECT_THROW(in.End(), InvalidTextEncoding);
  in.Begin(UTF8());  // Begin clears what was held
  in.Receive("\xC3");
  in.Receive("\xA9");
  in.End();
  EXPECT_EQ(builder.Text().AsUText().View(), U"\u00E9");

  // A prefix that can no longer become well-formed raises without waiting for more bytes.
  in.Begin(UTF8());
  EXPECT_THROW(in.Receive("\xE0\x80"), InvalidTextEncoding);
  in.Begin(UTF8());
  in.Receive("\xF0\x90");
  EXPECT_THROW(in.Receive("\x41"), InvalidTextEncoding);

  // UTF-16: a high surrogate waits for its low half.
  UStringBuilder<UTF8> utf8(0);
  StreamTranscoder<UTF8, UTF16> from16(utf8.AsReceiver());
  UTextReceiver<UTF16>& in16 = from16.AsReceiver();
  in16.Begin(UTF16());
  in16.Receive(AsUText16(u"a\xD834"));
  in16.Receive(AsUText16(u"\xDD1E"));
  in16.End();
  EXPECT_EQ(utf8.Text(), UText("a\xF0\x9D\x84\x9E"));
  in16.Begin(UTF16());
  in16.Receive(AsUText16(u"\xD834"));
  EXPECT_THROW(in16.End(), InvalidTextEncoding);
  in16.Begin(UTF16());
  in16.Receive(AsUText16(u"\xD834"));
  EXPECT_THROW(in16.Receive(AsUText16(u"b")), InvalidTextEncoding);
}

TEST(StreamTranscoder, EdgeValues) {
  EXPECT_EQ((TranscodeUText<UTF16, UTF8>("\xF4\x8F\xBF\xBF").AsUText().View()), u"\xDBFF\xDFFF");
  EXPECT_EQ((TranscodeUText<UTF8, UTF32>(AsUText32(U"\U0010FFFF"))), UText("\xF4\x8F\xBF\xBF"));
  // Strict decoding: the overlong NUL and an encoded surrogate are malformed for every destination.
  EXPECT_THROW((TranscodeUText<UTF32, UTF8>(UText("\xC0\x80", 2))), InvalidTextEncoding);
  EXPECT_THROW((TranscodeUText<UTF32, UTF8>("\xED\xA0\x80")), InvalidTextEncoding);
  EXPECT_THROW((TranscodeUText<UTF16, UTF8>("\xED\xA0\x80")), InvalidTextEncoding);
  EXPECT_THROW((TranscodeUText<UTF8, USAscii>("\x80")), InvalidTextEncoding);
  EXPECT_EQ((TranscodeUText<UTF8, Latin1>("\xE9")), UText("\xC3\xA9"));
}

TEST(SimpleIANATranscoder, RoutesByCanonicalName) {
  UStringBuilder<UTF8> builder(0);
  StreamTranscoder<UTF8, IANANamedTextEncoding> transcoder(builder.AsReceiver());
  UTextReceiver<IANANamedTextEncoding>& in = transcoder.AsReceiver();
  const struct {
    const char* name;
    const char* input;
    const char* output;
  } cases[] = {
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"utf-8", "\xFF", "\xFF"},  // passed on unchanged, not decoded
      {"Latin1", "caf\xE9", "caf\xC3\xA9"},
      {"ISO_8859-1", "\xFF", "\xC3\xBF"},
      {"ASCII", "plain", "plain"},
      {"us", "x", "x"},
      {"IBM367", "ibm", "ibm"},
      {"CP819", "\xE9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    in.Begin(IANANamedTextEncoding(c.name));
    in.Receive(c.input);
    in.End();
    EXPECT_EQ(builder.Text(), UText(c.output)) << c.name;
  }
  in.Begin(IANANamedTextEncoding("US-ASCII"));
  EXPECT_THROW(in.Receive("\xE9"), InvalidTextEncoding);
  EXPECT_THROW(in.Begin(IANANamedTextEncoding("UTF8")), EncodingUnknownToSimpleIANATranscoder);
  EXPECT_THROW(in.Begin(IANANamedTextEncoding("Shift_JIS")), EncodingUnknownToSimpleIANATranscoder);
  EXPECT_THROW(in.Begin(IANANamedTextEncoding("IBM637")), EncodingUnknownToSimpleIANATranscoder);
  EXPECT_THROW(in.Receive("x"), EncodingUnknownToSimpleIANATranscoder);
}

}  // namespace
