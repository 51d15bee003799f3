// The "override" block: option lines (keyword=value) between the "override" line and the
// "run" or "wait" line they apply to, the option parser, the start of the overridden program
// as the chosen user, and the global time-out and disposition every command object starts
// with. A password given in a block is never logged: its line is shown masked in every report.
#include <cstdint>
#include <string>

#include "actions/action_shell_command.h"
#include "inspectors/agent/console_user.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "text/strings/text_range_utilities.h"

using Id = ActionCommandId;

namespace {

// The text option `_TVKClient_ActionManager_OverrideDisposition`.
constexpr std::uint32_t kOverrideDispositionOption = 53;

enum class OptionKeyword : std::int32_t {
  Completion = 0,
  Priority = 1,
  Hidden = 2,
  Detached = 3,
  RunAs = 4,
  User = 6,
  Password = 7,
  AsAdmin = 8,
  TargetUser = 9,
  TimeoutSeconds = 10,
  Disposition = 11,
  Unknown = 12,
};

// The value codes of all keywords in one numbering.
enum class OptionValue : std::int32_t {
  CompletionNone = 0,
  CompletionProcess = 1,
  CompletionJob = 2,
  PriorityNormal = 3,
  PriorityLow = 4,
  HiddenFalse = 5,
  HiddenTrue = 6,
  DetachedFalse = 7,
  DetachedTrue = 8,
  RunAsAgent = 9,
  RunAsCurrentUser = 10,
  RunAsLocalUser = 11,
  NoUser = 12,
  UserName = 13,
  UserUnclosedQuote = 14,
  NoTargetUser = 15,
  TargetUserName = 16,
  TargetUserUnclosedQuote = 17,
  PasswordRequired = 18,
  PasswordImpersonate = 19,
  PasswordEmpty = 20,
  PasswordSystem = 21,
  NoPassword = 22,
  PasswordText = 23,
  AsAdminTrue = 24,
  AsAdminFalse = 25,
  AsAdminInteractive = 26,
  AsAdminEmpty = 27,
  NoTimeout = 28,
  TimeoutNumber = 29,
  DispositionAbandon = 30,
  DispositionTerminate = 31,
  Invalid = 32,
};

struct ValueName {
  const char* name;
  OptionValue value;
};

struct KeywordRow {
  const char* keyword;
  OptionKeyword code;
  const ValueName* values;
  int valueCount;
};

constexpr ValueName kCompletionValues[] = {{"none", OptionValue::CompletionNone},
                                           {"process", OptionValue::CompletionProcess},
                                           {"job", OptionValue::CompletionJob}};
constexpr ValueName kPriorityValues[] = {{"normal", OptionValue::PriorityNormal}, {"low", OptionValue::PriorityLow}};
constexpr ValueName kHiddenValues[] = {{"false", OptionValue::HiddenFalse}, {"true", OptionValue::HiddenTrue}};
constexpr ValueName kDetachedValues[] = {{"false", OptionValue::DetachedFalse}, {"true", OptionValue::DetachedTrue}};
constexpr ValueName kRunAsValues[] = {{"agent", OptionValue::RunAsAgent},
                                      {"currentuser", OptionValue::RunAsCurrentUser},
                                      {"localuser", OptionValue::RunAsLocalUser}};
constexpr ValueName kDispositionValues[] = {{"abandon", OptionValue::DispositionAbandon},
                                            {"terminate", OptionValue::DispositionTerminate}};
constexpr ValueName kAsAdminValues[] = {{"true", OptionValue::AsAdminTrue},
                                        {"false", OptionValue::AsAdminFalse},
                                        {"interactive", OptionValue::AsAdminInteractive},
                                        {"empty", OptionValue::AsAdminEmpty}};
// Each compared over its own length, so a longer word that begins with one matches it.
constexpr ValueName kPasswordWords[] = {{"required", OptionValue::PasswordRequired},
                                        {"impersonate", OptionValue::PasswordImpersonate},
                                        {"system", OptionValue::PasswordSystem},
                                        {"empty", OptionValue::PasswordEmpty}};

// Searched in this order; the first keyword that matches wins.
constexpr KeywordRow kKeywords[] = {
    {"completion", OptionKeyword::Completion, kCompletionValues, 3},
    {"priority", OptionKeyword::Priority, kPriorityValues, 2},
    {"hidden", OptionKeyword::Hidden, kHiddenValues, 2},
    {"detached", OptionKeyword::Detached, kDetachedValues, 2},
    {"runas", OptionKeyword::RunAs, kRunAsValues, 3},
    {"user", OptionKeyword::User, nullptr, 0},
    {"targetuser", OptionKeyword::TargetUser, nullptr, 0},
    {"password", OptionKeyword::Password, nullptr, 0},
    {"timeout_seconds", OptionKeyword::TimeoutSeconds, nullptr, 0},
    {"disposition", OptionKeyword::Disposition, kDispositionValues, 2},
    {"asadmin", OptionKeyword::AsAdmin, kAsAdminValues, 4},
};

constexpr char kMaskedPasswordLine[] = "password=\"********\"";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char* SkipBlanks(const char* at, const char* end) {
  while (at < end && IsBlank(*at)) ++at;
  return at;
}

// Whether `text` begins with `word` ignoring case.
bool BeginsWithIgnoringCase(UText text, const char* word) {
  const UText expected(word);
  return text.Length() >= expected.Length() && UTextEqualsIgnoringCase(UText(text.begin, expected.Length()), expected);
}

// The word (ignoring case) after leading whitespace, followed by whitespace or the end: the
// characters consumed, the cursor moved past the word and the whitespace after it; 0 otherwise.
std::size_t MatchWordIgnoringCase(const char* word, UText& cursor) {
  const char* at = SkipBlanks(cursor.begin, cursor.end);
  const UText rest(at, cursor.end);
  const std::size_t length = UText(word).Length();
  if (!BeginsWithIgnoringCase(rest, word) || (at + length < cursor.end && !IsBlank(at[length]))) return 0;
  const char* after = SkipBlanks(at + length, cursor.end);
  const std::size_t consumed = static_cast<std::size_t>(after - cursor.begin);
  cursor = UText(after, cursor.end);
  return consumed;
}

// A token after whitespace; with quotes, a double-quoted token runs to the next quote (no
// escapes) without its quotes, and one never closed is the text "'". False for no token.
bool ReadOptionToken(UText& cursor, std::string& token, bool quotesAllowed) {
  const char* at = SkipBlanks(cursor.begin, cursor.end);
  const char* const end = cursor.end;
  token.clear();
  if (quotesAllowed && at < end && *at == '"') {
    const char* close = at + 1;
    while (close < end && *close != '"') ++close;
    if (close >= end) {
      token = "'";
      cursor = UText(end, end);
      return true;
    }
    token.assign(at + 1, close);
    cursor = UText(SkipBlanks(close + 1, end), end);
    return !token.empty();
  }
  const char* stop = at;
  while (stop < end && !IsBlank(*stop)) ++stop;
  token.assign(at, stop);
  cursor = UText(SkipBlanks(stop, end), end);
  return !token.empty();
}

struct ParsedOption {
  OptionKeyword keyword = OptionKeyword::Unknown;
  OptionValue value = OptionValue::Invalid;
  std::string text;
  std::uint32_t number = 0;
};

// A password value: a quoted text in which "" stands for one quote, or one of the words.
void ReadPasswordValue(UText cursor, ParsedOption& option) {
  const char* at = SkipBlanks(cursor.begin, cursor.end);
  const char* const end = cursor.end;
  if (at < end && *at == '"') {
    option.value = OptionValue::PasswordText;
    for (const char* p = at + 1; p < end; ++p) {
      if (*p != '"') {
        option.text += *p;
      } else if (p + 1 < end && p[1] == '"') {
        option.text += '"';
        ++p;
      } else {
        return;
      }
    }
    option.text = "'";
    return;
  }
  const char* stop = at;
  while (stop < end && !IsBlank(*stop)) ++stop;
  const UText token(at, stop);
  for (const ValueName& word : kPasswordWords) {
    if (BeginsWithIgnoringCase(token, word.name)) {
      option.value = word.value;
      return;
    }
  }
}

ParsedOption ParseRunOptions(Id overridden, UText line) {
  ParsedOption option;
  if (overridden != Id::Run && overridden != Id::Wait) return option;
  const KeywordRow* row = nullptr;
  UText cursor;
  for (const KeywordRow& candidate : kKeywords) {
    const char* at = SkipBlanks(line.begin, line.end);
    if (!BeginsWithIgnoringCase(UText(at, line.end), candidate.keyword)) continue;
    at = SkipBlanks(at + UText(candidate.keyword).Length(), line.end);
    if (at + 1 < line.end && *at == '=') {
      row = &candidate;
      cursor = UText(at + 1, line.end);
      break;
    }
  }
  if (!row) return option;
  option.keyword = row->code;
  switch (row->code) {
    case OptionKeyword::User:
    case OptionKeyword::TargetUser: {
      const bool user = row->code == OptionKeyword::User;
      if (!ReadOptionToken(cursor, option.text, true)) {
        option.value = user ? OptionValue::NoUser : OptionValue::NoTargetUser;
      } else if (option.text == "'") {
        option.value = user ? OptionValue::UserUnclosedQuote : OptionValue::TargetUserUnclosedQuote;
      } else {
        option.value = user ? OptionValue::UserName : OptionValue::TargetUserName;
      }
      break;
    }
    case OptionKeyword::Password:
      ReadPasswordValue(cursor, option);
      break;
    case OptionKeyword::TimeoutSeconds: {
      std::string token;
      if (!ReadOptionToken(cursor, token, false)) {
        option.value = OptionValue::NoTimeout;
        break;
      }
      std::uint64_t number = 0;
      bool digits = true;
      for (const char c : token) {
        if (c < '0' || c > '9' || (number = number * 10 + static_cast<unsigned>(c - '0')) > UINT32_MAX) digits = false;
        if (!digits) break;
      }
      option.value = digits ? OptionValue::TimeoutNumber : OptionValue::Invalid;
      option.number = digits ? static_cast<std::uint32_t>(number) : 0;
      break;
    }
    default:
      for (int i = 0; i < row->valueCount; ++i) {
        UText value = cursor;
        if (MatchWordIgnoringCase(row->values[i].name, value) != 0) {
          option.value = row->values[i].value;
          break;
        }
      }
      break;
  }
  return option;
}

// "terminate" as a whole word (ignoring case) asks for the program's end at its time-out.
OptionValue ParseDisposition(UText text) {
  for (const ValueName& value : kDispositionValues) {
    UText cursor = text;
    if (MatchWordIgnoringCase(value.name, cursor) != 0) return value.value;
  }
  return OptionValue::Invalid;
}

bool IsPasswordLine(Id overridden, UText line) {
  return ParseRunOptions(overridden, line).keyword == OptionKeyword::Password;
}

}  // namespace

