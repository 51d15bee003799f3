// Feeds arbitrary text to a compiled expression (parse, bind, up to a few hundred values drawn
// plainly or with an evaluation path that is then confirmed, a boolean conversion), cut into two pieces at a point the input chooses: any failure must be one of the
// language's exceptions, never a crash or a sanitizer report. Run with a scratch corpus:
//   cmake --preset fuzz && cmake --build --preset fuzz --target guard_parser_fuzz
//   build/fuzz/relevance/types/guard_parser_fuzz -max_total_time=60 SCRATCH relevance/types/fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <exception>

#include "relevance/engine/compiled_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CompiledGuard* guard = CompiledGuard::Create(nullptr);
  if (size == 0) return 0;
  const std::size_t length = size - 1;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  const std::size_t cut = length ? data[0] % (length + 1) : 0;
  try {
    guard->Restart();
    guard->Parse(UText(text, cut));
    guard->Parse(UText(text + cut, length - cut));
    guard->EndParse();
    int values = 0;
    if (data[0] & 1) {
      EvaluationPath path;
      for (const void* v = guard->FirstWithPath(path); v && values < 300; v = guard->NextWithPath(path)) ++values;
      guard->StillHolds(path);
    } else {
      for (const void* v = guard->First(); v && values < 300; v = guard->Next()) ++values;
    }
    if (data[0] & 2) {
      guard->ConvertResultTo(UText("boolean"), UText("boolean"));
      guard->First();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
