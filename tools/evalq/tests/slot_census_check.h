// The query tools' census as their start-up writes it on request, and the check that every
// empty slot is one the tools leave out by name.
#pragma once

#include <map>
#include <string>

// The census file's lines ("<name> filled" or "<name> empty") by name.
std::map<std::string, bool> ReadSlotCensus(const std::string& text);

// Every empty slot is one the tools leave out or another branch lays, and every slot the tools
// leave out is counted and empty (the list names no slot that has since been filled).
void ExpectOnlyTheLeftOutEmpty(const std::map<std::string, bool>& census, const std::string& mode);
