// Drives a parser over a whole script the way the action engine does (parse a command, apply
// the structure rules, step over a body it does not run) and writes what it saw as one line
// of text, so that one table of scripts can be checked against any command table.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/script/action_shell_parser.h"
#include "actions/script/action_syntax_error.h"

namespace script_transcript {

// Takes the text "true" as true and every other condition as false, and notes each one.
class RecordingParser : public ActionShellParser {
 public:
  using ActionShellParser::ActionShellParser;
  bool EvaluateCondition(UText condition) override {
    evaluated.push_back(condition.ToStdString());
    return condition.View() == "true";
  }
  std::vector<std::string> evaluated;
};

// One entry per command: "L{line} {keyword}={id}[{argument}]", then " skip" when skipped,
// " pf" for a download to collect before the action runs, " subst" for a prefetch item that
// needs substitution; "?{condition}" for each evaluated condition; "!L{line} {message}" for a
// failure. An unknown command is noted and the walk goes on; any other failure ends it.
inline std::string Transcript(RecordingParser& parser, const std::string& script, bool assumeTrue,
                              std::uint16_t* bodyLinesOut = nullptr) {
  std::string out;
  auto add = [&out](const std::string& piece) {
    if (!out.empty()) out += "; ";
    out += piece;
  };
  UText text(script);
  std::uint16_t bodyLines = 0;
  for (;;) {
    try {
      if (!parser.ParseCommand(text)) break;
      add("L" + std::to_string(parser.LineNumber()) + " " + parser.Keyword().ToStdString() + "=" +
          std::to_string(static_cast<unsigned>(parser.CommandId())) + "[" + parser.ArgumentText().ToStdString() + "]");
      const std::size_t before = parser.evaluated.size();
      bool prefetch = false;
      bool substitution = false;
      const bool skip = parser.ProcessControlFlow(text, bodyLines, prefetch, substitution, assumeTrue);
      for (std::size_t i = before; i < parser.evaluated.size(); ++i) out += " ?" + parser.evaluated[i];
      if (skip) out += " skip";
      if (prefetch) out += " pf";
      if (substitution) out += " subst";
      if (!skip && parser.CommandId() == ActionCommandId::CreateFileUntil) parser.SkipCreateFileBody(text, bodyLines);
      if (!skip && parser.CommandId() == ActionCommandId::Override) parser.SkipOverrideBlock(text, bodyLines);
    } catch (const UnknownCommand& e) {
      add("!L" + std::to_string(e.LineNumber()) + " " + e.Message() + "[" + parser.ArgumentText().ToStdString() + "]");
    } catch (const ActionSyntaxError& e) {
      add("!L" + std::to_string(e.LineNumber()) + " " + e.Message());
      break;
    }
  }
  if (bodyLinesOut) *bodyLinesOut = bodyLines;
  return out;
}

struct ScriptCase {
  const char* name;
  std::string script;
  bool assumeTrue;
  std::string transcript;
};
// Named in test names by its name, not its bytes.
inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Scripts whose transcript holds for every command table that carries the real keywords and
// ids of the commands they use.
inline const std::vector<ScriptCase>& Cases() {
  using namespace std::string_literals;
  static const std::vector<ScriptCase> cases = {
      // Reading command lines.
      {"EmptyScript", "", false, ""},
      {"LeadingBlanksAndBlankLinesAfterward", "  delete  foo\r\n\r\n\r\nrun x", false,
       "L1 delete=1[ foo]; L2 run=13[x]"},
      {"AnyLetterCaseKeepsArgumentCase", "DeLeTe FooBar", false, "L1 delete=1[FooBar]"},
      {"TabAfterKeywordStays", "run\tprog  ", false, "L1 run=13[\tprog  ]"},
      {"LongerKeywordsWin", "DOWNLOAD NOW AS a b\ndownload as c\ndownload now d", true,
       "L1 download now as=50[a b]; L2 download as=49[c] pf; L3 download=17[now d]"},
      {"GluedWordFindsKeyword", "deletefoo\nelseifx", false, "L1 delete=1[foo]; L2 elseif=52[x]; !L2 ElseIf encountered without If."},
      {"LoneCRAndLFBreaks", "run a\rrun b\n\nrun c", false, "L1 run=13[a]; L2 run=13[b]; L3 run=13[c]"},
      {"UnknownCommandMovesOn", "bogus line here\r\nrun x", false,
       "!L1 Unknown action command.[bogus line here]; L2 run=13[x]"},
      {"WhitespaceOnlyIsUnknownAndEmpty", "  \t\r\n  ", false, "!L1 Unknown action command.[]"},
      {"NulEndingLongUnknownLineDropped", "abc\0\nrun x"s, false, "!L1 Unknown action command.[abc]; L2 run=13[x]"},
      {"NulEndingShortUnknownLineKept", "a\0\nrun x"s, false, "!L1 Unknown action command.[a\0]; L2 run=13[x]"s},
      // Bodies of createfile and override.
      {"CreateFileAfterCRLF", "createfile until END\r\n  body END-ish\r\nrun x", false,
       "L1 createfile until=56[END]; L3 run=13[x]"},
      {"CreateFileBodyEmptyLinesNeverEnd", "createfile until EOF\n\n\nEOF\nrun x", false,
       "L1 createfile until=56[EOF]; L5 run=13[x]"},
      {"CreateFileQuotedDelimiterKeepsQuotes", "createfile until \"E F\"\nE F\n\"E F\"\nrun x", false,
       "L1 createfile until=56[\"E F\"]; L4 run=13[x]"},
      {"CreateFileWithoutEnd", "createfile until EOF\nline one\nline two", false,
       "L1 createfile until=56[EOF]; !L3 Missing 'createfile until' end delimiter in action."},
      {"CreateFileWithoutDelimiter", "createfile until   \nEOF", false,
       "L1 createfile until=56[  ]; !L1 Missing 'createfile until' end delimiter definition."},
      {"OverrideWaitEndsAtWaitAndBlank", "override wait\nhidden=true\nwaitx no\n  WAIT\tprog\nrun x", false,
       "L1 override=78[wait]; L5 run=13[x]"},
      {"OverrideRunAtEnd", "override run\ncompletion=job", false,
       "L1 override=78[run]; !L2 Missing 'override' end delimiter in action."},
      {"OverrideOfOtherCommand", "override download\nrun x", false,
       "L1 override=78[download]; !L1 Overrides not available for this command."},
      {"OverrideWithoutWord", "override \nrun x", false,
       "L1 override=78[]; !L1 Missing 'override' end delimiter in definition."},
      // The prefetch block.
      {"CommentBeforeBlock",
       "// fetch first\nbegin prefetch block\nadd prefetch item name=a sha1=b\nadd nohash prefetch item url=x\n"
       "if true\nparameter \"p\"=\"v\"\naction parameter query \"q\"\nendif\n// inside\ncollect prefetch items\n"
       "execute prefetch plug-in p\nend prefetch block\ndownload now http://x\nrun y",
       false,
       "L1 //=26[fetch first]; L2 begin prefetch block=69[]; L3 add prefetch item=71[name=a sha1=b] pf; "
       "L4 add nohash prefetch item=70[url=x] pf; L5 if=51[true] ?true skip; L6 parameter=55[\"p\"=\"v\"]; "
       "L7 action parameter query=36[\"q\"]; L8 endif=54[] skip; L9 //=26[inside]; L10 collect prefetch items=73[]; "
       "L11 execute prefetch plug-in=74[p]; L12 end prefetch block=72[]; L13 download=17[now http://x]; L14 run=13[y]"},
      {"ParameterBeforeBlock", "parameter \"a\"=\"b\"\nbegin prefetch block", false,
       "L1 parameter=55[\"a\"=\"b\"]; L2 begin prefetch block=69[]; !L2 Only comments and blank lines are allowed before prefetch block."},
      {"SecondBlockAfterFirstEnded", "begin prefetch block\nend prefetch block\nbegin prefetch block", false,
       "L1 begin prefetch block=69[]; L2 end prefetch block=72[]; L3 begin prefetch block=69[]; "
       "!L3 Only a single begin prefetch block is allowed."},
      {"EndBlockTwice", "begin prefetch block\nend prefetch block\nend prefetch block", false,
       "L1 begin prefetch block=69[]; L2 end prefetch block=72[]; L3 end prefetch block=72[]; "
       "!L3 End prefetch block found before begin prefetch block."},
      {"RunInsideBlock", "begin prefetch block\nrun x", false,
       "L1 begin prefetch block=69[]; L2 run=13[x]; !L2 Command invalid inside prefetch block."},
      {"RulesHoldInBranchNotTaken", "begin prefetch block\nif false\nrestart\nendif", false,
       "L1 begin prefetch block=69[]; L2 if=51[false] ?false skip; L3 restart=28[]; !L3 Command invalid inside prefetch block."},
      {"ItemOutsideBlock", "add prefetch item name=a", false,
       "L1 add prefetch item=71[name=a]; !L1 Command invalid outside prefetch block."},
      {"CollectOutsideBlock", "collect prefetch items", false,
       "L1 collect prefetch items=73[]; !L1 Command invalid outside prefetch block."},
      {"DownloadAfterBlockIsMarkedAndRefused", "begin prefetch block\nend prefetch block\ndownload http://x/a", false,
       "L1 begin prefetch block=69[]; L2 end prefetch block=72[]; L3 download=17[http://x/a]; "
       "!L3 Command invalid outside prefetch block."},
      {"ImmediateDownloadAfterBlock", "begin prefetch block\nend prefetch block\ndownload save open now http://x/a", false,
       "L1 begin prefetch block=69[]; L2 end prefetch block=72[]; L3 download=17[save open now http://x/a]"},
      {"DownloadAsAfterBlock", "begin prefetch block\nend prefetch block\ndownload as a", false,
       "L1 begin prefetch block=69[]; L2 end prefetch block=72[]; L3 download as=49[a]; !L3 Command invalid outside prefetch block."},
      {"PrefetchWithoutBlockMarked", "prefetch a sha1:00 1 http://x", false, "L1 prefetch=57[a sha1:00 1 http://x] pf"},
      {"PrefetchInsideBlock", "begin prefetch block\nprefetch a", false,
       "L1 begin prefetch block=69[]; L2 prefetch=57[a]; !L2 Command invalid inside prefetch block."},
      {"PrefetchAfterBlock", "begin prefetch block\nend prefetch block\nprefetch a", false,
       "L1 begin prefetch block=69[]; L2 end prefetch block=72[]; L3 prefetch=57[a]; !L3 Command invalid outside prefetch block."},
      // Relevance substitution in downloads.
      {"SubstitutionInDownload", "download http://x/{name of it}", false,
       "L1 download=17[http://x/{name of it}]; !L1 Relevance substitution not allowed."},
      {"SubstitutionInNoHashItem", "begin prefetch block\nadd nohash prefetch item url={u}", false,
       "L1 begin prefetch block=69[]; L2 add nohash prefetch item=70[url={u}]; !L2 Relevance substitution not allowed."},
      {"SubstitutionInItemNeedsIt", "begin prefetch block\nadd prefetch item url={u} size=1", false,
       "L1 begin prefetch block=69[]; L2 add prefetch item=71[url={u} size=1] subst"},
      {"DoubledOpeningBracesAndTrailingBraceAreLiteral", "download as a{{b}}c\ndownload as a{", false,
       "L1 download as=49[a{{b}}c] pf; L2 download as=49[a{] pf"},
      {"DoubledClosingBraceStaysInsideSubstitution", "download as {a}}b", false,
       "L1 download as=49[{a}}b]; !L1 Relevance substitution missing trailing '}'."},
      {"SubstitutionClosedAfterDoubledBrace", "download as {a}}b}", false,
       "L1 download as=49[{a}}b}]; !L1 Relevance substitution not allowed."},
      {"UnclosedSecondSubstitution", "download as {a}b{c", false,
       "L1 download as=49[{a}b{c]; !L1 Relevance substitution missing trailing '}'."},
      {"UnclosedSubstitution", "download as {name", false,
       "L1 download as=49[{name]; !L1 Relevance substitution missing trailing '}'."},
      // Conditionals.
      {"TrueIfTakesFirstBranchOnly", "if true\nrun a\nelseif true\nrun b\nelse\nrun c\nendif\nrun d", false,
       "L1 if=51[true] ?true skip; L2 run=13[a]; L3 elseif=52[true] skip; L4 run=13[b] skip; L5 else=53[] skip; "
       "L6 run=13[c] skip; L7 endif=54[] skip; L8 run=13[d]"},
      {"ElseifTakenAfterFalseIf", "if false\nrun a\nelseif true\nrun b\nelse\nrun c\nendif", false,
       "L1 if=51[false] ?false skip; L2 run=13[a] skip; L3 elseif=52[true] ?true skip; L4 run=13[b]; L5 else=53[] skip; "
       "L6 run=13[c] skip; L7 endif=54[] skip"},
      {"ElseTakenAfterFalseBranches", "if false\nrun a\nelseif false\nrun b\nelse\nrun c\nendif", false,
       "L1 if=51[false] ?false skip; L2 run=13[a] skip; L3 elseif=52[false] ?false skip; L4 run=13[b] skip; "
       "L5 else=53[] skip; L6 run=13[c]; L7 endif=54[] skip"},
      {"NothingInsideBranchNotTakenIsEvaluated",
       "if false\nif true\nrun a\nelseif true\nrun b\nelse\nrun c\nendif\nendif\nrun d", false,
       "L1 if=51[false] ?false skip; L2 if=51[true] skip; L3 run=13[a] skip; L4 elseif=52[true] skip; "
       "L5 run=13[b] skip; L6 else=53[] skip; L7 run=13[c] skip; L8 endif=54[] skip; L9 endif=54[] skip; L10 run=13[d]"},
      {"AssumeTrueEvaluatesNothing", "if false\nrun a\nelseif false\nrun b\nelse\nrun c\nendif", true,
       "L1 if=51[false] skip; L2 run=13[a]; L3 elseif=52[false] skip; L4 run=13[b] skip; L5 else=53[] skip; "
       "L6 run=13[c] skip; L7 endif=54[] skip"},
      {"AssumeTrueInsideBranchNotTaken", "if true\nelse\nif true\nrun a\nendif\nendif", true,
       "L1 if=51[true] skip; L2 else=53[] skip; L3 if=51[true] skip; L4 run=13[a] skip; L5 endif=54[] skip; "
       "L6 endif=54[] skip"},
      {"DownloadAsInFalseBranch", "if false\ndownload as x\nendif", false,
       "L1 if=51[false] ?false skip; L2 download as=49[x] skip pf; L3 endif=54[] skip"},
      {"CreateFileBodyInBranchNotTaken", "if false\ncreatefile until EOF\nif true\nrun q\nEOF\nendif\nrun z", false,
       "L1 if=51[false] ?false skip; L2 createfile until=56[EOF] skip; L6 endif=54[] skip; L7 run=13[z]"},
      {"OverrideInBranchNotTaken", "if false\noverride wait\nhidden=true\nwait prog\nendif\nwait other", false,
       "L1 if=51[false] ?false skip; L2 override=78[wait] skip; L5 endif=54[] skip; L6 wait=14[other]"},
      {"ElseTwice", "if true\nelse\nelse", false, "L1 if=51[true] ?true skip; L2 else=53[] skip; L3 else=53[]; !L3 Else encountered after Else."},
      {"ElseifAfterElse", "if false\nelse\nelseif true", false,
       "L1 if=51[false] ?false skip; L2 else=53[] skip; L3 elseif=52[true]; !L3 Elseif encountered after Else."},
      {"ElseWithoutIf", "run a\nelse", false, "L1 run=13[a]; L2 else=53[]; !L2 Else encountered without If."},
      {"EndifWithoutIf", "endif", false, "L1 endif=54[]; !L1 Endif encountered without If."},
      {"OpenConditionalAtEndIsNoError", "if true\nrun a", false, "L1 if=51[true] ?true skip; L2 run=13[a]"},
      {"IfBeforeBlock", "if true\nbegin prefetch block", false,
       "L1 if=51[true] ?true skip; L2 begin prefetch block=69[]; !L2 Only comments and blank lines are allowed before prefetch block."},
  };
  return cases;
}

}  // namespace script_transcript

namespace script_transcript {

// No keyword may stand after a shorter one that begins it: the lookup takes the first row
// whose keyword begins the line, so the longer one would never be found.
inline void ExpectLongerKeywordsFirst(ActionCommandTable table) {
  for (std::size_t later = 0; later < table.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const UText shorter = table[earlier].keyword;
      const UText longer = table[later].keyword;
      EXPECT_FALSE(shorter.Length() < longer.Length() &&
                   UTextEqualsIgnoringCase(shorter, UText(longer.begin, shorter.Length())))
          << "\"" << longer.ToStdString() << "\" stands after \"" << shorter.ToStdString() << "\"";
    }
  }
}

}  // namespace script_transcript
