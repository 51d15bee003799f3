// The query manager as the agent's start-up and service loop see it: made paused at start-up,
// given what it needs of the masthead, the settings and the client state, resumed, paused again
// when its settings or connection change so that a later pass configures it afresh, given the
// pass's time for the queries that evaluate in the agent's own context, and stopped with the
// other workers.
#pragma once

#include <string>
#include <vector>

#include "query/fast/fast_evaluation_manager.h"

// The names of the "Administrators" entries whose value is exactly "allow", in the settings'
// order; empty without the key.
std::vector<std::string> AllowedQueryOperators();

// What the manager is given: the masthead's signers and encryption certificate (left empty when
// the masthead cannot be read), the query options, the URLs, the folders, the apparent server
// time and the client authentication material.
FastEvaluationManager::Configuration BuildQueryManagerConfiguration(const std::string& relayUrl,
                                                                    const std::string& reportPostUrl);

// Created paused; "_TVKClient_Inspector_Blacklist" is its settings text.
void StartQueryManager();
// Configures the manager with the two URLs, sets its child's idle time-out and resumes it
// (waiting at most 30 s for the acknowledgement).
void ConfigureQueryManager(const std::string& relayUrl, const std::string& reportPostUrl);
// While paused and both server and relay are recent enough: configures it again with the URLs
// of the current relay, and so resumes it.
void ReconfigureQueryManagerWhenPaused();
// Pauses a running manager (`waits` acknowledgement checks).
void PauseQueryManager(unsigned waits);
// The main thread's share of a pass: the first query that evaluates in the agent's context.
void RunFastQueries();
// A client-context query waits or is under way: the next pass has work.
bool FastQueriesWaiting();
void StopQueryManager();
