// The answers of one old-style or action analysis: the report code pushes the analysis text
// (its question lines) in, an answerer evaluates them into memory, and Commit decides whether
// they differ from the answers stored last time ("__{id}.qid"); only changed answers are
// written, to "__{id}.qtp". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/files/file_location.h"
#include "settings/memory_file.h"
#include "settings/qid_receivers.h"

class AnalysisAnswerFile {
 public:
  // The asker that evaluates each question and writes its answer lines to `answers`; the
  // report code makes it over its evaluation context.
  using AskerMaker = std::function<std::unique_ptr<QidAsker>(LineReceiver& answers)>;

  AnalysisAnswerFile(const FileLocation& folder, std::uint64_t analysisId, const AskerMaker& makeAsker);

  // Takes the analysis text: Begin, the lines, End.
  LineReceiver& QuestionReceiver() { return questions_; }
  // Writes the answers to ".qtp" when they differ from ".qid"; true then. Answers the same as
  // ".qid" remove a ".qtp" still unsent. Never raises: answers that could not be compared or
  // written count as unchanged and are tried again next time. Without a commit (an evaluation
  // cut off) a ".qtp" that an earlier run left for the next report stays.
  bool Commit() noexcept;

  const FileLocation& AnswersLocation() const { return qtp_; }
  const FileLocation& StoredLocation() const { return qid_; }

 private:
  bool SameAsStored(std::uint64_t storedSize);
  void DropUnsent();

  FileLocation qtp_;
  FileLocation qid_;
  MemoryFile memory_;
  MemoryFileCloser closer_;
  std::unique_ptr<QidAsker> asker_;
  QidReceiver questions_;
};
