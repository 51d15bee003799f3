// A small command table with the real keywords and ids of the commands that the parser and
// the download collection know, for tests that parse scripts without the agent's full table.
#pragma once

#include <array>
#include <string_view>

#include "actions/script/action_command_row.h"

namespace fixture_table {

using namespace std::string_view_literals;
using Id = ActionCommandId;

constexpr VersionComponents V(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return VersionComponents{{a, b, c, d}, 4};
}

constexpr std::array kFixtureTable{
    ActionCommandRow{"delete"sv, Id::Delete, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"dos"sv, Id::Dos, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"run"sv, Id::Run, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"wait"sv, Id::Wait, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"override"sv, Id::Override, 1, 0, 0, V(8, 2, 531, 0)},
    ActionCommandRow{"download now as"sv, Id::DownloadNowAs, 1, 0, 0, V(6, 0, 0, 0)},
    ActionCommandRow{"download as"sv, Id::DownloadAs, 1, 0, 0, V(6, 0, 0, 0)},
    ActionCommandRow{"download"sv, Id::Download, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"continue if"sv, Id::ContinueIf, 1, 1, 1, V(0, 0, 0, 0)},
    ActionCommandRow{"//"sv, Id::Comment, 1, 1, 1, V(0, 0, 0, 0)},
    ActionCommandRow{"restart"sv, Id::Restart, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"shutdown"sv, Id::Shutdown, 1, 0, 0, V(0, 0, 0, 0)},
    ActionCommandRow{"action lock until"sv, Id::ActionLockUntil, 1, 1, 1, V(0, 0, 0, 0)},
    ActionCommandRow{"action lock indefinite"sv, Id::ActionLockIndefinite, 1, 1, 1, V(0, 0, 0, 0)},
    ActionCommandRow{"action unlock"sv, Id::ActionUnlock, 1, 1, 1, V(0, 0, 0, 0)},
    ActionCommandRow{"action parameter query"sv, Id::ActionParameterQuery, 1, 1, 1, V(0, 0, 0, 0)},
    ActionCommandRow{"if"sv, Id::If, 1, 1, 1, V(6, 0, 0, 0)},
    ActionCommandRow{"elseif"sv, Id::ElseIf, 1, 1, 1, V(6, 0, 0, 0)},
    ActionCommandRow{"else"sv, Id::Else, 1, 1, 1, V(6, 0, 0, 0)},
    ActionCommandRow{"endif"sv, Id::EndIf, 1, 1, 1, V(6, 0, 0, 0)},
    ActionCommandRow{"parameter"sv, Id::Parameter, 1, 1, 1, V(6, 0, 0, 0)},
    ActionCommandRow{"createfile until"sv, Id::CreateFileUntil, 1, 0, 0, V(6, 0, 0, 0)},
    ActionCommandRow{"prefetch"sv, Id::Prefetch, 1, 0, 0, V(6, 0, 0, 0)},
    ActionCommandRow{"begin prefetch block"sv, Id::BeginPrefetchBlock, 1, 1, 0, V(7, 2, 1, 72)},
    ActionCommandRow{"add nohash prefetch item"sv, Id::AddNoHashPrefetchItem, 1, 0, 0, V(7, 2, 1, 72)},
    ActionCommandRow{"add prefetch item"sv, Id::AddPrefetchItem, 1, 0, 0, V(7, 2, 1, 72)},
    ActionCommandRow{"collect prefetch items"sv, Id::CollectPrefetchItems, 1, 0, 0, V(7, 2, 1, 72)},
    ActionCommandRow{"execute prefetch plug-in"sv, Id::ExecutePrefetchPlugIn, 1, 0, 0, V(7, 2, 1, 72)},
    ActionCommandRow{"end prefetch block"sv, Id::EndPrefetchBlock, 1, 1, 0, V(7, 2, 1, 72)},
};

}  // namespace fixture_table
