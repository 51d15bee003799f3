// StreamTranscoder<To, From>: converts text between the Unicode forms (and from US-ASCII,
// Latin-1 and a few named character sets into UTF-8) while it streams. It receives the source
// as a UTextReceiver<From>, keeps an incomplete trailing sequence until the next piece, and
// pushes the output in buffered pieces into a UTextReceiver<To>. Malformed input raises
// InvalidTextEncoding. UTF-8 is decoded strictly: overlong forms, encoded surrogates and
// values above U+10FFFF are malformed.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_receiver.h"
#include "text/strings/ustring_builder.h"

struct InvalidTextEncoding : DebuggableException {};
// A named encoding that the simple transcoder cannot read (only UTF-8, ISO-8859-1, US-ASCII).
struct EncodingUnknownToSimpleIANATranscoder : DebuggableException {};

// The receiving side shared by the transcoders: the sink, and handing itself out.
template <typename To, typename From>
class GenericTranscoder : UTextReceiver<From> {
 public:
  explicit GenericTranscoder(UTextReceiver<To>& sink) : sink_(sink) {}
  GenericTranscoder(const GenericTranscoder&) = delete;
  GenericTranscoder& operator=(const GenericTranscoder&) = delete;

  UTextReceiver<From>& AsReceiver() { return *this; }

 protected:
  UTextReceiver<To>& sink_;
};

// Members: <UTF32, UTF8>, <UTF16, UTF8>, <UTF8, UTF16>, <UTF32, UTF16>, <UTF8, UTF32>,
// <UTF16, UTF32>, <UTF8, USAscii>, <UTF8, Latin1>; and <UTF8, IANANamedTextEncoding> below.
template <typename To, typename From>
class StreamTranscoder : public GenericTranscoder<To, From> {
 public:
  using GenericTranscoder<To, From>::GenericTranscoder;

 private:
  using Range = UTextFor<From>;

  void Begin(const From& encoding) override;
  void Receive(Range piece) override;
  void End() override;

  std::uint32_t pendingCount_ = 0;
  typename From::Unit pending_[3] = {};
};

// Reads a text whose encoding is named at Begin: "utf-8" passes unchanged, "iso-8859-1" and
// "us-ascii" go through their members; any other name raises
// EncodingUnknownToSimpleIANATranscoder.
template <typename To>
class SimpleIANATranscoder;

template <>
class SimpleIANATranscoder<UTF8> : UTextReceiver<IANANamedTextEncoding> {
 public:
  explicit SimpleIANATranscoder(UTextReceiver<UTF8>& sink);
  SimpleIANATranscoder(const SimpleIANATranscoder&) = delete;
  SimpleIANATranscoder& operator=(const SimpleIANATranscoder&) = delete;

  UTextReceiver<IANANamedTextEncoding>& AsReceiver() { return *this; }

 private:
  void Begin(const IANANamedTextEncoding& encoding) override;
  void Receive(UText piece) override;
  void End() override;

  enum class Route { Unbegun, UTF8, Latin1, USAscii };

  UTextReceiver<UTF8>& sink_;
  StreamTranscoder<UTF8, Latin1> latin1_;
  StreamTranscoder<UTF8, USAscii> ascii_;
  Route route_ = Route::Unbegun;
};

template <>
class StreamTranscoder<UTF8, IANANamedTextEncoding> : public SimpleIANATranscoder<UTF8> {
 public:
  using SimpleIANATranscoder<UTF8>::SimpleIANATranscoder;
};

// The whole text in one piece: a builder sized for the longest possible result, one Receive,
// and InvalidTextEncoding when a sequence is left incomplete.
template <typename To, typename From>
AutoUString<To> TranscodeUText(UTextFor<From> text);
