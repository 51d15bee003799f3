// The YAML loader against PyYAML's BaseLoader on a generated corpus: scalar texts reached by
// paths, the key names of maps, and the equality of documents with reordered or changed maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "inspectors/misc/yaml_document.h"
#include "inspectors/misc/yaml_path.h"
#include "testsupport/peer.h"

namespace {

// Two digits make one byte, so "610a" gives "a" and a newline. The hex form keeps tabs and
// newlines inside the values from breaking the lines and fields of the expected file.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // getline yields nothing after a final tab, so the empty last field is added here. Without it, a
  // LEAF whose text is empty would have three fields instead of four.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// Each document once, as it is loaded.
class Corpus {
 public:
  explicit Corpus(std::string folder) : folder_(std::move(folder)) {}
  // The reference stays valid while further documents are loaded, because a std::map does not move
  // its elements on insertion; the test relies on this when it holds two at once.
  const YamlValue& Document(const std::string& name) {
    auto found = documents_.find(name);
    if (found == documents_.end()) {
      YAMLDocument document;
      document.LoadFile(FileLocation(UText(folder_ + "/" + name)));
      found = documents_.emplace(name, document).first;
    }
    return found->second;
  }

 private:
  std::string folder_;
  std::map<std::string, YamlValue> documents_;
};

}  // namespace

TEST(YamlOracle, AgreesWithPyYAMLOnAGeneratedCorpus) {
  ScratchFolder folder;
  int status = 0;
  TestPeer::Run("python3 '" TVK_TEST_DATA_DIR "/yaml_corpus.py' '" + folder.Path() + "' 20261227 300", &status);
  ASSERT_EQ(status, 0);
  std::ifstream expected(folder.Path() + "/expected.txt");
  ASSERT_TRUE(expected);
  Corpus corpus(folder.Path());
  // Counts of the LEAF, KEYS, SAME and remaining lines, in that order.
  std::size_t checked[4] = {};
  for (std::string line; std::getline(expected, line);) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_GE(f.size(), 3u) << line;
    const YamlValue& doc = corpus.Document(f[1]);
    if (f[0] == "LEAF" || f[0] == "KEYS") {
      ASSERT_EQ(f.size(), 4u) << line;
      const std::string path = Unhex(f[2]);
      const YamlValue node = FollowYamlPath(UText(path), doc);
      if (f[0] == "LEAF") {
        EXPECT_TRUE(node.Node().IsScalar()) << f[1] << " " << path;
        // BaseLoader leaves scalars as strings, so the raw text is compared, before any type
        // conversion.
        EXPECT_EQ(node.Node().Scalar(), Unhex(f[3])) << f[1] << " " << path;
        ++checked[0];
      } else {
        std::vector<std::string> names;
        for (const auto& entry : node.Node()) names.push_back(YamlKeyText(entry.first));
        // Rebuilt maps list their keys in hash order, so the names are sorted before they are
        // joined for comparison.
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names) joined += (joined.empty() ? "" : "\n") + name;
        EXPECT_EQ(joined, Unhex(f[3])) << f[1] << " " << path;
        ++checked[1];
      }
    } else {
      const YamlValue& other = corpus.Document(f[2]);
      const bool same = f[0] == "SAME";
      EXPECT_EQ(YamlNodesEqual(doc, other), same) << line;
      // Equality looks up the left map's entries in the right one, so both directions are checked.
      EXPECT_EQ(YamlNodesEqual(other, doc), same) << line;
      ++checked[same ? 2 : 3];
    }
  }
  // The corpus reaches every kind of check many times.
  for (std::size_t count : checked) EXPECT_GT(count, 100u);
}