struct ActionShellCommand::RunOptions {
  ProcessCompletion completion = ProcessCompletion::None;
  ProcessUserKind runAs = ProcessUserKind::Agent;
  OptionValue user = OptionValue::NoUser;
  OptionValue password = OptionValue::NoPassword;
  OptionValue disposition = OptionValue::DispositionAbandon;
  std::string userName;
  // Kept as parsed; nothing on this platform signs a user on with it.
  std::string passwordText;
  AnswerByteMarks commandMarks;
};

void ActionShellCommand::ApplyGlobalOverrideDefaults() {
  const ProcessCommandOptions settings = context_->ProcessOptions();
  process_.globalTimeoutSeconds = settings.overrideTimeoutSeconds;
  process_.globalTerminate = false;
  const bool set = settings.dispositionSet;
  const std::string& disposition = settings.disposition;
  const auto terminates = [](UText text) { return ParseDisposition(text) == OptionValue::DispositionTerminate; };
  if (set) TellStringOptionNotTaken(kOverrideDispositionOption, UText(disposition), terminates);
  if (set && terminates(UText(disposition))) process_.globalTerminate = true;
  const std::string message = "Set global override timeout to: " + std::to_string(process_.globalTimeoutSeconds) +
                              " ; global disposition action: " + (set ? disposition : std::string());
  EmitDebugMessage(UText(message));
  process_.timeoutSeconds = process_.globalTimeoutSeconds;
  process_.terminateOnTimeout = process_.globalTerminate;
}

