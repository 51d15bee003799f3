// How the plain "concatenation" learns that the action being run wants its text in the local
// encoding. The answer comes from the evaluation context's action facet, which belongs to the
// action inspectors above this layer: they install the question once, at start-up.
#pragma once

// True when the current action's description asks for the local encoding. May raise; any
// failure counts as no.
using ActionLocalEncodingQuery = bool (*)();

void SetActionLocalEncodingQuery(ActionLocalEncodingQuery query);
