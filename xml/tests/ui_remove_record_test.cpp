// The removal record of the user-interface channel: its XML both ways, checked with xmllint,
// and the reading rules both the agent's reader and the client's rely on.
#include "xml/ui_remove_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "text/strings/ustring_builder.h"
#include "xml/xml_document_parser.h"

namespace {

// Wraps the record's elements in the two outer elements of a message. WriteUIRemoveXML adds only
// the children, and Finish closes both elements that are still open.
std::string RemoveRequest(const UIRemoveRecord& record) {
  UStringBuilder<UTF8> builder;
  XMLWriter writer(builder.AsReceiver(), 0);
  writer.WriteDeclaration(false);
  writer.OpenElement("ClientToUI");
  writer.OpenElement("RemoveRequest");
  WriteUIRemoveXML(writer, record);
  writer.Finish(false);
  return builder.Text().AsUText().ToStdString();
}

bool XmllintAccepts(const std::string& document) {
  std::string path = ::testing::TempDir() + "/record.xml";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before xmllint reads it. Every call overwrites the same file.
  std::ofstream(path) << document;
  return std::system(("xmllint --noout " + path).c_str()) == 0;
}

UIRemoveRecord ReadBack(const std::string& document) {
  auto root = ParseXMLDocument(UText(document));
  UIRemoveRecord record;
  // The reader expects the element that directly holds the fields, not the document's root.
  ReadUIRemoveXML(root->Child("RemoveRequest"), record);
  return record;
}

}  // namespace

TEST(UIRemoveRecord, RoundTrips) {
  UIRemoveRecord record;
  record.id = 42;
  record.removeType = 1;
  record.deleted = true;
  std::string xml = RemoveRequest(record);
  EXPECT_NE(xml.find("<RemoveType>Offer</RemoveType>"), std::string::npos);
  EXPECT_LT(xml.find("RemoveType"), xml.find("<ID>42</ID>"));
  EXPECT_LT(xml.find("<ID>"), xml.find("<Deleted>true</Deleted>"));
  EXPECT_TRUE(XmllintAccepts(xml));
  UIRemoveRecord back = ReadBack(xml);
  EXPECT_EQ(back.id, 42u);
  EXPECT_EQ(back.removeType, 1);
  EXPECT_TRUE(back.deleted);

  // Type 7 has no text form, so the writer leaves the element out and the record reads back with
  // type 3 instead of 7.
  record.removeType = 7;
  // The largest 64-bit unsigned value; a detour through a signed number would change the digits.
  record.id = 18446744073709551615u;
  xml = RemoveRequest(record);
  EXPECT_EQ(xml.find("RemoveType"), std::string::npos);
  EXPECT_NE(xml.find("<ID>18446744073709551615</ID>"), std::string::npos);
  EXPECT_TRUE(XmllintAccepts(xml));
  EXPECT_EQ(ReadBack(xml).removeType, 3);
}

TEST(UIRemoveRecord, ReadingRules) {
  UIRemoveRecord record;
  record.Init();
  // Type names are case-sensitive: "action" is not "Action", so the type becomes 3 rather than 0.
  ReadUIRemoveXML(*ParseXMLDocument("<R><RemoveType>action</RemoveType><Deleted>0</Deleted></R>"), record);
  EXPECT_EQ(record.removeType, 3);
  EXPECT_FALSE(record.deleted);
  // The children may come in any order, and "yes" counts as true. Reading into a used record
  // replaces the fields that are present.
  ReadUIRemoveXML(*ParseXMLDocument("<R><Deleted>yes</Deleted><RemoveType>Message</RemoveType></R>"), record);
  EXPECT_EQ(record.removeType, 2);
  EXPECT_TRUE(record.deleted);
  UIRemoveRecord untouched;
  untouched.id = 9;
  // A field without an element keeps the value it had before the call.
  ReadUIRemoveXML(*ParseXMLDocument("<R></R>"), untouched);
  EXPECT_EQ(untouched.id, 9u);
  // Numbers outside the unsigned 64-bit range throw instead of wrapping: -1 is below it and
  // 18446744073709551616 is one above its largest value.
  EXPECT_ANY_THROW(ReadUIRemoveXML(*ParseXMLDocument("<R><ID>-1</ID></R>"), record));
  EXPECT_ANY_THROW(ReadUIRemoveXML(*ParseXMLDocument("<R><ID>18446744073709551616</ID></R>"), record));
}

TEST(UIRemoveRecord, TheLastChildOfEachNameWins) {
  struct Case {
    std::string children;
    std::int32_t type;
    std::uint64_t id;
    bool deleted;
  };
  // A later child overwrites an earlier one of the same name, even with less to say: an empty
  // RemoveType after Action gives 3, not 0. Fields that are not mentioned show the values of a
  // fresh record: 3, 0 and false.
  const Case cases[] = {
      {"<RemoveType>all</RemoveType>", 3, 0, false},
      {"<RemoveType>Offer</RemoveType><ID>12</ID><Deleted>true</Deleted>", 1, 12, true},
      {"<RemoveType>Message</RemoveType><RemoveType>Action</RemoveType>", 0, 0, false},
      {"<RemoveType>Action</RemoveType><RemoveType></RemoveType>", 3, 0, false},
      {"<ID>1</ID><Deleted>true</Deleted><ID>2</ID><Deleted>false</Deleted>", 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    UIRemoveRecord record;
    // The joined string and the parsed tree are both temporaries that live until the end of this
    // statement, which covers the parse and the read.
    ReadUIRemoveXML(*ParseXMLDocument(UText("<RemoveRequest>" + c.children + "</RemoveRequest>")), record);
    EXPECT_EQ(record.removeType, c.type);
    EXPECT_EQ(record.id, c.id);
    EXPECT_EQ(record.deleted, c.deleted);
  }
}
