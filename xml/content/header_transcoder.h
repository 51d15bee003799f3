// HeaderTranscoder: the MulticharsetTextReceiver that turns the runs of a header value (plain
// bytes in a default character set, decoded encoded words in theirs) into one UTF-8 text,
// each run through the simple transcoder (UTF-8, ISO-8859-1 and US-ASCII only).
#pragma once

#include <string>

#include "data/streams/text_encoding_data_labeller.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/text_encodings.h"
#include "text/strings/ustring_builder.h"
#include "xml/mime/text_header_decoder.h"

class HeaderTranscoder : public MulticharsetTextReceiver {
 public:
  explicit HeaderTranscoder(UText defaultEncoding = "iso-8859-1");
  HeaderTranscoder(const HeaderTranscoder&) = delete;
  HeaderTranscoder& operator=(const HeaderTranscoder&) = delete;

  // ConstDataCapacityExceeded for a name longer than 48 bytes.
  void SetDefaultEncoding(UText name) { default_ = IANANamedTextEncoding(name); }
  // The text is built into `output`, replacing what it held.
  void SetOutput(std::string& output) { sink_.target = &output; }

  void Begin() override { sink_.target->clear(); }
  DataReceiver& DefaultCharsetReceiver() override;
  // ConstDataCapacityExceeded for a name longer than 48 bytes. A run in another character
  // set fails at its Begin (EncodingUnknownToSimpleIANATranscoder).
  DataReceiver& CharsetReceiver(UText charset) override;
  void End() override {}

 private:
  class StringSink : public UTextReceiver<UTF8> {
   public:
    void Begin(const UTF8&) override {}
    void Receive(UText piece) override { target->append(piece.begin, piece.Length()); }
    void End() override {}
    std::string* target = nullptr;
  };

  IANANamedTextEncoding default_;
  StringSink sink_;
  UTextConcatenator<UTF8> concatenator_;
  StreamTranscoder<UTF8, IANANamedTextEncoding> transcoder_;
  TextEncodingDataLabeller<IANANamedTextEncoding> run_;
};
