// Relay-selection log lines: what each append writes, and that a line is framed once.
#include <gtest/gtest.h>

#include <string>

#include "agent/probes/host_selector_log.h"

namespace {

// Records the frames and text it receives: "[" at Begin, "]" at End.
struct FramingReceiver : DataReceiver {
  std::string seen;
  bool failAtEnd = false;
  void Begin() override { seen += "["; }
  void Receive(UText bytes) override { seen += bytes.ToStdString(); }
  void End() override {
    seen += "]";
    if (failAtEnd) throw DataOverflow();
  }
};

HostCandidate Candidate(const IPAddress& address, std::uint16_t port, std::uint8_t floor, std::uint8_t distance) {
  HostCandidate candidate;
  candidate.Address = address;
  candidate.Port = port;
  candidate.Floor = floor;
  candidate.Distance = distance;
  return candidate;
}

TEST(HostSelectorLog, AppendsWriteTheirTextForms) {
  const std::uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  struct Case {
    const char* what;
    void (*append)(DebuggingLog<true>&);
    const char* text;
  } cases[] = {
      {"a candidate",
       [](DebuggingLog<true>& log) { log.AppendCandidate(Candidate(IPAddress::V4(192, 0, 2, 7), 52311, 3, 255)); },
       "192.0.2.7:52311 at 3-255"},
      {"an IPv6 endpoint without its zone",
       [](DebuggingLog<true>& log) {
         const std::uint8_t bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1};
         log.AppendEndpoint(IPAddress::V6(bytes, UText("eth0")), 443);
       },
       "fe80::a:1:443"},
      {"numbers",
       [](DebuggingLog<true>& log) {
         log.AppendSigned(-9223372036854775807 - 1).AppendText(" ").AppendUnsigned(18446744073709551615u).AppendText(" ").AppendPort(0);
       },
       "-9223372036854775808 18446744073709551615 0"},
      {"texts", [](DebuggingLog<true>& log) { log.AppendCString("relay ").AppendText(UText("list")); }, "relay list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramingReceiver receiver;
    {
      HostSelectorLog<true> log(&receiver);
      c.append(log);
    }
    EXPECT_EQ(receiver.seen, std::string("[") + c.text + "]");
  }
  FramingReceiver receiver;
  DebuggingLog<true>(&receiver).AppendAddress(IPAddress::V6(v6));
  EXPECT_EQ(receiver.seen, "[2001:db8::1]");
}

TEST(HostSelectorLog, LinesAreFramedOnce) {
  FramingReceiver receiver;
  {
    HostSelectorLog<true> log(&receiver);
    log.AppendText("first");
    log.EndLine();
    log.EndLine();
    log.AppendText("second");
  }
  EXPECT_EQ(receiver.seen, "[first][second]");

  // Without a receiver the line is dropped; the disabled log does nothing at all.
  HostSelectorLog<true>(nullptr).AppendText("dropped").EndLine();
  FramingReceiver untouched;
  HostSelectorLog<false>(&untouched).AppendText("x").AppendCandidate(HostCandidate()).EndLine();
  EXPECT_EQ(untouched.seen, "");
}

TEST(HostSelectorLog, AReceiverFailurePropagates) {
  FramingReceiver receiver;
  receiver.failAtEnd = true;
  EXPECT_THROW(HostSelectorLog<true>(&receiver).AppendText("line"), DataOverflow);
  // While another failure unwinds, that one is what the caller gets.
  receiver.seen.clear();
  EXPECT_THROW(
      {
        HostSelectorLog<true> log(&receiver);
        log.AppendText("line");
        throw StopRequest();
      },
      StopRequest);
  EXPECT_EQ(receiver.seen, "[line]");
}

}  // namespace
