// The file-line family: the type "file line" (a string that knows where in its file it
// lies), the lines of a file (all, the first or last n, those starting with or containing a
// text), a line by number, the first and last line, and from a line its number and the lines
// before and after it. The "line" forms transcode strictly, the "rawline" forms substitute;
// the "locked" forms read exactly like the plain ones.
//
// A line longer than 2048 bytes comes in pieces; when its break lands right after a full
// piece, the loop hands the break alone as an empty line, which the plural forms, the count
// behind "last line" and "next line" step over, so that they all agree. "number of" counts
// the plural forms by passing lines without making them into values.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "data/system/transcoding_line_loop.h"
#include "inspectors/agent/file_line.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/filesystem_object.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/charset/client_transcode.h"

namespace {

using namespace EvaluatorAdapters;

constexpr std::size_t kLineBuffer = 2048;
// The walks over many lines read in larger stretches; their lines are the same pieces.
constexpr std::size_t kWalkBuffer = 65536;

const filesystem_object& FileOperand(const void* value) { return ValueOf<filesystem_object>(value); }

// Where a plural iteration stands: the open file, its loop, and what the next line will carry.
struct FileLineCursor {
  SharedTextFile file;
  std::unique_ptr<char[]> buffer;
  std::unique_ptr<TranscodingLineLoop> loop;
  std::uint64_t nextIndex = 0;
  std::uint64_t nextOffset = 0;
  bool previousHadBreak = true;

  void Open(SharedTextFile opened, bool raw) {
    file = std::move(opened);
    if (!buffer) buffer = std::make_unique<char[]>(kWalkBuffer);
    loop = std::make_unique<TranscodingLineLoop>(MutableUText(buffer.get(), kWalkBuffer), file->path, 0,
                                                 file->encoding, raw, kLineBuffer);
    nextIndex = 0;
    nextOffset = 0;
    previousHadBreak = true;
  }
  bool AtEnd() const { return !loop || loop->AtEnd(); }

  // Passes the break of a long line that the loop delivered alone; false at the end.
  bool SkipBreakPiece() {
    if (AtEnd()) return false;
    if (!previousHadBreak && loop->Line().IsEmpty() && loop->HasBreak()) {
      nextOffset += loop->CurrentLineLength();
      loop->NextLine();
      if (AtEnd()) return false;
    }
    return true;
  }
  // Moves past the next line without converting it; false at the end.
  bool Skip() {
    if (!SkipBreakPiece()) return false;
    previousHadBreak = loop->HasBreak();
    nextOffset += loop->CurrentLineLength();
    loop->NextLine();
    ++nextIndex;
    return true;
  }
  // Moves past at most `most` lines as Skip does, those with breaks within the loop; answers
  // how many, 0 at the end.
  std::uint64_t SkipUpTo(std::uint64_t most) {
    if (most == 0 || !Skip()) return 0;
    return 1 + PassWithinLoop(most - 1);
  }
  // Moves past lines up to and including the next whose UTF-8 text passes `accepts`, and
  // hands that one to `taken` (text, index, start, end, break) before moving on. Every line
  // passed is converted, so a line that does not convert fails here as it would as a value.
  template <typename Accepts, typename Taken>
  void PassIf(Accepts accepts, Taken taken) {
    for (;;) {
      if (!SkipBreakPiece()) throw NoSuchObject();
      const bool hasBreak = loop->HasBreak();
      const std::uint64_t start = nextOffset;
      const std::uint64_t end = start + loop->CurrentLineLength();
      std::string storage;
      const UText text = TranscodeLineToUTF8(*loop, loop->Line(), storage);
      const bool accepted = accepts(text);
      if (accepted) taken(text, nextIndex, start, end, hasBreak);
      loop->NextLine();
      previousHadBreak = hasBreak;
      nextOffset = end;
      ++nextIndex;
      if (accepted) return;
    }
  }
  // The next line whose UTF-8 text passes `accepts`; lines it refuses are passed without
  // being made into values.
  template <typename Accepts>
  file_line TakeIf(Accepts accepts) {
    std::optional<file_line> line;
    PassIf(accepts, [&](UText text, std::uint64_t index, std::uint64_t start, std::uint64_t end, bool hasBreak) {
      line.emplace(text, index, start, end, hasBreak, file);
    });
    return std::move(*line);
  }
  file_line Take() {
    return TakeIf([](UText) { return true; });
  }
  // Moves past the next line as Take would, without making it.
  void Pass() {
    PassIf([](UText) { return true; }, [](UText, std::uint64_t, std::uint64_t, std::uint64_t, bool) {});
  }
  // Moves past the next line and at most `most` - 1 after it as Pass would, passing those
  // with breaks within the loop; answers how many.
  std::uint64_t PassUpTo(std::uint64_t most) {
    Pass();
    return 1 + PassWithinLoop(most - 1);
  }

