// The file-content family: "content" of a file stands for its text without reading it; the
// case casts fold it, "contains" searches it line by line (never across a break), and "byte"
// reads one byte of a file by its position.
#include <cstring>
#include <new>

#include "data/system/transcoding_line_loop.h"
#include "data/unicode/icu_case_mapping.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/text_file_source.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_streams.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/charset/client_transcode.h"

namespace {

using namespace EvaluatorAdapters;

enum class CaseMode : std::int32_t { AsStored = 0, Lower = 1, Upper = 2 };

constexpr std::size_t kContentBuffer = 32768;

// A copy of the file value, so that the content outlives the operand it was taken from.
struct file_content {
  file source;
  CaseMode mode = CaseMode::AsStored;
  bool locked = false;
};

void DestroyFileContent(void* value) { static_cast<file_content*>(value)->~file_content(); }
void AddContentToKey(CacheKey& key, const void* value) {
  filesystem_object::AddToCacheKey(key, &static_cast<const file_content*>(value)->source);
}

file_content Content(const file& f) { return {f, CaseMode::AsStored, false}; }
file_content LockedContent(const file& f) { return {f, CaseMode::AsStored, true}; }
file_content Uppercase(const file_content& c) { return {c.source, CaseMode::Upper, c.locked}; }
file_content Lowercase(const file_content& c) { return {c.source, CaseMode::Lower, c.locked}; }

bool Contains(const file_content& content, UText wanted) {
  if (wanted.IsEmpty()) return true;
  if (wanted.Length() > kContentBuffer) throw NoSuchObject();
  auto buffer = std::make_unique<char[]>(kContentBuffer);
  SharedTextFile file = OpenTextFile(content.source);
  TranscodingLineLoop loop(MutableUText(buffer.get(), kContentBuffer), file->path, 0, file->encoding, false);
  for (; !loop.AtEnd(); loop.NextLine()) {
    std::string storage;
    UText line = TranscodeLineToUTF8(loop, loop.Line(), storage);
    AutoUString<UTF8> folded;
    if (content.mode != CaseMode::AsStored) {
      folded = content.mode == CaseMode::Lower ? UTF8ToLower(line) : UTF8ToUpper(line);
      line = folded.AsUText();
    }
    if (line.Length() >= wanted.Length() && ::memmem(line.begin, line.Length(), wanted.begin, wanted.Length()))
      return true;
    InspectorInterrupter::Check();
  }
  return false;
}

// Every failure to reach the byte means there is none.
std::int64_t ByteAt(const file& f, std::int64_t position) {
  const std::uint64_t size = f.RegularFileSize();
  if (static_cast<std::uint64_t>(position) >= size) throw NoSuchObject();
  unsigned char byte = 0;
  try {
    UnixPlatform::FileReadingPath path;
    f.OpenContents(path);
    FileReader reader(path, static_cast<std::uint64_t>(position));
    reader.ReadExactly(MutableUText(reinterpret_cast<char*>(&byte), 1));
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
  return byte;
}

// A negative position gives no value without looking at the file.
int Byte(void* result, void* position, void* operand, void*, void*) {
  const std::int64_t at = ValueOf<std::int64_t>(position);
  if (at < 0) return 0;
  new (result) std::int64_t(ByteAt(ValueOf<file>(operand), at));
  return 1;
}

struct FileContentFamily {
  StaticRegistrations<1, 7> r;
  FileContentFamily() {
    const char* content = "file content";
    const char* f = "file";
    const KeyCallback pass = PassThroughCacheHook;
    r.Type(content, sizeof(file_content), nullptr, AddContentToKey, DestroyFileContent);
    r.Property("content", "contents", "", f, content, OfDirectObject<&Content>, nullptr, pass);
    r.Property("locked content", "locked contents", "", f, content, OfDirectObject<&LockedContent>, nullptr, pass);
    r.Cast("uppercase", content, content, Unary<&Uppercase>, pass);
    r.Cast("lowercase", content, content, Unary<&Lowercase>, pass);
    r.Binary(BinaryOperator::Contains, content, "string", "boolean", EvaluatorAdapters::Binary<&Contains>);
    r.Property("byte", "bytes", "integer", f, "integer", Byte, nullptr, pass);
  }
};

const FileContentFamily fileContentFamily;

}  // namespace
