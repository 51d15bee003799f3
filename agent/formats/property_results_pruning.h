// When a site's property list changes, the stored results of the properties whose list line
// changed are dropped from its results file, so they are evaluated afresh; all others stay.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"

// The merge could not be made; the results file is as it was, and the caller deletes it and
// the pending file so that every property is evaluated again.
struct PropertyResultsMergeFailed : DebuggableException {};

// `newList` and `currentList` are property lists (a marker byte, the id, ":", the rest),
// sorted by id; `results` the results file (of `resultsRow`), `pending` the scratch file (of
// `pendingRow`) moved over it. A missing results file is left missing. Any failure raises
// PropertyResultsMergeFailed.
void MergePropertyResultFiles(const FileLocation& newList, const FileLocation& currentList, StoredRow resultsRow,
                              const FileLocation& results, StoredRow pendingRow, const FileLocation& pending);
