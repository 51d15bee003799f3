// Property results pruning: one walk over both property lists collects the ids whose line
// changed, one walk over the results file copies every other property's lines.
#include "agent/formats/property_results_pruning.h"

#include <algorithm>
#include <string>
#include <vector>

#include "agent/formats/report_lines.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"

namespace {

// Lines are compared in pieces of this size; a longer line always counts as changed.
constexpr std::size_t kPieceSize = 287;
constexpr std::size_t kIdTextLimit = 30;

bool IsEmptyLine(UText piece) {
  return std::all_of(piece.begin, piece.end, [](char c) { return c == '\r' || c == '\n'; });
}

UText AfterMarker(UText piece) { return UText(piece.begin + 1, piece.end); }

// The id text after the marker, up to the colon.
std::string IdText(UText piece) {
  const std::string rest(AfterMarker(piece).View());
  return rest.substr(0, std::min(rest.find(':'), kIdTextLimit));
}

std::vector<std::uint64_t> ChangedIds(const FileLocation& newList, const FileLocation& currentList) {
  LinePieceReader next(newList, kPieceSize), current(currentList, kPieceSize);
  std::vector<std::uint64_t> changed;
  bool haveNext = next.Next(), haveCurrent = current.Next();
  while (haveNext && haveCurrent) {
    if (IsEmptyLine(next.Piece()) || IsEmptyLine(current.Piece())) throw PropertyResultsMergeFailed();
    const int order = CompareLeadingIds(AfterMarker(next.Piece()), AfterMarker(current.Piece()));
    if (order < 0) {
      next.SkipRestOfLine();
      haveNext = next.Next();
      continue;
    }
    if (order > 0) {
      current.SkipRestOfLine();
      haveCurrent = current.Next();
      continue;
    }
    const bool whole = next.EndsLine() && current.EndsLine();
    if (!whole || next.Piece().View() != current.Piece().View())
      changed.push_back(LeadingId(UText(IdText(next.Piece()))));
    next.SkipRestOfLine();
    current.SkipRestOfLine();
    haveNext = next.Next();
    haveCurrent = current.Next();
  }
  return changed;
}

void CopyUnchangedResults(const FileLocation& results, StoredRow pendingRow, const FileLocation& pending,
                          const std::vector<std::uint64_t>& changed) {
  LinePieceReader reader(results, kPieceSize);
  UnixPlatform::FileWritingPath output;
  StoredDoor::OpenWriting(pendingRow, pending, output, StoredOpen::Truncate);
  FileWriter writer(output, 0);
  while (reader.Next()) {
    if (!HasLeadingId(reader.Piece())) throw PropertyResultsMergeFailed();
    const bool drop = std::find(changed.begin(), changed.end(), LeadingId(reader.Piece())) != changed.end();
    for (;;) {
      if (!drop) writer.WriteBytes(reader.Piece());
      if (reader.EndsLine() || !reader.Next()) break;
    }
  }
  output.Sync();
  output.Close();
}

}  // namespace

void MergePropertyResultFiles(const FileLocation& newList, const FileLocation& currentList, StoredRow resultsRow,
                              const FileLocation& results, StoredRow pendingRow, const FileLocation& pending) {
  FileStatus status;
  if (FileStatus::LStat(status, results) != 0 || status.kind == FileStatus::Absent) return;
  try {
    const std::vector<std::uint64_t> changed = ChangedIds(newList, currentList);
    if (changed.empty()) return;
    CopyUnchangedResults(results, pendingRow, pending, changed);
    StoredDoor::Move(pendingRow, pending, resultsRow, results);
  } catch (const PropertyResultsMergeFailed&) {
    throw;
  } catch (const DebuggableException&) {
    throw PropertyResultsMergeFailed();
  }
}
