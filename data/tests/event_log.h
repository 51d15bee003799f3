// Receivers that record every event they get as one line of text, so tests compare whole
// event sequences (and the same input fed in different pieces).
#pragma once

#include <string>

#include "data/streams/ignore_receivers.h"
#include "data/streams/message_receiver.h"

namespace events {

class Lines : public LineReceiver {
 public:
  explicit Lines(std::string& log) : log_(log) {}
  void Begin(StreamOffset o) override {
    Close();
    log_ += "begin " + std::to_string(o) + "\n";
  }
  // Adjacent pieces are joined, so the log does not depend on how the input was cut.
  void ReceiveText(UText piece) override {
    if (!inText_) log_ += "text ";
    log_.append(piece.begin, piece.Length());
    inText_ = true;
  }
  void EndOfLine(OffsetRange r) override {
    Close();
    log_ += "eol " + std::to_string(r.start) + "-" + std::to_string(r.end) + "\n";
  }
  void End(StreamOffset o) override {
    Close();
    log_ += "end " + std::to_string(o) + "\n";
  }

 private:
  void Close() {
    if (inText_) log_ += "\n";
    inText_ = false;
  }
  std::string& log_;
  bool inText_ = false;
};

// Records one header value's Begin, bytes (joined) and End.
class Value : public DataReceiver {
 public:
  explicit Value(std::string& log) : log_(log) {}
  void Begin() override { log_ += "value["; }
  void Receive(UText bytes) override { log_.append(bytes.begin, bytes.Length()); }
  void End() override { log_ += "]\n"; }

 private:
  std::string& log_;
};

class Message : public MessageReceiver {
 public:
  // Headers whose name starts with `ignored` go to the shared ignore receiver.
  explicit Message(std::string& log, bool wantBody = true) : log_(log), value_(log), body_(log), wantBody_(wantBody) {}
  void Begin(StreamOffset o) override { log_ += "message " + std::to_string(o) + "\n"; }
  DataReceiver& HeaderReceiver(StreamOffset o, UText name) override {
    log_ += "header '" + name.ToStdString() + "' at " + std::to_string(o) + "\n";
    if (UTextStartsWith(name, "ignored")) return IgnoreDataReceiver::Instance();
    return value_;
  }
  void EndOfHeader(StreamOffset o) override { log_ += "end of header " + std::to_string(o) + "\n"; }
  LineReceiver& BodyReceiver(StreamOffset o) override {
    log_ += "body " + std::to_string(o) + "\n";
    if (!wantBody_) return IgnoreLineReceiver::Instance();
    return body_;
  }
  void End(StreamOffset o) override { log_ += "message end " + std::to_string(o) + "\n"; }

 private:
  std::string& log_;
  Value value_;
  Lines body_;
  bool wantBody_;
};

}  // namespace events