bool ActionShellCommand::ExecuteOverride(ActionStep& step) {
  const std::string arguments = ArgumentText().ToStdString();
  const UText argumentText(arguments);
  const std::string word = ActionTokenCursor::First(TokenCursor(), argumentText, true).ToStdString();
  if (word.empty()) {
    ReportFailure("Missing 'override' end delimiter in definition.", argumentText);
    return false;
  }
  Id overridden = Id::None;
  if (!ActionKeywordTable::Match(Table(), UText(word), overridden) ||
      (overridden != Id::Run && overridden != Id::Wait)) {
    ReportFailure("Overrides not available for this command.", argumentText);
    return false;
  }
  overriddenCommand_ = overridden;
  RunOptions options;
  options.completion = overridden == Id::Wait ? ProcessCompletion::Process : ProcessCompletion::None;
  LogSucceeded(argumentText);

  const UText blockStart = step.lines;
  const std::uint16_t consumedBefore = step.linesConsumed;
  const auto missingEnd = [&] {
    step.lines = blockStart;
    step.linesConsumed = consumedBefore;
    ReportFailure("Missing 'override' end delimiter in action.", argumentText);
    return false;
  };
  try {
    UText line;
    while (ReadLine(step.lines, line)) {
      ++step.linesConsumed;
      const UText trimmed = TrimWhitespace(line);
      if (BeginsWithCommandWord(trimmed, UText(word))) {
        ActionShellParser lineParser(Table());
        UText commandLine = trimmed;
        lineParser.ParseCommand(commandLine);
        const std::string lineArguments = lineParser.ArgumentText().ToStdString();
        AutoUString<UTF8> substituted;
        if (!context_->SubstituteCommandLine(UText(lineArguments), substituted, options.commandMarks)) {
          ReportSubstitutionFailure(UText(lineArguments));
          return false;
        }
        return ProgramExecute(options, step.pending, substituted.AsUText());
      }
      AutoUString<UTF8> substituted;
      if (!SubstituteText(trimmed, substituted)) {
        ReportSubstitutionFailure(IsPasswordLine(overridden, trimmed) ? UText(kMaskedPasswordLine) : trimmed);
        return false;
      }
      const ParsedOption option = ParseRunOptions(overridden, substituted.AsUText());
      const UText shown =
          option.keyword == OptionKeyword::Password ? UText(kMaskedPasswordLine) : substituted.AsUText();
      const char* refusal = nullptr;
      const bool invalid = option.value == OptionValue::Invalid;
      switch (option.keyword) {
        case OptionKeyword::Completion:
          if (!invalid) options.completion = static_cast<ProcessCompletion>(option.value);
          break;
        case OptionKeyword::RunAs:
          if (!invalid) options.runAs = static_cast<ProcessUserKind>(option.value);
          break;
        case OptionKeyword::User:
          options.user = option.value;
          if (option.value == OptionValue::UserName) options.userName = option.text;
          break;
        case OptionKeyword::Password:
          if (!invalid) options.password = option.value;
          if (option.value == OptionValue::PasswordText) options.passwordText = option.text;
          break;
        case OptionKeyword::TimeoutSeconds:
          if (invalid) refusal = "Override value is invalid for this keyword.";
          if (!invalid) process_.timeoutSeconds = option.number;
          break;
        case OptionKeyword::Disposition:
          if (!invalid) options.disposition = option.value;
          if (!invalid) process_.terminateOnTimeout = option.value == OptionValue::DispositionTerminate;
          break;
        default:
          refusal = "Override keyword is unknown for this command.";
          break;
      }
      if (!refusal && invalid) refusal = "Override value is unknown for this keyword.";
      if (refusal) {
        ReportFailure(UText(refusal), shown);
        return false;
      }
      LogSucceeded(shown);
    }
  } catch (const DebuggableException&) {
    return missingEnd();
  }
  return missingEnd();
}

