// Shared helpers of the MIME tests: pushing bytes through a line maker, recording line
// events, collecting parts, and running the real peers (openssl, python3) in a scratch folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "data/tests/scratch_folder.h"
#include "platform/streams/data_receiver.h"
#include "testsupport/peer.h"

namespace mimetest {

// Every event as text: "B3" Begin at 3, text pieces joined, "|" a line break, "E9" End at 9.
class LineLog : public LineReceiver {
 public:
  void Begin(StreamOffset o) override { log += "B" + std::to_string(o) + ":"; }
  void ReceiveText(UText piece) override { log.append(piece.begin, piece.Length()); }
  void EndOfLine(OffsetRange) override { log += "|"; }
  void End(StreamOffset o) override { log += ":E" + std::to_string(o) + " "; }
  std::string log;
};

// Each part's lines, joined with "\n", one string per Begin.
class PartTexts : public LineReceiver {
 public:
  void Begin(StreamOffset o) override {
    parts.emplace_back();
    starts.push_back(o);
  }
  void ReceiveText(UText piece) override { parts.back().append(piece.begin, piece.Length()); }
  void EndOfLine(OffsetRange) override { parts.back() += "\n"; }
  void End(StreamOffset o) override { ends.push_back(o); }
  std::vector<std::string> parts;
  std::vector<StreamOffset> starts, ends;
};

// Pushes `bytes` through a LineMaker into `receiver`, cut into pieces of `piece` bytes
// (0: one piece).
inline void PushLines(LineReceiver& receiver, const std::string& bytes, std::size_t piece = 0) {
  LineMaker lines(receiver);
  lines.Begin(0);
  if (piece == 0) piece = bytes.size() ? bytes.size() : 1;
  for (std::size_t i = 0; i < bytes.size(); i += piece)
    lines.Receive(UText(bytes.data() + i, std::min(piece, bytes.size() - i)));
  lines.End();
}

inline void PushMessage(MessageReceiver& receiver, const std::string& bytes, std::size_t piece = 0) {
  MessageMaker messages(receiver);
  PushLines(messages, bytes, piece);
}

// Runs a shell command in `folder`; its standard output, or "" when it failed.
inline std::string Shell(const std::string& folder, const std::string& command, int* status = nullptr) {
  return TestPeer::Run("cd '" + folder + "' && " + command, status);
}

using TestPeer::Available;

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace mimetest
