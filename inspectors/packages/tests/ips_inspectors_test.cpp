// The IPS FMRI and version vocabulary through relevance text. The family has no producer of
// FMRI values of its own, so this binary registers two: "test ips fmri <string>" and
// "test ips partial fmri <string>".
#include <gtest/gtest.h>

#include "inspectors/packages/ips_fmri.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

using namespace EvaluatorAdapters;

// Named functions are needed because Of takes the address of a function, and a constructor has
// none.
ips_fmri<false> Fmri(UText text) { return ips_fmri<false>(text); }
ips_fmri<true> PartialFmri(UText text) { return ips_fmri<true>(text); }

struct TestFmriProducers {
  StaticRegistrations<0, 2> r;
  TestFmriProducers() {
    // The two producers differ in the result type they name. That type decides whether a value
    // compares in full or as a partial match in the tests below.
    r.Property("test ips fmri", "test ips fmris", "string", "", "ips fmri", Of<&Fmri>);
    r.Property("test ips partial fmri", "test ips partial fmris", "string", "", "ips partial matching fmri",
               Of<&PartialFmri>);
  }
};
// Constructing this object does the registering, during static initialization, so both properties
// are known before the first test evaluates anything.
const TestFmriProducers testFmriProducers;

// Has every part an FMRI can have: publisher, category, name, component, build, branch and time
// stamp. Each property can therefore be told from the others by its answer.
const std::string kFull = "(test ips fmri \"pkg://pubA/system/library@0.5.11,5.11-0.175.1:20120919T185104Z\")";

}  // namespace

TEST(IpsInspectors, FmriProperties) {
  // "version" leaves the time stamp out and "version with time" keeps it. An absent publisher,
  // category or version answers with an empty string, while an absent time stamp is an error. An
  // absent branch shows as an empty string but compares as 0, so it equals "0" and is below "1".
  CheckAnswers({
      {"publisher of " + kFull, "string: pubA"},
      {"category of " + kFull, "string: system"},
      {"name of " + kFull, "string: library"},
      {"full name of " + kFull, "string: system/library"},
      {"fmri of " + kFull, "string: pkg://pubA/system/library@0.5.11,5.11-0.175.1:20120919T185104Z"},
      {"version of " + kFull, "string: 0.5.11,5.11-0.175.1"},
      {"time stamp of " + kFull, "string: 20120919T185104Z"},
      {"version with time of " + kFull + " as string", "string: 0.5.11,5.11-0.175.1:20120919T185104Z"},
      {"component version of " + kFull + " as string", "string: 0.5.11"},
      {"build version of " + kFull + " as string", "string: 5.11"},
      {"branch version of " + kFull + " as string", "string: 0.175.1"},
      {"publisher of test ips fmri \"pkg:/zlib\"", "string: "},
      {"category of test ips fmri \"pkg:/zlib\"", "string: "},
      {"name of test ips fmri \"pkg:/zlib\"", "string: zlib"},
      {"full name of test ips fmri \"pkg:/zlib\"", "string: zlib"},
      {"version of test ips fmri \"pkg:/zlib\"", "string: "},
      {"version with time of test ips fmri \"pkg:/zlib\" as string", "string: "},
      {"time stamp of test ips fmri \"pkg:/a@1.0\"", "Error: ArgumentDoesNotExist"},
      {"version of test ips fmri \"pkg:/a@1.0-3\"", "string: 1.0-3"},
      {"branch version of test ips fmri \"pkg:/a@1.0\" as string", "string: "},
      {"branch version of test ips fmri \"pkg:/a@1.0\" = \"0\"", "boolean: True"},
      {"branch version of test ips fmri \"pkg:/a@1.0\" < \"1\"", "boolean: True"},
      // Without a component the version has none of its three parts.
      {"build version of test ips fmri \"pkg:/a@,5.11-1\"", "Error: ArgumentDoesNotExist"},
      {"component version of test ips fmri \"pkg:/a@,5.11-1\"", "Error: ArgumentDoesNotExist"},
      {"branch version of test ips fmri \"pkg:/a@,5.11-1\"", "Error: ArgumentDoesNotExist"},
      {"names of test ips partial fmri \"pkg:/a/b\"", "string: b"},
      {"category of test ips partial fmri \"pkg:/a/b\"", "string: a"},
  });
}

TEST(IpsInspectors, VersionPartComparisons) {
  // Version parts compare number by number, not as text: 1.2 is below 1.10 because 2 is below 10,
  // and "1.02" equals it. Missing numbers at the end count as 0, so "1.2.0" is equal too.
  const std::string c12 = "(component version of test ips fmri \"pkg:/a@1.2\")";
  // The string stands on the left in some cases, as that order of operands must work as well. The
  // number 18446744073709551616 is one more than 64 unsigned bits can hold; it must give an error
  // and not wrap round to 0, which would answer False.
  CheckAnswers({
      {c12 + " = \"1.2.0\"", "boolean: True"},
      {c12 + " < \"1.2.0\"", "boolean: False"},
      {c12 + " <= \"1.2.0\"", "boolean: True"},
      {c12 + " < \"1.10\"", "boolean: True"},
      {c12 + " = \"1.02\"", "boolean: True"},
      {"\"1.10\" < " + c12, "boolean: False"},
      {"\"1.1\" <= " + c12, "boolean: True"},
      {"\"1.2\" = " + c12, "boolean: True"},
      {c12 + " = \"1.2a\"", "Error: ArgumentDoesNotExist"},
      {c12 + " < \"18446744073709551616\"", "Error: ArgumentDoesNotExist"},
      {"(build version of test ips fmri \"pkg:/a@1,5.11\") = \"5.11.0\"", "boolean: True"},
      {"(branch version of test ips fmri \"pkg:/a@1-0.175.2\") > \"0.175.1\"", "boolean: True"},
      {c12 + " != \"1.3\"", "boolean: True"},
  });
}

