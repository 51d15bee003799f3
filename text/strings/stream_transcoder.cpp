// The decoders and encoders of the stream transcoders. Output is collected in a 4096-byte
// buffer and handed to the sink whenever it cannot take one more character, so the sink is
// called once per buffer; runs of ASCII are copied without decoding.
#include "text/strings/stream_transcoder.h"

#include <algorithm>
#include <cstring>

#include "text/strings/encoding_names.h"
#include "text/strings/utf8_decoding.h"

namespace {

template <typename To>
class OutputBuffer {
 public:
  using Unit = typename To::Unit;
  static constexpr std::size_t kUnits = 4096 / sizeof(Unit);
  static constexpr std::size_t kMaxPerCharacter = sizeof(Unit) == 1 ? 4 : sizeof(Unit) == 2 ? 2 : 1;

  explicit OutputBuffer(UTextReceiver<To>& sink) : sink_(sink) {}

  // Makes room for one more character.
  void Reserve() {
    if (kUnits - used_ < kMaxPerCharacter) Flush();
  }
  void Flush() {
    if (used_) {
      sink_.Receive(UTextFor<To>(buffer_, used_));
      used_ = 0;
    }
  }

  // One code point (already known to be a Unicode scalar value); room was reserved.
  void Put(char32_t v) {
    Unit* o = buffer_ + used_;
    if constexpr (sizeof(Unit) == 1) {
      if (v < 0x80) {
        o[0] = static_cast<Unit>(v);
        used_ += 1;
      } else if (v < 0x800) {
        o[0] = static_cast<Unit>(0xC0 | (v >> 6));
        o[1] = static_cast<Unit>(0x80 | (v & 0x3F));
        used_ += 2;
      } else if (v < 0x10000) {
        o[0] = static_cast<Unit>(0xE0 | (v >> 12));
        o[1] = static_cast<Unit>(0x80 | ((v >> 6) & 0x3F));
        o[2] = static_cast<Unit>(0x80 | (v & 0x3F));
        used_ += 3;
      } else {
        o[0] = static_cast<Unit>(0xF0 | (v >> 18));
        o[1] = static_cast<Unit>(0x80 | ((v >> 12) & 0x3F));
        o[2] = static_cast<Unit>(0x80 | ((v >> 6) & 0x3F));
        o[3] = static_cast<Unit>(0x80 | (v & 0x3F));
        used_ += 4;
      }
    } else if constexpr (sizeof(Unit) == 2) {
      if (v < 0x10000) {
        o[0] = static_cast<Unit>(v);
        used_ += 1;
      } else {
        o[0] = static_cast<Unit>(0xD800 | ((v - 0x10000) >> 10));
        o[1] = static_cast<Unit>(0xDC00 | (v & 0x3FF));
        used_ += 2;
      }
    } else {
      o[0] = static_cast<Unit>(v);
      used_ += 1;
    }
  }

  // Copies the leading run of units below 0x80 that fits the buffer; returns its length.
  template <typename Source>
  std::size_t CopyAscii(const Source* p, const Source* end) {
    Unit* o = buffer_ + used_;
    const Source* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), kUnits - used_);
    const Source* q = p;
    if constexpr (sizeof(Source) == 1) {
      while (stop - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, 8);
        if (word & 0x8080808080808080ull) break;
        for (int i = 0; i < 8; ++i) o[i] = static_cast<Unit>(q[i]);
        q += 8;
        o += 8;
      }
    }
    while (q < stop && static_cast<std::uint32_t>(*q) < 0x80) *o++ = static_cast<Unit>(*q++);
    used_ += static_cast<std::size_t>(q - p);
    return static_cast<std::size_t>(q - p);
  }

 private:
  UTextReceiver<To>& sink_;
  std::size_t used_ = 0;
  Unit buffer_[kUnits];
};

constexpr bool IsSurrogate(char32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

}  // namespace

template <typename To, typename From>
void StreamTranscoder<To, From>::Begin(const From&) {
  pendingCount_ = 0;
  this->sink_.Begin(To());
}

template <typename To, typename From>
void StreamTranscoder<To, From>::End() {
  if (pendingCount_) throw InvalidTextEncoding();
  this->sink_.End();
}

