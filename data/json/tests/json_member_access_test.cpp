// Required members, arrays of one kind and their failure texts, over documents that Python's
// json module writes, so the trees come from a JSON writer other than ours.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "testsupport/peer.h"

namespace {

// The documents, each a Python expression, as Python's json.dumps writes them.
std::vector<JSONValue::Ptr> PythonDocuments(const std::vector<std::string>& expressions) {
  // Each expression gets a write of its own and so one line of output: {'s': 1} comes back as the
  // line {"s": 1}. With its default settings json.dumps escapes newlines inside strings, so a
  // document cannot spread over two lines.
  std::string script = "import json, sys\n";
  for (const std::string& e : expressions) script += "sys.stdout.write(json.dumps(" + e + ") + '\\n')\n";
  // The expressions travel inside the script rather than on the command line, so their quotes and
  // backslashes need no escaping for the shell.
  const std::string output = TestPeer::RunWithInputFile("python3 \"$IN\"", script);
  std::vector<JSONValue::Ptr> documents;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) documents.push_back(ParseJSONText(UText(line)));
  // If Python fails on one expression, the lines after it are not written and the count falls
  // short; the output is printed to show why. The function returns a value, so it can't use a
  // fatal ASSERT here, and callers check the size again before they index.
  EXPECT_EQ(documents.size(), expressions.size()) << output;
  return documents;
}

// What a read gives: its value, or the failure's class and text.
std::string Outcome(const std::function<std::string()>& read) {
  // Handlers are tried from the top, so JSONTypeMismatch stands last: placed first, it would also
  // take any class derived from it and the prefixes would no longer tell them apart. An exception
  // of another kind passes through and fails the test.
  try {
    // The "= " mark keeps a value apart from a failure, and an empty string visible: it comes out
    // as "= ".
    return "= " + read();
  } catch (const NoSuchJSONValue& e) {
    return "NoSuchJSONValue " + e.MemberName().ToStdString();
  } catch (const JSONValueFieldTypeMismatch& e) {
    return "Field " + e.GetErrorText().ToStdString();
  } catch (const JSONArrayElementTypeMismatch& e) {
    return "Element " + e.GetErrorText().ToStdString();
  } catch (const JSONTypeMismatch& e) {
    return "Type " + e.GetErrorText().ToStdString();
  }
}

// The separator depends on what has been written so far: 1 and 5 give "1", then "1,5", and the
// brackets make it "[1,5]". An empty list is "[]".
std::string Join(const std::vector<std::int64_t>& list) {
  std::string text;
  for (std::int64_t n : list) text += (text.empty() ? "" : ",") + std::to_string(n);
  return "[" + text + "]";
}
std::string Join(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& s : list) text += (text.empty() ? "" : ",") + s;
  return "[" + text + "]";
}

const std::string kExpected = "Invalid JSON: Invalid required value type, expected type: ";

// One row of the table: the tree made from document goes to read, and what Outcome makes of that
// call must equal outcome.
struct ReadCase {
  std::string document;  // a Python expression
  std::function<std::string(const JSONValue::Ptr&)> read;
  std::string outcome;
};

