// The request's fields in the shared binary form; the response's escaping in the shared
// percent form, with the set of bytes that pass unescaped.
#include "query/child_query_format.h"

#include "data/binary/binary_primitives.h"
#include "data/streams/const_data_reader.h"
#include "data/url/url_encoding.h"
#include "platform/ascii.h"

namespace {

class AppendingWriter : public DataWriter {
 public:
  explicit AppendingWriter(std::string& bytes) : bytes_(bytes) {}
  void Write(UText bytes) override { bytes_.append(bytes.begin, bytes.Length()); }

 private:
  std::string& bytes_;
};

const CharacterSet& UnescapedBytes() {
  static const CharacterSet set = [] {
    CharacterSet result;
    for (unsigned v = 0x20; v <= 0xFF; ++v) {
      if (v != '%') result.Add(static_cast<unsigned char>(v));
    }
    return result;
  }();
  return set;
}

}  // namespace

std::string ChildQueryRequest::Write() const {
  std::string bytes;
  AppendingWriter writer(bytes);
  WriteLengthPrefixedText(writer, UText(query));
  for (std::uint32_t value : {workTimeMs, sleepTimeMs, interruptionIntervalSeconds, timeLimitSeconds}) {
    BinaryWriter::WriteUInt32(writer, value);
  }
  WriteLengthPrefixedText(writer, UText(blacklist));
  return bytes;
}

ChildQueryRequest ChildQueryRequest::Read(UText bytes) {
  ConstDataReader reader(bytes);
  ChildQueryRequest request;
  ReadLengthPrefixedText(reader, request.query);
  BinaryReader::ReadUInt32(reader, request.workTimeMs);
  BinaryReader::ReadUInt32(reader, request.sleepTimeMs);
  BinaryReader::ReadUInt32(reader, request.interruptionIntervalSeconds);
  BinaryReader::ReadUInt32(reader, request.timeLimitSeconds);
  ReadLengthPrefixedText(reader, request.blacklist);
  return request;
}

namespace ChildQueryResponse {

void AppendLine(std::string& response, UText tag, UText text) {
  response.append(tag.begin, tag.Length());
  response += UrlEncodeToString(text, UnescapedBytes());
  response += kLineBreak;
}

std::string DecodeText(UText text) { return UrlDecodeToString(text); }

}  // namespace ChildQueryResponse
