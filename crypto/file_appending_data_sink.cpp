#include "crypto/file_appending_data_sink.h"

#include "platform/files/stored_door.h"

FileAppendingDataSink::~FileAppendingDataSink() {
  try {
    Rollback();
  } catch (...) {
    // A destructor cannot report; the file keeps what the failed record wrote.
  }
}

void FileAppendingDataSink::Open(const FileLocation& location) {
  Rollback();
  location_ = location;
}

void FileAppendingDataSink::Rollback() {
  if (!file_.IsOpen()) return;
  file_.SetSize(openLength_);
  file_.Close();
}

void FileAppendingDataSink::Begin() {
  Rollback();
  // A stored record through its row (a link in its place goes aside, never written through).
  StoredDoor::OpenWritingByPath(location_, file_, StoredOpen::OrCreate);
  openLength_ = file_.Size();
  writer_.Open(file_, openLength_);
}
