/*
 * Pushes whole messages through an ActionFieldReceiver and checks the ActionHeaderFields record it
 * fills. Reading owns the record, a Services double that logs constraint evaluations, and a small
 * percent decoder, and lends them to a new receiver for each message. The tests then compare the
 * record and the log, covering the two switches that evaluate further constraints or restrict the
 * reading to parameters.
 */
#include <gtest/gtest.h>

#include "xml/mime/action_field_receiver.h"
#include "xml/mime/media_type.h"
#include "xml/mime/tests/mime_test_support.h"

namespace {

// Constraints are the words true and false; calls are recorded. Parameters holding the
// byte 0xFF cannot be converted.
class Services : public ActionFieldServices {
 public:
  // Each call is logged as relevance@id@url, so one string comparison checks the constraint
  // together with the context and site values that reached it.
  bool EvaluateConstraint(UText relevance, std::uint64_t tarnelId, UText siteURL) override {
    calls.push_back(relevance.ToStdString() + "@" + std::to_string(tarnelId) + "@" + siteURL.ToStdString());
    return relevance.View() == "true";
  }
  bool TranscodeQvfToUTF8(UText text, std::string& utf8, UText context) override {
    EXPECT_EQ(context.View(), "ActionFieldReceiver::EndField");
    // Failing before utf8 is assigned lets a test see that a parameter which cannot be converted
    // adds no line to the record.
    if (text.View().find('\xff') != std::string_view::npos) return false;
    utf8 = text.ToStdString();
    return true;
  }
  std::vector<std::string> calls;
};

// The percent-escapes of the test messages (%XX only).
class PercentDecoder : public DataFilter {
 public:
  // Moves both cursors forward and stops when either side runs out, so unread input stays with the
  // caller. For %2F the byte is 2 * 16 + 15 = 47, a slash; a percent sign with fewer than two
  // bytes after it is copied as it stands.
  void Filter(UText& input, MutableUText& output) override {
    while (!input.IsEmpty() && !output.IsEmpty()) {
      if (*input.begin == '%' && input.Length() >= 3) {
        *output.begin++ = static_cast<char>(HexDigitValue(static_cast<unsigned char>(input.begin[1])) * 16 +
                                            HexDigitValue(static_cast<unsigned char>(input.begin[2])));
        input.begin += 3;
      } else {
        *output.begin++ = *input.begin++;
      }
    }
  }
};

struct Reading {
  ActionHeaderFields record;
  Services services;
  PercentDecoder decoder;
  // The receiver lasts for one message, while the record outlives it, so a test can preset fields
  // beforehand and inspect them afterwards.
  void Read(const std::string& message, bool all, bool parametersOnly) {
    ActionFieldReceiver receiver(record, services, decoder, all, parametersOnly);
    mimetest::PushMessage(receiver, message);
  }
};

// The context and site lines stand before the constraints, whose evaluation is expected to carry
// both values. The second parameter holds the byte that Services refuses to convert.
const char kAction[] =
    "Content-Type: application/x-Tarnel-Windows-Shell\r\n"
    "Tarnel-Context: 12345\r\n"
    "Site-Context: http://example.test/site\r\n"
    "Action-UI-Name: Restart =?not decoded?=\r\n"
    "Action-UI-End-User-Group: a%20b%2Fc\r\n"
    "Action-UI-Autorun-Seconds: 30\r\n"
    "Action-UI-Request-Save: x\r\n"
    "Action-UI-1: " "0123456789012345678901234567890123456789012345678901234567890123456789\r\n"
    "Action-Parameter: \"name\" \"value\"\r\n"
    "Action-Parameter: \"bad\" \"\xff\"\r\n"
    "Activate-When: true\r\n"
    "Activate-When: false\r\n"
    "Trivial-Action: 1\r\n"
    "X-Other: ignored\r\n"
    "\r\n"
    "script body\r\n";

TEST(ActionFieldReceiver, ReadsTheTableOfFields) {
  Reading r;
  r.Read(kAction, false, false);
  // A code is the major type times 4096 plus the subtype's index: application is 4, and 4 * 4096 =
  // 16384.
  EXPECT_EQ(r.record.contentTypeCode, 16384 + 33);
  EXPECT_EQ(r.record.uiName, "Restart =?not decoded?=");
  EXPECT_EQ(r.record.endUserGroup, "a b/c");
  EXPECT_EQ(r.record.autorunSeconds, 30u);
  // The value x is not a number and reads as zero.
  EXPECT_EQ(r.record.requestSave, 0u);
  EXPECT_EQ(r.record.ui1.Text().Length(), ActionHeaderFields::kRawCapacity);
  EXPECT_EQ(r.record.parameterLines, (std::vector<std::string>{"\"name\" \"value\""}));
  EXPECT_TRUE(r.record.trivial);
  // Only the first constraint counts when not all are evaluated.
  EXPECT_EQ(r.services.calls, (std::vector<std::string>{"true@12345@http://example.test/site"}));
  EXPECT_FALSE(r.record.constraintFailed);
  EXPECT_EQ(r.record.constraintCount, 1);
  const std::string_view text(kAction);
  // The body starts just after the blank line that ends the headers, counted in bytes from the
  // start of the message.
  EXPECT_EQ(r.record.bodyStart, text.find("script body"));
  EXPECT_EQ(r.record.messageEnd, text.size());
}

TEST(ActionFieldReceiver, AllConstraintsStopAtTheFirstFailure) {
  Reading r;
  r.Read("Activate-When: true\r\nActivate-When: false\r\nActivate-When: true\r\n\r\n", true, false);
  // The second constraint fails, so the third is never evaluated, yet the failing one is included
  // in the count.
  EXPECT_EQ(r.services.calls.size(), 2u);
  EXPECT_TRUE(r.record.constraintFailed);
  EXPECT_EQ(r.record.constraintCount, 2);
  EXPECT_EQ(r.record.contentTypeCode, 0);
  EXPECT_FALSE(r.record.trivial);

  Reading many;
  std::string message;
  for (int i = 0; i < 210; ++i) message += "Activate-When: true\r\n";
  many.Read(message + "\r\n", true, false);
  // Reaching the limit of the count does not stop evaluation: 210 constraints are evaluated, but
  // the recorded number is kMaxConstraints.
  EXPECT_EQ(many.services.calls.size(), 210u);
  EXPECT_EQ(many.record.constraintCount, ActionFieldReceiver::kMaxConstraints);
}

TEST(ActionFieldReceiver, ParametersOnly) {
  Reading r;
  // These preset values show which fields a parameters-only reading leaves untouched, although the
  // message carries headers for both.
  r.record.uiName = "kept";
  r.record.trivial = true;
  r.Read(kAction, false, true);
  EXPECT_EQ(r.record.uiName, "kept");
  EXPECT_TRUE(r.services.calls.empty());
  EXPECT_EQ(r.record.parameterLines.size(), 1u);
  EXPECT_EQ(r.record.tarnelContext, "12345");
  EXPECT_TRUE(r.record.trivial);  // left alone
  EXPECT_EQ(r.record.contentTypeCode, 16384 + 33);
}

TEST(ActionFieldReceiver, TrivialOnlyForOne) {
  for (const auto& [value, trivial] : {std::pair{"1", true}, std::pair{"2", false}, std::pair{"x", false}}) {
    Reading r;
    r.Read(std::string("Trivial-Action: ") + value + "\r\n\r\n", false, false);
    EXPECT_EQ(r.record.trivial, trivial) << value;
  }
}

TEST(ActionFieldReceiver, TarnelIdOfAMalformedContextIsZero) {
  Reading r;
  r.Read("Tarnel-Context: 12a\r\nActivate-When: true\r\n\r\n", false, false);
  // One stray letter voids the whole number, so 12a gives 0 and not 12. The part after the last @
  // is empty because the message names no site.
  EXPECT_EQ(r.services.calls, (std::vector<std::string>{"true@0@"}));
}

}  // namespace