bool ActionShellCommand::ProgramExecute(const RunOptions& options, std::unique_ptr<PendingCommand>& pending,
                                        UText text) {
  process_.overrideCompletion = options.completion;
  ProcessSpec spec;
  spec.userKind = options.runAs;
  spec.completion = options.completion;
  if (options.runAs == ProcessUserKind::CurrentUser) {
    const std::string user = ReadConsoleUserCache().user;
    spec.lookupResult = user.empty() ? -1 : FindUserByName(UText(user), spec.user);
    if (spec.lookupResult != 0 || !spec.user) {
      ReportFailure("RunAsCurrentUser: No current user session", text);
      return false;
    }
  } else if (options.runAs == ProcessUserKind::LocalUser) {
    if (options.user == OptionValue::NoUser) {
      ReportFailure("RunAsLocalUser: No user name specified ", text);
      return false;
    }
    const std::string name = options.user == OptionValue::UserName ? options.userName : std::string("'");
    if (FindUserByName(UText(name), spec.user) != 0 || !spec.user) {
      ReportFailure(UText("RunAsLocalUser: No local credentials found for user '" + name + "'"), text);
      return false;
    }
  }
  ArgumentVector argv = RelevanceSubstitution::ConvertToArgv(text, &options.commandMarks);
  if (options.completion == ProcessCompletion::None) return RunWithoutWaiting(std::move(argv), std::move(spec), text);
  if (!StartProcessThread(std::move(argv), std::move(spec), text, ProcessFinish::Override, pending)) return false;
  WaitForRpm(pending, text);
  return true;
}
