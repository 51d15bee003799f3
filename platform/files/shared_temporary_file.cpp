// Shared counts and the temporary files they keep alive.
#include "platform/files/shared_temporary_file.h"

#include "platform/files/file_error.h"
#include "platform/files/file_operations.h"
#include "platform/files/temp_names.h"

// Counts holders through a heap integer that exists only once something has been shared; a null
// count means a single holder. The last SharedTemporaryFile to go deletes the file, and DropFile
// must run before the count is released, because it reads the count to tell whether it is the
// last.
ReferenceCounterPL::~ReferenceCounterPL() {
  if (!count_) return;
  if (*count_ == 1)
    delete count_;
  else
    --*count_;
}

void ReferenceCounterPL::Release() {
  if (!count_) return;
  if (*count_ == 1)
    delete count_;
  else
    --*count_;
  count_ = nullptr;
}

// Overwrites `count_`, so a counter that already shares one must call Release first. A lone source
// goes from null to 1, then to 2.
void ReferenceCounterPL::ShareFrom(const ReferenceCounterPL& source) {
  if (!source.count_) source.count_ = new int32_t(1);
  count_ = source.count_;
  ++*count_;
}

SharedTemporaryFile::SharedTemporaryFile() : location_(UniqueTempFile(UText("vantor"))) {}

SharedTemporaryFile::SharedTemporaryFile(const FileLocation& folder)
    : location_(UniqueFileIn(folder, UText("vantor"))) {}

SharedTemporaryFile::SharedTemporaryFile(const SharedTemporaryFile& other) : location_(other.location_) {
  counter_.ShareFrom(other.counter_);
}

SharedTemporaryFile& SharedTemporaryFile::operator=(const SharedTemporaryFile& other) {
  // Without this, a sole holder assigned to itself would delete its own file.
  if (this == &other) return *this;
  DropFile();
  counter_.Release();
  counter_.ShareFrom(other.counter_);
  location_ = other.location_;
  return *this;
}

SharedTemporaryFile::~SharedTemporaryFile() { DropFile(); }

void SharedTemporaryFile::DropFile() {
  if (!counter_.IsLastHolder()) return;
  try {
    if (location_.IsEmpty()) throw EmptyFileLocationError(0);
    FileSteps::MakeNonexistent(location_);
  } catch (...) {
    // The file stays on disk; a holder going away must not fail.
  }
}
