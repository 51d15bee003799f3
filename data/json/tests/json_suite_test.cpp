// The accept (y_) and reject (n_) cases of the public JSON conformance suite, written from
// their names and descriptions; what is accepted is written back and checked against
// Python's json and jq.
#include <gtest/gtest.h>

#include <fstream>

#include "data/json/json_parse.h"
#include "data/json/json_parser.h"
#include "data/json/json_writer.h"
#include "testsupport/peer.h"
#include "data/tests/scratch_folder.h"

namespace {

// The text is a std::string, not a C string, because some cases hold a NUL byte. The name is there
// only for the failure messages.
struct Case {
  const char* name;
  std::string text;
};

// The position in this array is also the number of the case's files in the comparison with Python
// and jq, and it finds the name again there. Raw literals hand their backslashes to the parser
// unchanged; ordinary ones are used where the text needs real newlines or bytes above 127. In the
// case with the DEL character the literal is split in two, because "\x7fa" would be read as a
// single, longer hex escape.
const Case kAccepted[] = {
    {"y_array_arraysWithSpaces", "[[]   ]"},
    {"y_array_empty-string", R"([""])"},
    {"y_array_empty", "[]"},
    {"y_array_ending_with_newline", "[\"a\"]\n"},
    {"y_array_false", "[false]"},
    {"y_array_heterogeneous", R"([null, 1, "1", {}])"},
    {"y_array_null", "[null]"},
    {"y_array_with_1_and_newline", "[1\n]"},
    {"y_array_with_leading_space", " [1]"},
    {"y_array_with_several_null", "[1,null,null,null,2]"},
    {"y_array_with_trailing_space", "[2] "},
    {"y_number", "[123e65]"},
    {"y_number_0e+1", "[0e+1]"},
    {"y_number_0e1", "[0e1]"},
    {"y_number_after_space", "[ 4]"},
    {"y_number_double_close_to_zero", "[-0.000000000000000000000000000000000000000000000000000000000000000000000000000001]"},
    {"y_number_int_with_exp", "[20e1]"},
    {"y_number_minus_zero", "[-0]"},
    {"y_number_negative_int", "[-123]"},
    {"y_number_negative_one", "[-1]"},
    {"y_number_negative_zero", "[-0]"},
    {"y_number_real_capital_e", "[1E22]"},
    {"y_number_real_capital_e_neg_exp", "[1E-2]"},
    {"y_number_real_capital_e_pos_exp", "[1E+2]"},
    {"y_number_real_exponent", "[123e45]"},
    {"y_number_real_fraction_exponent", "[123.456e78]"},
    {"y_number_real_neg_exp", "[1e-2]"},
    {"y_number_real_pos_exponent", "[1e+2]"},
    {"y_number_simple_int", "[123]"},
    {"y_number_simple_real", "[123.456789]"},
    {"y_object", R"({"asd":"sdf", "dfg":"fgh"})"},
    {"y_object_basic", R"({"asd":"sdf"})"},
    {"y_object_duplicated_key", R"({"a":"b","a":"c"})"},
    {"y_object_duplicated_key_and_value", R"({"a":"b","a":"b"})"},
    {"y_object_empty", "{}"},
    {"y_object_empty_key", R"({"":0})"},
    {"y_object_escaped_null_in_key", R"({"foo\u0000bar": 42})"},
    {"y_object_extreme_numbers", R"({ "min": -1.0e+28, "max": 1.0e+28 })"},
    {"y_object_long_strings", R"({"x":[{"id": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}], "id": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})"},
    {"y_object_simple", R"({"a":[]})"},
    {"y_object_string_unicode", R"({"title":"\u041f\u043e\u043b\u0442\u043e\u0440\u0430 \u0417\u0435\u043c\u043b\u0435\u043a\u043e\u043f\u0430" })"},
    {"y_object_with_newlines", "{\n\"a\": \"b\"\n}"},
    {"y_string_1_2_3_bytes_UTF-8_sequences", R"(["\u0060\u012a\u12AB"])"},
    {"y_string_accepted_surrogate_pair", R"(["\uD801\udc37"])"},
    {"y_string_accepted_surrogate_pairs", R"(["\ud83d\ude39\ud83d\udc8d"])"},
    {"y_string_allowed_escapes", R"(["\"\\\/\b\f\n\r\t"])"},
    {"y_string_backslash_and_u_escaped_zero", R"(["\\u0000"])"},
    {"y_string_backslash_doublequotes", R"(["\""])"},
    {"y_string_comments", R"(["a/*b*/c/*d//e"])"},
    {"y_string_double_escape_a", R"(["\\a"])"},
    {"y_string_double_escape_n", R"(["\\n"])"},
    {"y_string_escaped_control_character", R"(["\u0012"])"},
    {"y_string_escaped_noncharacter", R"(["\uFFFF"])"},
    {"y_string_in_array", R"(["asd"])"},
    {"y_string_in_array_with_leading_space", R"([ "asd"])"},
    {"y_string_last_surrogates_1_and_2", R"(["\uDBFF\uDFFF"])"},
    {"y_string_nbsp_uescaped", R"(["new\u00A0line"])"},
    {"y_string_nonCharacterInUTF-8_U+10FFFF", "[\"\xf4\x8f\xbf\xbf\"]"},
    {"y_string_null_escape", R"(["\u0000"])"},
    {"y_string_one-byte-utf-8", R"(["\u002c"])"},
    {"y_string_pi", "[\"\xcf\x80\"]"},
    {"y_string_reservedCharacterInUTF-8_U+1BFFF", "[\"\xf0\x9b\xbf\xbf\"]"},
    {"y_string_simple_ascii", R"(["asd "])"},
    {"y_string_space", R"(" ")"},
    {"y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF", R"(["\uD834\uDd1e"])"},
    {"y_string_three-byte-utf-8", R"(["\u0821"])"},
    {"y_string_two-byte-utf-8", R"(["\u0123"])"},
    {"y_string_u+2028_line_sep", "[\"\xe2\x80\xa8\"]"},
    {"y_string_uEscape", R"(["\u0061\u30af\u30EA\u30b9"])"},
    {"y_string_uescaped_newline", R"(["new\u000Aline"])"},
    {"y_string_unicode", R"(["\uA66D"])"},
    {"y_string_unicodeEscapedBackslash", R"(["\u005C"])"},
    {"y_string_unicode_escaped_double_quote", R"(["\u0022"])"},
    {"y_string_utf8", "[\"\xe2\x82\xac\xf0\x9d\x84\x9e\"]"},
    {"y_string_with_del_character", "[\"a\x7f" "a\"]"},
    {"y_structure_lonely_false", "false"},
    {"y_structure_lonely_int", "42"},
    {"y_structure_lonely_negative_real", "-0.1"},
    {"y_structure_lonely_null", "null"},
    {"y_structure_lonely_string", R"("asd")"},
    {"y_structure_lonely_true", "true"},
    {"y_structure_string_empty", R"("")"},
    {"y_structure_trailing_newline", "[\"a\"]\n"},
    {"y_structure_true_in_array", "[true]"},
    {"y_structure_whitespace_array", " [] "},
};

// Texts with a NUL byte are built with their length, 6 and 3, since a plain literal would end at
// the NUL and a shorter text would be tested. The other raw bytes, such as a lone E5 or a
// byte-order mark with nothing after it, are put in as hex escapes. A new row needs only a text
// that must fail with InvalidJSON; no file or position depends on the order here.
const Case kRejected[] = {
    {"n_array_1_true_without_comma", "[1 true]"},
    {"n_array_colon_instead_of_comma", R"(["": 1])"},
    {"n_array_comma_after_close", R"([""],)"},
    {"n_array_comma_and_number", "[,1]"},
    {"n_array_double_comma", "[1,,2]"},
    {"n_array_double_extra_comma", R"(["x",,])"},
    {"n_array_extra_close", R"(["x"]])"},
    {"n_array_extra_comma", R"(["",])"},
    {"n_array_incomplete", R"(["x")"},
    {"n_array_incomplete_invalid_value", "[x"},
    {"n_array_inner_array_no_comma", "[3[4]]"},
    {"n_array_items_separated_by_semicolon", "[1:2]"},
    {"n_array_just_comma", "[,]"},
    {"n_array_just_minus", "[-]"},
    {"n_array_missing_value", R"([   , ""])"},
    {"n_array_number_and_comma", "[1,]"},
    {"n_array_number_and_several_commas", "[1,,]"},
    {"n_array_star_inside", "[*]"},
    {"n_array_unclosed", R"([""])" + std::string().substr(0) + "["},
    {"n_array_unclosed_trailing_comma", "[1,"},
    {"n_array_unclosed_with_object_inside", "[{}"},
    {"n_incomplete_false", "[fals]"},
    {"n_incomplete_null", "[nul]"},
    {"n_incomplete_true", "[tru]"},
    {"n_number_++", "[++1234]"},
    {"n_number_+1", "[+1]"},
    {"n_number_+Inf", "[+Inf]"},
    {"n_number_-01", "[-01]"},
    {"n_number_-1.0.", "[-1.0.]"},
    {"n_number_-2.", "[-2.]"},
    {"n_number_-NaN", "[-NaN]"},
    {"n_number_.-1", "[.-1]"},
    {"n_number_.2e-3", "[.2e-3]"},
    {"n_number_0.1.2", "[0.1.2]"},
    {"n_number_0.3e+", "[0.3e+]"},
    {"n_number_0.3e", "[0.3e]"},
    {"n_number_0.e1", "[0.e1]"},
    {"n_number_0_capital_E+", "[0E+]"},
    {"n_number_0_capital_E", "[0E]"},
    {"n_number_0e+", "[0e+]"},
    {"n_number_0e", "[0e]"},
    {"n_number_1.0e+", "[1.0e+]"},
    {"n_number_1.0e-", "[1.0e-]"},
    {"n_number_1.0e", "[1.0e]"},
    {"n_number_1_000", "[1 000.0]"},
    {"n_number_1eE2", "[1eE2]"},
    {"n_number_2.e+3", "[2.e+3]"},
    {"n_number_2.e-3", "[2.e-3]"},
    {"n_number_2.e3", "[2.e3]"},
    {"n_number_9.e+", "[9.e+]"},
    {"n_number_Inf", "[Inf]"},
    {"n_number_NaN", "[NaN]"},
    {"n_number_U+FF11_fullwidth_digit_one", "[\xef\xbc\x91]"},
    {"n_number_expression", "[1+2]"},
    {"n_number_hex_1_digit", "[0x1]"},
    {"n_number_hex_2_digits", "[0x42]"},
    {"n_number_infinity", "[Infinity]"},
    {"n_number_invalid+-", "[0e+-1]"},
    {"n_number_invalid-negative-real", "[-123.123foo]"},
    {"n_number_minus_infinity", "[-Infinity]"},
    {"n_number_minus_sign_with_trailing_garbage", "[-foo]"},
    {"n_number_minus_space_1", "[- 1]"},
    {"n_number_neg_int_starting_with_zero", "[-012]"},
    {"n_number_neg_real_without_int_part", "[-.123]"},
    {"n_number_neg_with_garbage_at_end", "[-1x]"},
    {"n_number_real_garbage_after_e", "[1ea]"},
    {"n_number_real_without_fractional_part", "[1.]"},
    {"n_number_starting_with_dot", "[.123]"},
    {"n_number_with_alpha", "[1.2a-3]"},
    {"n_number_with_alpha_char", "[1.8011670033376514H-308]"},
    {"n_number_with_leading_zero", "[012]"},
    {"n_object_bad_value", R"(["x", truth])"},
    {"n_object_bracket_key", R"({[: "x"})"},
    {"n_object_comma_instead_of_colon", R"({"x", null})"},
    {"n_object_double_colon", R"({"x"::"b"})"},
    {"n_object_garbage_at_end", R"({"a":"a" 123})"},
    {"n_object_key_with_single_quotes", "{key: 'value'}"},
    {"n_object_missing_colon", R"({"a" b})"},
    {"n_object_missing_key", R"({:"b"})"},
    {"n_object_missing_semicolon", R"({"a" "b"})"},
    {"n_object_missing_value", R"({"a":)"},
    {"n_object_no-colon", R"({"a")"},
    {"n_object_non_string_key", "{1:1}"},
    {"n_object_repeated_null_null", "{null:null,null:null}"},
    {"n_object_several_trailing_commas", R"({"id":0,,,,,})"},
    {"n_object_single_quote", "{'a':0}"},
    {"n_object_trailing_comma", R"({"id":0,})"},
    {"n_object_trailing_comment", R"({"a":"b"}/**/)"},
    {"n_object_two_commas_in_a_row", R"({"a":"b",,"c":"d"})"},
    {"n_object_unquoted_key", R"({a: "b"})"},
    {"n_object_unterminated-value", R"({"a":"a)"},
    {"n_object_with_trailing_garbage", R"({"a": true} "x")"},
    {"n_single_space", " "},
    {"n_string_1_surrogate_then_escape", R"(["\uD800\"])"},
    {"n_string_1_surrogate_then_escape_u", R"(["\uD800\u"])"},
    {"n_string_1_surrogate_then_escape_u1", R"(["\uD800\u1"])"},
    {"n_string_accentuated_char_no_quotes", "[\xc3\xa9]"},
    {"n_string_backslash_00", std::string("[\"\\\0\"]", 6)},
    {"n_string_escape_x", R"(["\x00"])"},
    {"n_string_escaped_backslash_bad", R"(["\\\"])"},
    {"n_string_escaped_ctrl_char_tab", "[\"\\\t\"]"},
    {"n_string_escaped_emoji", "[\"\\\xf0\x9f\x8c\x80\"]"},
    {"n_string_incomplete_escape", R"(["\"])"},
    {"n_string_incomplete_escaped_character", R"(["\u00A"])"},
    {"n_string_incomplete_surrogate", R"(["\uD834\uDd"])"},
    {"n_string_invalid_backslash_esc", R"(["\a"])"},
    {"n_string_invalid_unicode_escape", R"(["\uqqqq"])"},
    {"n_string_invalid-utf-8-in-escape", "[\"\\u\xe5\"]"},
    {"n_string_leading_uescaped_thinspace", R"([\u0020"asd"])"},
    {"n_string_no_quotes_with_bad_escape", R"([\n])"},
    {"n_string_single_doublequote", "\""},
    {"n_string_single_quote", "['single quote']"},
    {"n_string_single_string_no_double_quotes", "abc"},
    {"n_string_start_escape_unclosed", R"(["\)"},
    {"n_string_unicode_CapitalU", R"("\UA66D")"},
    {"n_string_with_trailing_garbage", R"(""x)"},
    {"n_structure_100000_opening_arrays", std::string(100000, '[')},
    {"n_structure_angle_bracket_.", "<.>"},
    {"n_structure_angle_bracket_null", "[<null>]"},
    {"n_structure_array_trailing_garbage", "[1]x"},
    {"n_structure_array_with_extra_array_close", "[1]]"},
    {"n_structure_array_with_unclosed_string", R"(["asd])"},
    {"n_structure_ascii-unicode-identifier", "a\xc3\xa5"},
    {"n_structure_capitalized_True", "[True]"},
    {"n_structure_close_unopened_array", "1]"},
    {"n_structure_comma_instead_of_closing_brace", R"({"x": true,)"},
    {"n_structure_double_array", "[][]"},
    {"n_structure_end_array", "]"},
    {"n_structure_lone-invalid-utf-8", "\xe5"},
    {"n_structure_lone-open-bracket", "["},
    {"n_structure_no_data", ""},
    {"n_structure_null-byte-outside-string", std::string("[\0]", 3)},
    {"n_structure_number_with_trailing_garbage", "2@"},
    {"n_structure_object_followed_by_closing_object", "{}}"},
    {"n_structure_object_unclosed_no_value", R"({"":)"},
    {"n_structure_object_with_comment", R"({"a":/*comment*/"b"})"},
    {"n_structure_object_with_trailing_garbage", R"({"a": true} "x")"},
    {"n_structure_open_array_apostrophe", "['"},
    {"n_structure_open_array_comma", "[,"},
    {"n_structure_open_array_open_object", "[{"},
    {"n_structure_open_array_open_string", R"(["a)"},
    {"n_structure_open_array_string", R"(["a")"},
    {"n_structure_open_object", "{"},
    {"n_structure_open_object_close_array", "{]"},
    {"n_structure_open_object_comma", "{,"},
    {"n_structure_open_object_open_array", "{["},
    {"n_structure_open_object_open_string", R"({"a)"},
    {"n_structure_open_object_string_with_apostrophes", "{'a'"},
    {"n_structure_open_open", R"(["\{["\{["\{["\{)"},
    {"n_structure_single_eacute", "\xe9"},
    {"n_structure_single_star", "*"},
    {"n_structure_trailing_#", R"({"a":"b"}#{})"},
    {"n_structure_U+2060_word_joined", "[\xe2\x81\xa0]"},
    {"n_structure_uescaped_LF_before_string", R"([\u000A""])"},
    {"n_structure_unclosed_array", "[1"},
    {"n_structure_unclosed_array_partial_null", "[ false, nul"},
    {"n_structure_unclosed_array_unfinished_false", "[ true, fals"},
    {"n_structure_unclosed_array_unfinished_true", "[ false, tru"},
    {"n_structure_unclosed_object", R"({"asd":"asd")"},
    {"n_structure_unicode-identifier", "\xc3\xa5"},
    {"n_structure_UTF8_BOM_no_data", "\xef\xbb\xbf"},
    {"n_structure_whitespace_formfeed", "[\f]"},
    {"n_structure_whitespace_U+2060_word_joiner", "[\xe2\x81\xa0]"},
};

// Gives the compact text of a tree: the writer sends its pieces through the collector into out,
// which is complete only after Finish. Declaring out first keeps it alive for as long as the
// collector and the writer that feed it.
std::string Write(const JSONValue::Ptr& value) {
  AutoUString<UTF8> out;
  UStringReceiver<AutoUString<UTF8>> collector(out);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  writer.WriteValue(value);
  writer.Finish();
  return out.AsUText().ToStdString();
}

}  // namespace

// The whole-text parse serves as the reference for the second one, so this test finds differences
// between the two ways in, not a wrong tree that both would build; the comparison with Python and
// jq looks at the values themselves.
TEST(JSONSuite, AcceptedCasesParseWholeAndByteByByte) {
  for (const Case& c : kAccepted) {
    // The pointer is declared outside the check so that the tree is still there for the comparison
    // below.
    JSONValue::Ptr whole;
    EXPECT_NO_THROW(whole = ParseJSONText(c.text)) << c.name;
    // EXPECT_NO_THROW records a failure and goes on, leaving the pointer empty. Skipping the rest
    // of the round keeps an empty tree out of the comparison and lets the later cases run.
    if (!whole) continue;
    // The same tree when the text arrives one byte at a time.
    struct OneByte : DataReader {
      // What is still to be given: its begin moves forward with each byte, and the reader is at
      // its end when nothing is left.
      UText text;
      void Rewind() override {}
      bool AtEnd() override { return text.IsEmpty(); }
      // Moving buffer.begin is how a reader tells its caller how much it wrote; here that is one
      // byte, however large the buffer. There is no check of either side, so it relies on being
      // called only while AtEnd is false and the buffer has room.
      void ReadSome(MutableUText& buffer) override { *buffer.begin++ = *text.begin++; }
      // Gives nothing, as the bytes are meant to come through ReadSome alone; a parse that took
      // them from here would see no text.
      void ReadExactly(MutableUText) override {}
    } reader;
    // The reader works on the bytes of c.text in place; they belong to a constant array and
    // outlive it.
    reader.text = UText(c.text);
    EXPECT_TRUE(JSONValue::Equals(whole, ParseJSONFromReader(reader))) << c.name;
  }
}

TEST(JSONSuite, AReaderThatStopsGivingBytesEndsTheDocument) {
  // Claims more data for ever but gives only its text: the parse ends instead of spinning.
  struct Stalling : DataReader {
    // Consumed from the front by ReadSome, so one reader serves one parse, and each text below
    // gets a reader of its own.
    UText text;
    void Rewind() override {}
    // Never reports the end, so the parse has to notice by other means that no more is coming.
    bool AtEnd() override { return false; }
    // Copies as much as fits. Once the text is used up the buffer comes back with begin unmoved,
    // and such an empty read is the only sign of the end that this reader gives.
    void ReadSome(MutableUText& buffer) override {
      while (!text.IsEmpty() && buffer.begin < buffer.end) *buffer.begin++ = *text.begin++;
    }
    void ReadExactly(MutableUText) override {}
  };
  Stalling whole;
  whole.text = UText("[1,2]");
  // The document is complete before the empty read, so stopping there gives the same tree as the
  // plain text does.
  EXPECT_TRUE(JSONValue::Equals(ParseJSONFromReader(whole), ParseJSONText(UText("[1,2]"))));
  Stalling cut;
  // Here the bytes stop after a comma, where a value is due. The end has to count as the end of
  // the document and fail, rather than return the part that was read.
  cut.text = UText("[1,");
  EXPECT_THROW(ParseJSONFromReader(cut), InvalidJSON);
}

TEST(JSONSuite, RejectedCases) {
  // Only InvalidJSON passes: another exception type, or no exception, fails the case under its
  // name, and the loop goes on with the next.
  for (const Case& c : kRejected) EXPECT_THROW(ParseJSONText(c.text), InvalidJSON) << c.name;
}

// Raw control bytes inside strings are passed on rather than refused, and the writer escapes
// them, so what is written back is valid JSON.
TEST(JSONSuite, RawControlBytesInStringsPassAndAreEscapedOnOutput) {
  EXPECT_EQ(Write(ParseJSONText("[\"a\tb\nc\x01\"]")), R"(["a\tb\nc\u0001"])");
}

TEST(JSONSuite, WrittenOutputAgreesWithPythonAndJq) {
  // The test uses both programs, so it is skipped as a whole when either is absent, before any
  // file is written.
  if (!TestPeer::Available("python3") || !TestPeer::Available("jq")) GTEST_SKIP() << "python3 or jq missing";
  ScratchFolder folder;
  // Numbers the file pairs. It rises by one per case in array order, so the pair 0.in and 0.out
  // belongs to the first accepted case; after the loop it is the number of cases given to the
  // script.
  std::size_t count = 0;
  for (const Case& c : kAccepted) {
    // The .in file holds the case's own bytes and the .out file what our writer makes of them, so
    // the other programs can read both sides by themselves.
    folder.Write(std::to_string(count) + ".in", c.text);
    folder.Write(std::to_string(count) + ".out", Write(ParseJSONText(c.text)));
    ++count;
  }
  // This document has a name instead of a number, so the loops over the pairs pass it by; it is
  // compared at the end of the test. In byte order the empty name comes first, then "B" (66), "a"
  // (97) and "b" (98), which a sort that ignores case would not give.
  folder.Write("key_order.out", Write(ParseJSONText(R"({"b":1,"B":2,"a":[1,"x\u00e9"],"":null})")));
  // Python: the written value equals the original (floats to the writer's precision) and
  // every object's keys are unique and in byte order.
  const std::string script = R"(
import json, math, os, sys
folder, count = sys.argv[1], int(sys.argv[2])
def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool): return a is b
    if isinstance(a, float) or isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-3, abs_tol=1e-3)
    if isinstance(a, list): return isinstance(b, list) and len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, dict): return isinstance(b, dict) and a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b