// The closure keeps the pointer, not a copy of the name, so the characters must live until the
// read has run. The start value "unread" would show in the outcome if the reader returned without
// setting the text.
std::function<std::string(const JSONValue::Ptr&)> StringMember(const char* name) {
  return [name](const JSONValue::Ptr& root) {
    std::string text = "unread";
    ReadJSONStringMember(root, name, text);
    return text;
  };
}
std::function<std::string(const JSONValue::Ptr&)> IntegerArray(const char* name) {
  return [name](const JSONValue::Ptr& root) {
    // The list starts with an element so that replacing differs from appending: for an empty array
    // the outcome must be "[]", not "[99]". StringArray does the same with "old".
    std::vector<std::int64_t> list{99};
    ReadJSONIntegerArrayMember(root, name, list);
    return Join(list);
  };
}
std::function<std::string(const JSONValue::Ptr&)> StringArray(const char* name) {
  return [name](const JSONValue::Ptr& root) {
    std::vector<std::string> list{"old"};
    ReadJSONStringArrayMember(root, name, list);
    return Join(list);
  };
}
// "metadata", then "states" inside it, as the catalog readers nest them.
std::string NestedStates(const JSONValue::Ptr& root) {
  // The callback fills this list by reference while ReadJSONMember is still running. A failure
  // inside it names "states", one on the way in names "metadata", which is how the table tells the
  // two levels apart.
  std::vector<std::int64_t> list;
  ReadJSONMember(root, "metadata",
                 [&](const JSONValue::Ptr& metadata) { ReadJSONIntegerArrayMember(metadata, "states", list); });
  return Join(list);
}

}  // namespace

TEST(JSONMemberAccess, ReadsMembersAndReportsFailuresInTheSameWords) {
  // Declared before the table because the closure made from its c_str() is called later, in the
  // loop at the end of the test.
  const std::string longName(100, 'k');
  // An element of the wrong kind is reported under the array's own key, with the element type as
  // the expected one: 2.5, True and 18446744073709551615, which is above the signed 64-bit range,
  // all give "number" for "states". Names match by case, so 'Version' doesn't serve for "version".
  // A text with a NUL inside reads only up to it: a, NUL, b gives "a".
  const std::vector<ReadCase> cases = {
      {"{}", StringMember("version"), "NoSuchJSONValue version"},
      {"{'Version': '1'}", StringMember("version"), "NoSuchJSONValue version"},
      {"{'version': ''}", StringMember("version"), "= "},
      {"{'version': 'a\\u0000b'}", StringMember("version"), "= a"},
      {"{'version': 'v\\u00e9'}", StringMember("version"), "= v\xc3\xa9"},
      {"{'version': 5}", StringMember("version"), "Field " + kExpected + "\"string\" for \"version\" key."},
      {"{'version': {'a': 1}}", StringMember("version"), "Field " + kExpected + "\"string\" for \"version\" key."},
      {"{'version': None}", StringMember("version"), "Field " + kExpected + "\"string\" for \"version\" key."},
      // The object test of the reader itself is not rewritten.
      {"['version']", StringMember("version"), "Type " + kExpected + "\"object\""},
      {"{'sha-1': 'ab12'}",
       [](const JSONValue::Ptr& root) {
         // This reader takes no name argument; the document shows the key it looks for.
         std::string text;
         ReadJSONSha1Member(root, text);
         return text;
       },
       "= ab12"},
      {"{'" + longName + "': 1}", StringMember(longName.c_str()),
       "Field " + kExpected + "\"string\" for \"" + longName + "\" key."},

      {"{'states': []}", IntegerArray("states"), "= []"},
      {"{'states': [-1, 0, 9223372036854775807]}", IntegerArray("states"), "= [-1,0,9223372036854775807]"},
      {"{'states': [1, 2.5]}", IntegerArray("states"), "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': [1, '2']}", IntegerArray("states"), "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': [18446744073709551615]}", IntegerArray("states"),
       "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': [True]}", IntegerArray("states"), "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': [None]}", IntegerArray("states"), "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': [{}]}", IntegerArray("states"), "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': [[]]}", IntegerArray("states"), "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'states': 3}", IntegerArray("states"), "Field " + kExpected + "\"array\" for \"states\" key."},
      {"{'states': {}}", IntegerArray("states"), "Field " + kExpected + "\"array\" for \"states\" key."},
      {"{'state': [1]}", IntegerArray("states"), "NoSuchJSONValue states"},

      {"{'actions': ['set name=a', 'depend fmri=b']}", StringArray("actions"), "= [set name=a,depend fmri=b]"},
      {"{'actions': ['a', 1]}", StringArray("actions"), "Field " + kExpected + "\"string\" for \"actions\" key."},

      {"{'metadata': {'states': [1, 5]}}", NestedStates, "= [1,5]"},
      {"{'metadata': 1}", NestedStates, "Field " + kExpected + "\"object\" for \"metadata\" key."},
      {"{'metadata': {'states': 'x'}}", NestedStates, "Field " + kExpected + "\"array\" for \"states\" key."},
      {"{'metadata': {'states': [0.5]}}", NestedStates, "Field " + kExpected + "\"number\" for \"states\" key."},
      {"{'metadata': {}}", NestedStates, "NoSuchJSONValue states"},
  };
  // All documents are made in one Python run; position i links a tree to its row.
  std::vector<std::string> expressions;
  for (const ReadCase& c : cases) expressions.push_back(c.document);
  const std::vector<JSONValue::Ptr> documents = PythonDocuments(expressions);
  ASSERT_EQ(documents.size(), cases.size());
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Outcome([&] { return cases[i].read(documents[i]); }), cases[i].outcome) << cases[i].document;
  }
}

