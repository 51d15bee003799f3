// Header values with RFC 2047 encoded words (=?charset?B?text?= and =?charset?Q?text?=):
// TextHeaderDecoder hands the plain runs and the decoded runs of a value, each with its
// character set, to a MulticharsetTextReceiver; QDecodingDataMaker decodes the Q encoding.
#pragma once

#include <cstdint>

#include "data/streams/line_maker.h"
#include "xml/mime/transfer_decodings.h"

class MulticharsetTextReceiver {
 public:
  virtual ~MulticharsetTextReceiver() = default;
  virtual void Begin() = 0;
  // The receiver of the next run of unencoded bytes.
  virtual DataReceiver& DefaultCharsetReceiver() = 0;
  // The receiver of the decoded bytes of an encoded word in `charset`; may throw, and the
  // word is then read as unencoded text.
  virtual DataReceiver& CharsetReceiver(UText charset) = 0;
  virtual void End() = 0;
};

class QDecodingDataMaker : public DataReceiver {
 public:
  void SetTarget(DataReceiver& target) { target_ = &target; }

  void Begin() override;
  void Receive(UText bytes) override;
  // A partial escape still held is passed on as it is.
  void End() override;

 private:
  DataReceiver* target_ = nullptr;
  InlineBuffer<3> escape_;
};

class TextHeaderDecoder : public DataReceiver {
 public:
  // An encoded word whose encoding letter is neither B nor Q.
  struct UnknownTransferEncodingTag : DebuggableException {};

  TextHeaderDecoder();
  TextHeaderDecoder(const TextHeaderDecoder&) = delete;
  TextHeaderDecoder& operator=(const TextHeaderDecoder&) = delete;

  void SetTarget(MulticharsetTextReceiver& target) { target_ = &target; }

  void Begin() override;
  void Receive(UText bytes) override;
  // Whatever is held (an incomplete encoded word) is delivered as unencoded text.
  void End() override;

 private:
  enum class State { Text, AfterEquals, Charset, Encoding, EncodedText, AfterQuestion, BetweenWords, BlanksEquals };

  // The bytes of the run in progress (opening an unencoded run when none is open).
  void Emit(UText bytes);
  void FlushLiteral(const char* upTo);
  void Hold(char c);
  // The held bytes go on as the current run's bytes; nothing is held afterwards.
  void ReleaseHeld();
  void EndRun();
  // At the "?" after the encoding letter: opens the decoding stage, or reads the held
  // bytes as text when the word cannot be decoded.
  void StartWord();
  void Step(const char* p);

  MulticharsetTextReceiver* target_ = nullptr;
  DataReceiver* current_ = nullptr;
  State state_ = State::Text;
  const char* literal_ = nullptr;  // unflushed bytes of the piece start here
  InlineBuffer<85> held_;
  std::uint32_t heldBlanks_ = 0;  // blanks at the front of held_ (between two words)
  LineMaker lineMaker_;
  Base64DecodingDataMaker base64_;
  QDecodingDataMaker q_;
};
