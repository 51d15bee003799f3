// The banner that heads every client log file and the first entry of every process: the
// date, the version and platform, the balance settings, the locale, the local addresses,
// host, computer and process, the folders, the character sets and the event log settings.
#pragma once

#include "platform/streams/data_writer.h"
#include "relevance/datetime/date_time.h"

inline constexpr const char* kClientBuildTarget = "Solaris 11 Sparc";
inline constexpr const char* kLogSeparatorLine = "********************************************";

// `afterContent`: the file held entries already, so an empty line comes first.
void WriteLogBanner(DataWriter& writer, const Date& currentDate, bool afterContent);
