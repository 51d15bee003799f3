#include "sites/content/analysis_answer_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"

namespace {

FileLocation AnswerLocation(const FileLocation& folder, std::uint64_t id, const char* extension) {
  return FileLocation(folder, UText("__" + std::to_string(id) + extension));
}

UText LineBreak() { return UText("\r\n"); }

}  // namespace

AnalysisAnswerFile::AnalysisAnswerFile(const FileLocation& folder, std::uint64_t analysisId,
                                       const AskerMaker& makeAsker)
    : qtp_(AnswerLocation(folder, analysisId, ".qtp")),
      qid_(AnswerLocation(folder, analysisId, ".qid")),
      memory_(qtp_, 8192),
      closer_(memory_, LineBreak()),
      asker_(makeAsker(closer_)),
      questions_(closer_, *asker_) {
  closer_.Begin(0);
}

bool AnalysisAnswerFile::SameAsStored(std::uint64_t storedSize) {
  UnixPlatform::FileReadingPath stored;
  StoredDoor::OpenExisting(StoredRow::ActionResultAcknowledged, qid_, stored);
  std::vector<char> storedBytes(4096), answerBytes(4096);
  std::uint64_t position = 0;
  while (position < storedSize) {
    MutableUText room(storedBytes.data(), storedBytes.size());
    FileReader reader(stored, position);
    reader.ReadSome(room);
    const std::size_t count = static_cast<std::size_t>(room.begin - storedBytes.data());
    if (count == 0) return false;  // the file shrank under us: write the new answers
    MutableUText answers(answerBytes.data(), count);
    memory_.Read(answers);
    if (static_cast<std::size_t>(answers.begin - answerBytes.data()) != count) return false;
    if (std::memcmp(storedBytes.data(), answerBytes.data(), count) != 0) return false;
    position += count;
  }
  return true;
}

void AnalysisAnswerFile::DropUnsent() {
  StoredDoor::Delete(StoredRow::ActionResultFile, qtp_);
}

bool AnalysisAnswerFile::Commit() noexcept {
  try {
    memory_.Rewind();
    const bool hasAnswers = memory_.HasMore();
    FileStatus status;
    FileStatus::LStat(status, qid_);
    const bool stored = status.kind != FileStatus::Absent;
    if (!hasAnswers) {
      if (!stored) return false;
      memory_.Close();
      return true;
    }
    // Only a plain file of the same size is compared; anything else counts as changed.
    if (!stored || status.kind != FileStatus::Plain ||
        static_cast<std::uint64_t>(status.target.st_size) != memory_.Size() || !SameAsStored(memory_.Size())) {
      memory_.Close();
      return true;
    }
    DropUnsent();
    return false;
  } catch (...) {
    return false;
  }
}