template <typename To, typename From>
void StreamTranscoder<To, From>::Receive(Range piece) {
  if (piece.IsEmpty()) return;
  OutputBuffer<To> out(this->sink_);

  if constexpr (std::is_same_v<From, UTF8>) {
    using Utf8Decoding::DecodeStep;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.begin);
    const auto* end = reinterpret_cast<const unsigned char*>(piece.end);
    char32_t v;
    if (pendingCount_) {
      // The held-over bytes and enough of the piece to finish or refute their sequence.
      unsigned char window[4];
      const std::size_t held = pendingCount_;
      const std::size_t taken = std::min<std::size_t>(4 - held, static_cast<std::size_t>(end - p));
      std::memcpy(window, pending_, held);
      std::memcpy(window + held, p, taken);
      const int step = DecodeStep(window, window + held + taken, v);
      if (step == Utf8Decoding::kMalformed) throw InvalidTextEncoding();
      if (step == Utf8Decoding::kIncomplete) {
        std::memcpy(pending_, window, held + taken);
        pendingCount_ = static_cast<std::uint32_t>(held + taken);
        return;
      }
      out.Put(v);
      p += static_cast<std::size_t>(step) - held;
      pendingCount_ = 0;
    }
    while (p < end) {
      out.Reserve();
      if (*p < 0x80) {
        p += out.CopyAscii(p, end);
        continue;
      }
      const int step = DecodeStep(p, end, v);
      if (step > 0) {
        out.Put(v);
        p += step;
      } else if (step == Utf8Decoding::kMalformed) {
        throw InvalidTextEncoding();
      } else {
        pendingCount_ = static_cast<std::uint32_t>(end - p);
        std::memcpy(pending_, p, pendingCount_);
        break;
      }
    }
  } else if constexpr (std::is_same_v<From, UTF16>) {
    const char16_t* p = piece.begin;
    const char16_t* end = piece.end;
    if (pendingCount_) {
      // A high surrogate waits for its low half.
      if (*p < 0xDC00 || *p >= 0xE000) throw InvalidTextEncoding();
      out.Put(0x10000 + ((static_cast<char32_t>(pending_[0]) & 0x3FF) << 10) + (*p & 0x3FF));
      ++p;
      pendingCount_ = 0;
    }
    while (p < end) {
      out.Reserve();
      const char16_t u = *p;
      if (u < 0x80) {
        p += out.CopyAscii(p, end);
      } else if (u < 0xD800 || u >= 0xE000) {
        out.Put(u);
        ++p;
      } else if (u >= 0xDC00) {
        throw InvalidTextEncoding();  // a low surrogate without its high half
      } else if (p + 1 == end) {
        pending_[0] = u;
        pendingCount_ = 1;
        break;
      } else {
        const char16_t low = p[1];
        if (low < 0xDC00 || low >= 0xE000) throw InvalidTextEncoding();
        out.Put(0x10000 + ((static_cast<char32_t>(u) & 0x3FF) << 10) + (low & 0x3FF));
        p += 2;
      }
    }
  } else if constexpr (std::is_same_v<From, UTF32>) {
    for (const char32_t* p = piece.begin; p < piece.end;) {
      out.Reserve();
      if (*p < 0x80) {
        p += out.CopyAscii(p, piece.end);
        continue;
      }
      if (IsSurrogate(*p) || *p > 0x10FFFF) throw InvalidTextEncoding();
      out.Put(*p++);
    }
  } else if constexpr (std::is_same_v<From, USAscii>) {
    const auto* end = reinterpret_cast<const unsigned char*>(piece.end);
    for (const auto* p = reinterpret_cast<const unsigned char*>(piece.begin); p < end;) {
      out.Reserve();
      const std::size_t copied = out.CopyAscii(p, end);
      if (!copied) throw InvalidTextEncoding();
      p += copied;
    }
  } else {
    static_assert(std::is_same_v<From, Latin1>);
    const auto* end = reinterpret_cast<const unsigned char*>(piece.end);
    for (const auto* p = reinterpret_cast<const unsigned char*>(piece.begin); p < end;) {
      out.Reserve();
      if (*p < 0x80) {
        p += out.CopyAscii(p, end);
      } else {
        out.Put(*p++);
      }
    }
  }
  out.Flush();
}