def ordered(pairs):
    keys = [k.encode() for k, _ in pairs]
    if keys != sorted(set(keys)): print("order", keys)
    return dict(pairs)
for i in range(count):
    a = json.loads(open(os.path.join(folder, f"{i}.in"), "rb").read())
    b = json.loads(open(os.path.join(folder, f"{i}.out"), "rb").read(), object_pairs_hook=ordered)
    if not same(a, b): print("differs", i)
print("checked", count)
)";
  // Booleans are compared by identity because Python holds True equal to 1. The absolute tolerance
  // covers tiny floats: the case close to zero may be written as zero. Only our output goes
  // through ordered, as the originals may repeat a name; Python then keeps the last value, as our
  // parser does. Comparing the names with their sorted set finds both a repeated name and a wrong
  // order.
  folder.Write("check.py", script);
  // The script is already in the folder, so the input file stays empty. Standard error is joined
  // to the output, so a Python traceback ends up in the text compared below.
  const std::string python = TestPeer::RunWithInputFile("python3 " + folder.Path() + "/check.py " + folder.Path() + " " +
                                           std::to_string(count) + " 2>&1",
                                       "");
  // The script prints this line last, and one more line for each difference. An exact match
  // therefore means that it ran to its end and found nothing to report.
  EXPECT_EQ(python, "checked " + std::to_string(count) + "\n");

  // jq reads every written document; for the cases without floats (and without -0, which is
  // the integer 0 here) its compact form of ours equals its sorted compact form of the original.
  for (std::size_t i = 0; i < count; ++i) {
    // The same numbering as when the files were written, so position i in the array names the case
    // of this pair.
    const std::string in = folder.Path() + "/" + std::to_string(i) + ".in";
    const std::string out = folder.Path() + "/" + std::to_string(i) + ".out";
    // Without -S jq keeps the members in the order of the file, so this text still shows the order
    // our writer chose.
    const std::string ours = TestPeer::RunWithInputFile("jq -c . '" + out + "' 2>&1", "");
    // Even the shortest accepted document gives some output, so an empty text means that jq didn't
    // print the value.
    EXPECT_FALSE(ours.empty()) << kAccepted[i].name;
    // jq reports bad input as a message with the word "error", which arrives here through the
    // joined standard error. For this check to work, no accepted case may contain that word
    // itself.
    EXPECT_EQ(ours.find("error"), std::string::npos) << kAccepted[i].name << ": " << ours;
    const std::string& text = kAccepted[i].text;
    // The filter looks at the whole text, not just at its numbers, so "[false]" is passed over as
    // well because of its e. That only drops the comparison of the two texts: such cases still
    // have the checks above and the one by Python. "-0" is left out because jq may keep the sign
    // that ours drops.
    if (text.find_first_of(".eE") == std::string::npos && text.find("-0") == std::string::npos) {
      // Here -S sorts the names of the original, while ours were printed as they stood. The two
      // texts agree only if our writer had already put them in that order, and if a repeated name
      // kept the same value.
      EXPECT_EQ(ours, TestPeer::RunWithInputFile("jq -cS . '" + in + "' 2>&1", "")) << kAccepted[i].name;
    }
  }
  EXPECT_EQ(TestPeer::RunWithInputFile("jq -c . '" + folder.Path() + "/key_order.out'", ""), "{\"\":null,\"B\":2,\"a\":[1,\"x\xc3\xa9\"],\"b\":1}\n");
}
