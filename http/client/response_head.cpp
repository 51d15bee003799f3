#include "http/client/response_head.h"

#include <algorithm>
#include <limits>

#include "platform/text_range.h"

namespace {

constexpr std::size_t kMaximumChunkLine = 1024;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

void Collect(std::string& collector, std::string_view value) {
  if (!collector.empty()) collector += "\r\n";
  collector.append(Trim(value));
}

// Decimal digits after optional blanks; false without any digit or on overflow.
bool ReadNumber(std::string_view value, std::uint64_t& number) {
  value = Trim(value);
  std::size_t i = 0;
  number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(value[i] - '0');
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    number = number * 10 + digit;
  }
  return i > 0;
}

}  // namespace

ResponseHeadReader::State ResponseHeadReader::Add(const char* bytes, std::size_t length) {
  if (state_ != State::NeedMore) {
    rest_.append(bytes, length);
    return state_;
  }
  head_.append(bytes, length);
  // The section ends at an empty line: a line end right after a line end (CR LF counts as one).
  for (std::size_t i = scanned_; i < head_.size(); ++i) {
    const char c = head_[i];
    if (c == '\n' && afterCR_) {
      afterCR_ = false;
      continue;
    }
    afterCR_ = false;
    if (!IsLineEnd(c)) {
      atLineStart_ = false;
      continue;
    }
    if (atLineStart_) {
      std::size_t end = i + 1;
      if (c == '\r') {
        if (end == head_.size()) {  // its LF may still come
          scanned_ = i;
          return LimitState();
        }
        if (head_[end] == '\n') ++end;
      }
      if (i > kMaximumResponseHead) return state_ = State::TooLarge;
      rest_.assign(head_, end, std::string::npos);
      head_.resize(i);
      return state_ = State::Complete;
    }
    atLineStart_ = true;
    afterCR_ = c == '\r';
  }
  scanned_ = head_.size();
  return LimitState();
}

ResponseHeadReader::State ResponseHeadReader::LimitState() {
  if (head_.size() > kMaximumResponseHead + 2) state_ = State::TooLarge;
  return state_;
}

void ResponseHeadReader::Reset() {
  state_ = State::NeedMore;
  head_.clear();
  rest_.clear();
  scanned_ = 0;
  atLineStart_ = false;
  afterCR_ = false;
}

ResponseHead ParseResponseHead(std::string_view head) {
  ResponseHead result;
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = at;
    while (end < head.size() && !IsLineEnd(head[end])) ++end;
    const std::string_view line = head.substr(at, end - at);
    std::uint64_t number = 0;
    if (StartsWithNoCase(line, "http/")) {
      std::size_t i = 5;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      if (ReadNumber(line.substr(i), number) && number <= 999) result.status = static_cast<std::uint32_t>(number);
    } else if (StartsWithNoCase(line, "content-length:")) {
      result.hasContentLength = ReadNumber(line.substr(15), number);
      result.contentLength = result.hasContentLength ? number : 0;
    } else if (StartsWithNoCase(line, "transfer-encoding:")) {
      result.chunked = StartsWithNoCase(Trim(line.substr(18)), "chunked");
    } else if (StartsWithNoCase(line, "proxy-connection:")) {
      result.proxyKeepAlive = StartsWithNoCase(Trim(line.substr(17)), "keep-alive");
    } else if (StartsWithNoCase(line, "www-authenticate:")) {
      Collect(result.wwwAuthenticate, line.substr(17));
    } else if (StartsWithNoCase(line, "proxy-authenticate:")) {
      Collect(result.proxyAuthenticate, line.substr(19));
    } else if (StartsWithNoCase(line, "location:")) {
      Collect(result.location, line.substr(9));
    }
    at = end;
    while (at < head.size() && IsLineEnd(head[at])) ++at;
  }
  return result;
}

bool ChunkedBodyDrain::TakeLine(std::string& line) {
  const std::size_t end = pending_.find('\n');
  if (end == std::string::npos) {
    // A line of the longest length may wait here with its CR, its LF in the next read.
    if (pending_.size() > kMaximumChunkLine + 1) state_ = State::Malformed;
    return false;
  }
  if (end > kMaximumChunkLine + 1) {
    state_ = State::Malformed;
    return false;
  }
  line.assign(pending_, 0, end);
  pending_.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

ChunkedBodyDrain::State ChunkedBodyDrain::Add(const char* bytes, std::size_t length) {
  pending_.append(bytes, length);
  std::string line;
  while (state_ == State::NeedMore) {
    switch (step_) {
      case Step::Size: {
        if (!TakeLine(line)) return state_;
        std::uint64_t size = 0;
        std::size_t digits = 0;
        for (char c : line) {
          const int value = CheckedHexDigitValue(c);
          if (value < 0) break;
          if (size >> 60) return state_ = State::Malformed;
          size = size * 16 + static_cast<unsigned>(value);
          ++digits;
        }
        if (digits == 0) return state_ = State::Malformed;
        remaining_ = size;
        step_ = size == 0 ? Step::Trailer : Step::Data;
        break;
      }
      case Step::Data: {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pending_.size()));
        pending_.erase(0, take);
        remaining_ -= take;
        if (remaining_ > 0) return state_;
        step_ = Step::DataEnd;
        break;
      }
      case Step::DataEnd:
        if (!TakeLine(line)) return state_;
        if (!line.empty()) return state_ = State::Malformed;
        step_ = Step::Size;
        break;
      case Step::Trailer:
        if (!TakeLine(line)) return state_;
        if (line.empty()) state_ = State::Complete;
        break;
    }
  }
  return state_;
}

std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}