template class StreamTranscoder<UTF32, UTF8>;
template class StreamTranscoder<UTF16, UTF8>;
template class StreamTranscoder<UTF8, UTF16>;
template class StreamTranscoder<UTF32, UTF16>;
template class StreamTranscoder<UTF8, UTF32>;
template class StreamTranscoder<UTF16, UTF32>;
template class StreamTranscoder<UTF8, USAscii>;
template class StreamTranscoder<UTF8, Latin1>;

SimpleIANATranscoder<UTF8>::SimpleIANATranscoder(UTextReceiver<UTF8>& sink)
    : sink_(sink), latin1_(sink), ascii_(sink) {}

void SimpleIANATranscoder<UTF8>::Begin(const IANANamedTextEncoding& encoding) {
  route_ = Route::Unbegun;
  const IANANamedTextEncoding canonical = CanonicalTextEncodingName(encoding);
  const UText name = canonical.Name();
  if (UTextEquals(name, "utf-8")) {
    sink_.Begin(UTF8());
    route_ = Route::UTF8;
  } else if (UTextEquals(name, "iso-8859-1")) {
    latin1_.AsReceiver().Begin(Latin1());
    route_ = Route::Latin1;
  } else if (UTextEquals(name, "us-ascii")) {
    ascii_.AsReceiver().Begin(USAscii());
    route_ = Route::USAscii;
  } else {
    throw EncodingUnknownToSimpleIANATranscoder();
  }
}

void SimpleIANATranscoder<UTF8>::Receive(UText piece) {
  switch (route_) {
    case Route::UTF8: return sink_.Receive(piece);
    case Route::Latin1: return latin1_.AsReceiver().Receive(piece);
    case Route::USAscii: return ascii_.AsReceiver().Receive(piece);
    case Route::Unbegun: throw EncodingUnknownToSimpleIANATranscoder();
  }
}

void SimpleIANATranscoder<UTF8>::End() {
  switch (route_) {
    case Route::UTF8: return sink_.End();
    case Route::Latin1: return latin1_.AsReceiver().End();
    case Route::USAscii: return ascii_.AsReceiver().End();
    case Route::Unbegun: throw EncodingUnknownToSimpleIANATranscoder();
  }
}

namespace {

// The longest result, in destination units, per source unit.
template <typename To, typename From>
constexpr std::uint64_t kUnitsPerSourceUnit =
    std::is_same_v<To, UTF32>   ? 1
    : std::is_same_v<To, UTF16> ? (std::is_same_v<From, UTF32> ? 2 : 1)
    : std::is_same_v<From, UTF32> ? 4
    : std::is_same_v<From, UTF16> ? 3
    : std::is_same_v<From, Latin1> ? 2
                                   : 1;

}  // namespace

template <typename To, typename From>
AutoUString<To> TranscodeUText(UTextFor<From> text) {
  const std::uint64_t bound = text.Length() * kUnitsPerSourceUnit<To, From>;
  UStringBuilder<To> builder(static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, 0x7FFFFFFF)));
  builder.AsReceiver().Begin(To());
  StreamTranscoder<To, From> transcoder(builder.AsReceiver());
  transcoder.AsReceiver().Receive(text);
  transcoder.AsReceiver().End();  // raises for a sequence left incomplete
  return builder.Text().Take();
}

template AutoUString<UTF32> TranscodeUText<UTF32, UTF8>(UText);
template AutoUString<UTF16> TranscodeUText<UTF16, UTF8>(UText);
template AutoUString<UTF8> TranscodeUText<UTF8, UTF16>(UText16);
template AutoUString<UTF32> TranscodeUText<UTF32, UTF16>(UText16);
template AutoUString<UTF8> TranscodeUText<UTF8, UTF32>(UText32);
template AutoUString<UTF16> TranscodeUText<UTF16, UTF32>(UText32);
template AutoUString<UTF8> TranscodeUText<UTF8, USAscii>(UText);
template AutoUString<UTF8> TranscodeUText<UTF8, Latin1>(UText);