 private:
  // After a line with a break, the lines that follow need no rule of the cursor's own.
  std::uint64_t PassWithinLoop(std::uint64_t most) {
    std::uint64_t lines = 0;
    if (most > 0 && previousHadBreak && !AtEnd()) {
      std::uint64_t bytes = 0;
      loop->PassLinesWithBreaks(most, lines, bytes);
      nextIndex += lines;
      nextOffset += bytes;
    }
    return lines;
  }
};

// The number of lines the plural forms give.
std::uint64_t CountFileLines(const SharedTextFile& file) {
  FileLineCursor counter;
  counter.Open(file, false);
  std::uint64_t count = 0;
  while (const std::uint64_t skipped = counter.SkipUpTo(UINT64_MAX)) count += skipped;
  return count;
}

int Produce(void* result, file_line line) {
  new (result) file_line(std::move(line));
  return 1;
}

// The plural steps.

template <bool Raw>
void StartAll(FileLineCursor& c, void*, void* operand) {
  c.Open(OpenTextFile(FileOperand(operand)), Raw);
}
bool CursorAtEnd(FileLineCursor& c) { return c.AtEnd(); }
int NextLine(void* result, FileLineCursor& c, void*, void*) { return Produce(result, c.Take()); }

bool StartsWith(UText text, UText prefix) {
  return text.Length() >= prefix.Length() && std::memcmp(text.begin, prefix.begin, prefix.Length()) == 0;
}
bool Contains(UText text, UText part) {
  if (part.IsEmpty()) return true;
  if (text.Length() < part.Length()) return false;
  return ::memmem(text.begin, text.Length(), part.begin, part.Length()) != nullptr;
}
template <bool (*Test)(UText, UText)>
int NextMatching(void* result, FileLineCursor& c, void* text, void*) {
  const UText wanted = StringValueBytes(text);
  return Produce(result, c.TakeIf([wanted](UText line) { return Test(line, wanted); }));
}

// What "number of" passes instead of the values the steps above make.
std::uint64_t PassLines(FileLineCursor& c, void*, void*) { return c.PassUpTo(UINT64_MAX); }
template <bool (*Test)(UText, UText)>
std::uint64_t PassMatching(FileLineCursor& c, void* text, void*) {
  const UText wanted = StringValueBytes(text);
  c.PassIf([wanted](UText line) { return Test(line, wanted); },
           [](UText, std::uint64_t, std::uint64_t, std::uint64_t, bool) {});
  return 1;
}

bool WithinFirst(const FileLineCursor& c, void* count) {
  const std::int64_t n = ValueOf<std::int64_t>(count);
  return n > 0 && c.nextIndex < static_cast<std::uint64_t>(n);
}
int NextOfFirst(void* result, FileLineCursor& c, void* count, void*) {
  if (!WithinFirst(c, count)) throw NoSuchObject();
  return Produce(result, c.Take());
}
std::uint64_t PassOfFirst(FileLineCursor& c, void* count, void*) {
  if (!WithinFirst(c, count)) return 0;
  return c.PassUpTo(static_cast<std::uint64_t>(ValueOf<std::int64_t>(count)) - c.nextIndex);
}

// Positions the cursor on the last `n` lines.
void SkipToLast(FileLineCursor& c, std::int64_t n) {
  const std::uint64_t count = CountFileLines(c.file);
  const std::uint64_t skip = n >= 0 && count > static_cast<std::uint64_t>(n) ? count - static_cast<std::uint64_t>(n)
                             : n < 0                                         ? count
                                                                             : 0;
  for (std::uint64_t skipped = 0; skipped < skip;) {
    const std::uint64_t more = c.SkipUpTo(skip - skipped);
    if (more == 0) throw NoSuchObject();
    skipped += more;
  }
}
template <bool Raw>
void StartLast(FileLineCursor& c, void* count, void* operand) {
  c.Open(OpenTextFile(FileOperand(operand)), Raw);
  SkipToLast(c, ValueOf<std::int64_t>(count));
}

template <auto Start, auto Next, auto Pass>
using LineSteps = CountedPluralSteps<FileLineCursor, Start, CursorAtEnd, Next, Next, Pass>;
template <bool Raw>
using AllLines = LineSteps<StartAll<Raw>, NextLine, PassLines>;
template <bool Raw>
using LinesStartingWith = LineSteps<StartAll<Raw>, NextMatching<StartsWith>, PassMatching<StartsWith>>;
template <bool Raw>
using LinesContaining = LineSteps<StartAll<Raw>, NextMatching<Contains>, PassMatching<Contains>>;
template <bool Raw>
using FirstLines = LineSteps<StartAll<Raw>, NextOfFirst, PassOfFirst>;
template <bool Raw>
using LastLines = LineSteps<StartLast<Raw>, NextLine, PassLines>;

// The singular forms.

// Line n, counting every piece the loop delivers.
file_line FileLineAt(const filesystem_object& object, std::int64_t n, bool raw) {
  if (n < 1) throw NoSuchObject();
  SharedTextFile file = OpenTextFile(object);
  const auto buffer = std::make_unique<char[]>(kWalkBuffer);
  TranscodingLineLoop loop(MutableUText(buffer.get(), kWalkBuffer), file->path, 0, file->encoding, raw, kLineBuffer);
  std::uint64_t offset = 0;
  for (std::int64_t i = 1; i < n; ++i) {
    if (loop.AtEnd()) throw NoSuchObject();
    offset += loop.CurrentLineLength();
    loop.NextLine();
  }
  if (loop.AtEnd()) throw NoSuchObject();
  std::string storage;
  const UText text = TranscodeLineToUTF8(loop, loop.Line(), storage);
  return file_line(text, static_cast<std::uint64_t>(n - 1), offset, offset + loop.CurrentLineLength(),
                   loop.HasBreak(), file);
}
template <bool Raw>
int LineAt(void* result, void* n, void* operand, void*, void*) {
  return Produce(result, FileLineAt(FileOperand(operand), ValueOf<std::int64_t>(n), Raw));
}
template <bool Raw>
int FirstLine(void* result, void*, void* operand, void*, void*) {
  return Produce(result, FileLineAt(FileOperand(operand), 1, Raw));
}
template <bool Raw>
int LastLine(void* result, void*, void* operand, void*, void*) {
  FileLineCursor c;
  c.Open(OpenTextFile(FileOperand(operand)), Raw);
  SkipToLast(c, 1);
  return Produce(result, c.Take());
}

std::int64_t LineNumber(const file_line& line) { return static_cast<std::int64_t>(line.index + 1); }

template <bool Raw>
int NextLineOf(void* result, void*, void* operand, void*, void*) {
  const file_line& line = ValueOf<file_line>(operand);
  char buffer[kLineBuffer];
  TranscodingLineLoop loop(MutableUText(buffer, sizeof buffer), line.file->path, line.end, line.file->encoding, Raw);
  std::uint64_t start = line.end;
  if (loop.AtEnd()) throw NoSuchObject();
  if (!line.hasBreak && loop.Line().IsEmpty() && loop.HasBreak()) {
    start += loop.CurrentLineLength();
    loop.NextLine();
    if (loop.AtEnd()) throw NoSuchObject();
  }
  std::string storage;
  const UText text = TranscodeLineToUTF8(loop, loop.Line(), storage);
  return Produce(result, file_line(text, line.index + 1, start, start + loop.CurrentLineLength(),
                                   loop.HasBreak(), line.file));
}

template <bool Raw>
int PreviousLineOf(void* result, void*, void* operand, void*, void*) {
  const file_line& line = ValueOf<file_line>(operand);
  if (line.index == 0) throw NoSuchObject();
  std::uint64_t at = line.start > kLineBuffer ? line.start - kLineBuffer : 0;
  char buffer[kLineBuffer];
  TranscodingLineLoop loop(MutableUText(buffer, sizeof buffer), line.file->path, at, line.file->encoding, Raw);
  for (;;) {
    if (loop.AtEnd()) throw NoSuchObject();  // the file has shrunk
    if (at + loop.CurrentLineLength() >= line.start) break;
    at += loop.CurrentLineLength();
    loop.NextLine();
  }
  std::string storage;
  const UText text = TranscodeLineToUTF8(loop, loop.Line(), storage);
  return Produce(result, file_line(text, line.index - 1, at, at + loop.CurrentLineLength(), loop.HasBreak(),
                                   line.file));
}

struct FileLineFamily {
  StaticRegistrations<1, 30> r;
  FileLineFamily() {
    const char* f = "file";
    const char* l = "file line";
    const char* integer = "integer";
    const char* text = "string";
    const KeyCallback pass = PassThroughCacheHook;
    const KeyCallback none = NoCacheHook;
    r.Type(l, sizeof(file_line), text, AddStringToKey, DestroyInspectorString);
    r.Property("line number", "line numbers", "", l, integer, OfDirectObject<&LineNumber>, nullptr, pass);
    r.Property("rawline number", "rawline numbers", "", l, integer, OfDirectObject<&LineNumber>, nullptr, pass);
    r.Property("previous line", "previous lines", "", l, l, PreviousLineOf<false>, nullptr, none);
    r.Property("previous rawline", "previous rawlines", "", l, l, PreviousLineOf<true>, nullptr, none);
    r.Property("next line", "next lines", "", l, l, NextLineOf<false>, nullptr, none);
    r.Property("next rawline", "next rawlines", "", l, l, NextLineOf<true>, nullptr, none);
    r.Property("line", "lines", integer, f, l, LineAt<false>, nullptr, pass);
    r.Property("rawline", "rawlines", integer, f, l, LineAt<true>, nullptr, pass);
    r.Property("locked line", "locked lines", integer, f, l, LineAt<false>, nullptr, pass);
    r.Property("locked rawline", "locked rawlines", integer, f, l, LineAt<true>, nullptr, pass);
    r.Property("first line", "first lines", "", f, l, FirstLine<false>, nullptr, none);
    r.Property("first rawline", "first rawlines", "", f, l, FirstLine<true>, nullptr, none);
    r.Property("last line", "last lines", "", f, l, LastLine<false>, nullptr, none);
    r.Property("last rawline", "last rawlines", "", f, l, LastLine<true>, nullptr, none);
    AllLines<false>::Register(r, "line", "lines", "", f, l, pass);
    AllLines<true>::Register(r, "rawline", "rawlines", "", f, l, pass);
    AllLines<false>::Register(r, "locked line", "locked lines", "", f, l, pass);
    AllLines<true>::Register(r, "locked rawline", "locked rawlines", "", f, l, pass);
    LinesStartingWith<false>::Register(r, "line starting with", "lines starting with", text, f, l, pass);
    LinesStartingWith<true>::Register(r, "rawline starting with", "rawlines starting with", text, f, l, pass);
    LinesStartingWith<false>::Register(r, "locked line starting with", "locked lines starting with", text, f, l,
                                       pass);
    LinesStartingWith<true>::Register(r, "locked rawline starting with", "locked rawlines starting with", text, f,
                                      l, pass);
    LinesContaining<false>::Register(r, "line containing", "lines containing", text, f, l, pass);
    LinesContaining<true>::Register(r, "rawline containing", "rawlines containing", text, f, l, pass);
    LinesContaining<false>::Register(r, "locked line containing", "locked lines containing", text, f, l, pass);
    LinesContaining<true>::Register(r, "locked rawline containing", "locked rawlines containing", text, f, l, pass);
    FirstLines<false>::Register(r, "first line", "first lines", integer, f, l, pass);
    FirstLines<true>::Register(r, "first rawline", "first rawlines", integer, f, l, pass);
    LastLines<false>::Register(r, "last line", "last lines", integer, f, l, pass);
    LastLines<true>::Register(r, "last rawline", "last rawlines", integer, f, l, pass);
  }
};

const FileLineFamily fileLineFamily;

}  // namespace
