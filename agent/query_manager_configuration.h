// What the query manager is given from the settings: here the operators whose fast queries it
// accepts. The rest of its configuration waits for the query manager itself.
#pragma once

#include <string>
#include <vector>

// The names of the "Administrators" entries whose value is exactly "allow", in the settings'
// order; empty without the key.
std::vector<std::string> AllowedQueryOperators();
