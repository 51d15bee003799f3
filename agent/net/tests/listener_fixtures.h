// What the listener tests share: a session that records what the listener posts and logs
// (the UI session is not part of this target), free ports, and the listen port's packets
// built by python3's struct module and sent by python3 sockets, so the wire format is checked
// against an encoder of its own.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/net/listener_ports.h"
#include "agent/net/relay_sources.h"
#include "agent/net/udp_listener.h"
#include "testsupport/peer.h"

class RecordingSession : public ListenerSession {
 public:
  void PostCommand(const ListenerCommand& command) override { commands.push_back(command); }
  void Log(UText text, ListenerLogKind kind) override {
    (kind == ListenerLogKind::AgentLog ? lines : debugLines).push_back(text.ToStdString());
  }
  std::size_t CountDebug(const std::string& part) const {
    std::size_t n = 0;
    for (const std::string& line : debugLines) n += line.find(part) != std::string::npos;
    return n;
  }

  std::vector<ListenerCommand> commands;
  std::vector<std::string> lines;
  std::vector<std::string> debugLines;
};

namespace ListenerTest {

inline std::uint16_t FreeUdpPort();

// A listener with its recording session, to be opened on a free port. The agent is registered
// through a relay at 127.0.0.1, the address the tests' datagrams come from unless they say.
template <class Connection = NoPersistentConnection>
struct ListeningAgent {
  explicit ListeningAgent(WakeOnLanForwardTable::Clock clock = {}) : listener(session, connection, peers, std::move(clock)) {
    TheRelaySources().Set({IPAddress::V4(127, 0, 0, 1)});
  }
  bool Listen(const WakeOnLanConfig& wakeOnLan = {}, unsigned mode = IPv4ThenIPv6) {
    return listener.Reconfigure(port, wakeOnLan, mode);
  }

  RecordingSession session;
  Connection connection;
  NoPeerGroupMembership peers;
  UdpListener listener;
  std::uint16_t port = FreeUdpPort();
};

// A UDP port nothing is bound to at the moment of asking (on either family).
inline std::uint16_t FreeUdpPort() {
  const int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  socklen_t length = sizeof address;
  int off = 0;
  ::setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin6_port);
}

// Packet builders: c10(id, code, param), c11(id, code, p1, p2), c13(id, code, text, data),
// om(id, code, kind, data), wolf(id, net, prefix, macs, code=20), magic(mac, password=b'') and
// pat(n), n bytes counting modulo 251.
inline const char* PythonPackets = R"(
import socket, struct, sys
def c10(i, code, p): return struct.pack('>5sIII4s', b'TVK10', i, code, p, b'DONE')
def c11(i, code, p1, p2): return struct.pack('>5sIIII4s', b'TVK11', i, code, p1, p2, b'DONE')
def c13(i, code, t, d, tag=b'TVK13'): return struct.pack('>5sIIII', tag, i, code, len(t), len(d)) + t + d + b'DONE'
def om(i, code, kind, d): return c13(i, code, kind, d, b'TVKOM')
def wolf(i, net, plen, macs, code=20):
    slots = b''.join(macs).ljust(120, b'\0')
    return struct.pack('>5sII4sBI', b'TVK12', i, code, socket.inet_aton(net), plen, len(macs)) + slots + b'DONE'
def magic(mac, password=b''): return b'TVKWol' + b'\xff' * 6 + mac * 16 + password + b'DONE'
def pat(n): return bytes(i % 251 for i in range(n))
)";

// Sends each python expression's bytes as one datagram from `source` (any address when empty).
inline void SendDatagrams(std::uint16_t port, const std::vector<std::string>& packets,
                          const std::string& destination = "127.0.0.1", const std::string& source = "") {
  std::string script = PythonPackets;
  script += "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n";
  if (!source.empty()) script += "s.bind(('" + source + "', 0))\n";
  for (const std::string& packet : packets) {
    script += "s.sendto(" + packet + ", ('" + destination + "', " + std::to_string(port) + "))\n";
  }
  const std::string output = TestPeer::RunWithStdin("python3 - 2>&1", script);
  ASSERT_TRUE(output.empty()) << output;
}

// The bytes of the python expressions, one after the other.
inline std::string PacketBytes(const std::vector<std::string>& packets) {
  std::string script = PythonPackets;
  script += "sys.stdout.buffer.write(b''.join([";
  for (const std::string& packet : packets) script += packet + ",";
  script += "]))\n";
  return TestPeer::RunWithStdin("python3 -", script);
}

// Each python expression's bytes, from one run of python3.
inline std::vector<std::string> PacketList(const std::vector<std::string>& packets) {
  std::string script = PythonPackets;
  script += "for p in [";
  for (const std::string& packet : packets) script += packet + ",";
  script += "]: sys.stdout.buffer.write(struct.pack('>I', len(p)) + p)\n";
  const std::string output = TestPeer::RunWithStdin("python3 -", script);
  std::vector<std::string> list;
  for (std::size_t at = 0; at + 4 <= output.size();) {
    const auto* n = reinterpret_cast<const unsigned char*>(output.data() + at);
    const std::size_t length = (std::size_t{n[0]} << 24) | (std::size_t{n[1]} << 16) | (std::size_t{n[2]} << 8) | n[3];
    list.push_back(output.substr(at + 4, length));
    at += 4 + length;
  }
  EXPECT_EQ(list.size(), packets.size()) << output;
  list.resize(packets.size());
  return list;
}

}  // namespace ListenerTest
