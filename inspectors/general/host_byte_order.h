// The byte order the agent reports: the answer of the "little endian" property and the
// byte-order flag of the UUID texts that follow it. It is that of the agent's home platform,
// big-endian, whatever this host's own order is, so that texts and answers agree everywhere.
#pragma once

inline constexpr bool kReportedLittleEndian = false;
