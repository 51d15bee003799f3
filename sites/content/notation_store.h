// The notations of sites stored by older agents: site data streams with a record count and
// records of an older layout, and NOTATION_FILE rows with 96-byte blobs (the current record
// without action words 2 and 3). Loading such a site converts the stream into 96-byte
// records, inserts them as rows, and later widens the rows to 104 bytes. Each routine answers
// the check value of what it wrote (the complemented CRC-32) and reports the stored-record
// check's indications.
#pragma once

#include <cstdint>

#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"
#include "sites/content/notation_record.h"

struct sqlite3;

namespace NotationStore {

// A 4-byte count and that many 96-byte records from `reader`, each checked and inserted as a
// row with the next sequence number.
std::uint32_t InsertFromStream(sqlite3* connection, DataReader& reader, UText siteName, std::uint32_t fileId,
                               StoredRecordIndications& indications);
// Layout level 5: every 96-byte row of the file is widened to 104 bytes. Any other level
// leaves the rows as they are; their records feed the check value all the same.
std::uint32_t UpdateNotationBuffers(sqlite3* connection, UText siteName, int level, std::uint32_t fileId,
                                    StoredRecordIndications& indications);
// Copies the count and converts that many records of layout `level` into the 96-byte layout;
// with `mask` each action state is AND-ed with 0x7807.
void ConvertStream(DataReader& reader, DataReceiver& writer, int level, bool mask,
                   StoredRecordIndications& indications);

}  // namespace NotationStore
