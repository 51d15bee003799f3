/*
 * Checks which handler the route table picks for a request path. Handlers that do nothing but
 * carry a name are registered under paths, and each lookup is compared by that name. The first
 * test covers a table without a default handler, the second one that was built with it.
 */
#include "http/server/http_route_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Route returns the given name, so a test can tell which handler was found; Handle stays empty
// because lookups never call it.
class NamedHandler : public HTTPRequestHandler {
 public:
  NamedHandler(std::string name, std::vector<std::string> paths)
      : HTTPRequestHandler(std::move(paths)), name_(std::move(name)) {}
  void Handle(const std::shared_ptr<HTTPRequestParameters>&, ResponseWriters&, const bool&, const HTTPServerConfig&,
              WorkerList&) override {}
  std::string Route() const override { return name_; }

 private:
  std::string name_;
};

std::string Found(const HTTPRouteTable& table, const char* path) {
  const HTTPRequestHandler* handler = table.FindHandler(path);
  return handler ? handler->Route() : "none";
}

// "/Data/X/y.bin" drops segments until "/data" matches, ignoring case. "/database" is a different
// segment and finds nothing, and "/other/z" does not fall back to "/". Percent codes are decoded
// first, so "/a%2Fb" becomes "/a/b" and reaches "/A". A path registered again goes to the later
// handler.
TEST(HTTPRouteTable, PathsFallBackToTheirParents) {
  HTTPRouteTable table;
  table.AddHandler(std::make_unique<NamedHandler>("data", std::vector<std::string>{"/data"}));
  table.AddHandler(std::make_unique<NamedHandler>("root", std::vector<std::string>{"/"}));
  table.AddHandler(std::make_unique<NamedHandler>("a", std::vector<std::string>{"/A", "/ÄB"}));
  table.AddHandler(std::make_unique<NamedHandler>("second", std::vector<std::string>{"/twice"}));
  table.AddHandler(std::make_unique<NamedHandler>("third", std::vector<std::string>{"/TWICE"}));
  const struct {
    const char* path;
    const char* handler;
  } cases[] = {
      {"/Data/X/y.bin", "data"}, {"/data", "data"},    {"/database", "none"}, {"/", "root"},
      {"/other/z", "none"},      {"/a%2Fb", "a"},      {"/%C3%A4b/c", "a"},  {"/twice/x", "third"},
      {"nothing", "none"},       {"", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(table, c.path), c.handler) << c.path;
}

TEST(HTTPRouteTable, DefaultHandlerTakesWhatNothingClaims) {
  HTTPRouteTable table(std::make_unique<NamedHandler>("default", std::vector<std::string>{"/fallback"}));
  table.AddHandler(std::make_unique<NamedHandler>("data", std::vector<std::string>{"/data"}));
  EXPECT_EQ(Found(table, "/data/1"), "data");
  EXPECT_EQ(Found(table, "/elsewhere"), "default");
  EXPECT_EQ(Found(table, "plain"), "default");
  EXPECT_EQ(Found(table, "/FALLBACK/x"), "default");
  // Walking up from "/other/z" ends at the empty path, which now has a handler that comes before
  // the default. "plain" has no slash to cut at, so it still gets the default.
  table.AddHandler(std::make_unique<NamedHandler>("empty", std::vector<std::string>{""}));
  EXPECT_EQ(Found(table, "/other/z"), "empty");
  EXPECT_EQ(Found(table, "plain"), "default");
}

}  // namespace