TEST(JSONMemberAccess, FailedReadsLeaveTheTargetUnchanged) {
  // The wrong element comes third, so two good numbers precede the failure.
  const std::vector<JSONValue::Ptr> documents = PythonDocuments({"{'s': 1, 'a': [1, 2, 'x']}"});
  ASSERT_EQ(documents.size(), 1u);
  std::string text = "kept";
  EXPECT_THROW(ReadJSONStringMember(documents[0], "s", text), JSONValueFieldTypeMismatch);
  EXPECT_EQ(text, "kept");
  // A reader that filled the target as it went would leave 1 and 2 in it; the old 7 must still be
  // its only element.
  std::vector<std::int64_t> list{7};
  EXPECT_THROW(ReadJSONIntegerArrayMember(documents[0], "a", list), JSONValueFieldTypeMismatch);
  EXPECT_EQ(list, std::vector<std::int64_t>{7});
}

TEST(JSONMemberAccess, MismatchTexts) {
  // With an empty expected type the text falls back to a general one, and the key "version"
  // doesn't appear in it.
  EXPECT_EQ(JSONValueFieldTypeMismatch("", "version").GetErrorText().ToStdString(),
            "Invalid JSON: Malformed JSON - JSONTypeMismatch");
  // No member is known here, so the text ends after the type, without the part that names a key.
  EXPECT_EQ(JSONArrayElementTypeMismatch("number").GetErrorText().ToStdString(), kExpected + "\"number\"");
  // Made from another mismatch, an element mismatch keeps its kind but not its member.
  const JSONArrayElementTypeMismatch copy{JSONValueFieldTypeMismatch("array", "x")};
  EXPECT_EQ(copy.GetErrorText().ToStdString(), kExpected + "\"array\"");
  // A missing member has no text of its own: its class name.
  EXPECT_STREQ(NoSuchJSONValue("n").what(), "15NoSuchJSONValue");
}

TEST(JSONObject, FindMemberMatchesBytesExactly) {
  const JSONValue::Ptr root = ParseJSONText(R"({"": 0, "a": 1, "ab": 2, "A": 3, "\u00e9": 4})");
  const JSONObject& object = AsJSONObject(root);
  for (const char* name : {"", "a", "ab", "A", "\xc3\xa9"}) {
    const auto at = object.FindMember(name);
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(at, object.AllMembers().end()) << name;
    EXPECT_EQ(at->first.AsUText().ToStdString(), name);
  }
  // Near misses: "aB" differs from "ab" only in case, "abc" goes on after a stored name, and "e"
  // lacks the accent.
  for (const char* name : {"b", "aB", "abc", "e"})
    EXPECT_EQ(object.FindMember(name), object.AllMembers().end()) << name;
  EXPECT_EQ(object.AllMembers().begin()->first.AsUText().ToStdString(), "");
}
