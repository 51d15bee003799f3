// Whether the journal or write-ahead log beside a database was written for it. SQLite plays
// back whatever it finds at those names as the database's own, so one of another database
// (copied in, left by a restore) would be written into it. A hot rollback journal holds the
// page size of its database and the images of the pages it would restore, page 1 among them
// once its transaction reached its commit, whose header carries the database's change counter;
// a write-ahead log holds its database's page size, and page 1 among its frames when a commit
// wrote it. Read-only; part of the store's door.
#pragma once

#include "platform/files/file_location.h"

enum class JournalKind { Rollback, WriteAhead };

// True when `journal` would be played back into `database` though it was not written for it:
// another page size, a page 1 of another header or change counter, a rollback journal beside a
// database in write-ahead mode that does not hold the switch into it, or a write-ahead log
// beside a database in rollback mode. A journal SQLite would not play back (empty, its header
// cleared, no database beside it) is never taken for another database's.
bool IsForeignJournal(const FileLocation& database, const FileLocation& journal, JournalKind kind);