TEST(IpsInspectors, VersionWithTimeComparisons) {
  // The value has all four parts. The earlier ones decide first: against "1.10" the component
  // settles it, although that string has no build, branch or time.
  const std::string v = "(version with time of test ips fmri \"pkg:/a@1.2,5.11-0.1:20120919T185104Z\")";
  // The time stamp decides only between versions that are otherwise equal. There a later stamp is
  // greater, and a version without one is below the same version with one, which is why the value
  // is greater than "1.2,5.11-0.1".
  CheckAnswers({
      {v + " = \"1.2,5.11-0.1:20120919T185104Z\"", "boolean: True"},
      {v + " = \"pkg:/a@1.2,5.11-0.1:20120919T185104Z\"", "boolean: True"},  // the text after "@"
      {v + " < \"1.2,5.11-0.1:20121001T000000Z\"", "boolean: True"},
      {v + " > \"1.2,5.11-0.1\"", "boolean: True"},
      {v + " < \"1.10\"", "boolean: True"},
      {"\"1.2.0,5.11-0.1:20120919T185104Z\" = " + v, "boolean: True"},
      {"\"2\" <= " + v, "boolean: False"},
      // A string that is no version compares with the parts its parse set: none for 1:2:3, the
      // release alone for 1-2-3, so both stand for the version 0.
      {v + " = \"1:2:3\"", "boolean: False"},
      {v + " > \"1:2:3\"", "boolean: True"},
      {"\"1-2-3\" < " + v, "boolean: True"},
      {"(version with time of test ips fmri \"pkg:/a@0\") = \"1-2-3\"", "boolean: True"},
      {"(version with time of test ips fmri \"pkg:/a\") = \"\"", "boolean: True"},
      {"(version with time of test ips fmri \"pkg:/a\") < \"0.1\"", "boolean: True"},
  });
}

TEST(IpsInspectors, FmriComparisons) {
  // The same text as both kinds, so any difference in the answers below comes from the kind alone.
  // The partial one ignores the publisher, category and version it lacks; for the full one a
  // lacking part is a difference.
  const std::string partial = "(test ips partial fmri \"pkg:/zlib\")";
  const std::string full = "(test ips fmri \"pkg:/zlib\")";
  // The string operand is read as a full FMRI, whichever side it is on. A part that a partial FMRI
  // does have still compares in full: 1.2 is not a prefix match for 1.2.3 but below it. "zlib"
  // without a scheme has the same parts as "pkg:/zlib" and so is equal. Since "@1.0" sets no name,
  // even the partial FMRI differs from it.
  CheckAnswers({
      {partial + " = \"pkg://pubA/library/zlib@1.2.11,5.11-0.175:20120919T185104Z\"", "boolean: True"},
      {"\"pkg:/compress/zlib@1.0\" = " + partial, "boolean: True"},
      {partial + " = \"pkg:/library/zlib2\"", "boolean: False"},
      {full + " = \"pkg://pubA/zlib\"", "boolean: False"},
      {full + " = \"pkg:/library/zlib\"", "boolean: False"},
      {full + " = \"pkg:/zlib@1.0\"", "boolean: False"},
      {full + " = \"zlib\"", "boolean: True"},
      {full + " < \"pkg:/zlib@1.0\"", "boolean: True"},
      {"(test ips partial fmri \"pkg:/zlib@1.2\") = \"pkg:/library/zlib@1.2.3\"", "boolean: False"},
      {"(test ips partial fmri \"pkg:/zlib@1.2\") < \"pkg:/library/zlib@1.2.3\"", "boolean: True"},
      // Equal values: "<=" holds both ways and "<" neither way.
      {"\"pkg:/zlib\" < " + full, "boolean: False"},
      {full + " < \"pkg:/zlib\"", "boolean: False"},
      {"\"pkg:/zlib\" <= " + full, "boolean: True"},
      {full + " <= \"pkg:/zlib\"", "boolean: True"},
      {"\"pkg:/a@1\" < " + full + " and " + full + " < \"pkg:/a@1\"", "boolean: False"},
      // A string that is no FMRI compares with the parts its parse set; these set no name.
      {full + " = \"\"", "boolean: False"},
      {"\"\" < " + full, "boolean: True"},
      {full + " = \"pkg:/zlib@1:2:3\"", "boolean: False"},
      {"\"@1.0\" = " + partial, "boolean: False"},
      {full + " = \"pkg:/zlib@1.2a\"", "boolean: False"},  // the names differ before the version is read
      {"(test ips fmri \"pkg:/zlib@1.2\") = \"pkg:/zlib@1.2a\"", "Error: ArgumentDoesNotExist"},
  });
}
