// The dashboard pages: relevance in "Relevance" processing instructions of the pages the
// clients show is evaluated on the main thread and its answers, as html, put in place of the
// instructions; the pages prepared at start-up and those a client asks for by link.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// The agent's stop was requested while a page was evaluated.
class StopRequestReceived {};

// The page with every "Relevance" instruction replaced by its results (main thread only). A
// failing expression shows as "&lt;", its message, "&gt;"; the time limit is the caller's.
std::string PreprocessDashboardText(UText page);
// The same under the dashboard time limit, cleared afterwards.
std::string PreprocessDashboardRelevanceText(UText page);
std::string PreprocessDashboardFile(const FileLocation& source);
// Writes the evaluated source to the destination; a failure leaves no destination and one log
// line. A missing source leaves no destination either.
void PreprocessDashboardToFile(const FileLocation& source, const FileLocation& destination);

// The page a client's "HREF" names: the part after "cid:load?page=" when it is a plain name,
// else the link text itself.
std::string PageNameFromHref(UText href);
// None of "Offers", "Progress", "Dashboard" and "Technician".
bool IsCustomTabName(UText tab);
// Evaluates the page of a client's request and posts it for that client; a name that is not one
// plain file name is refused without an answer.
void AnswerPageRequest(UText href, UText tabId, std::uint32_t clientId);

// The agent's evaluation time limit around page evaluation; nothing without an agent context.
void SetEvaluationTimeLimit(std::int64_t microseconds);
void ClearEvaluationTimeLimit();
// The dashboard time-limit option in microseconds.
std::int64_t DashboardEvaluationLimit();

// Connects the action manager's page hooks to the functions above.
void InstallDashboardHooks();
