// The socket failure chosen for each error number, and CheckSocketResult.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/files/file_error.h"
#include "platform/net/socket_errors.h"

namespace {

// The class name the raised failure reports, or its message for a SocketError.
std::string Raised(const std::function<void()>& call) {
  // Only a SocketError is reported with its number and message; the other classes give just their
  // name. Any other exception passes through and fails the test.
  try {
    call();
  } catch (const SocketError& failure) {
    return "SocketError " + std::to_string(failure.ErrorNumber()) + " " + failure.what();
  } catch (const SocketBusyError&) {
    return "SocketBusyError";
  } catch (const SocketAddrInUse& failure) {
    // Checked here, so each case that raises this class also proves that it derives from
    // NonDumpableException.
    EXPECT_NE(dynamic_cast<const NonDumpableException*>(&failure), nullptr);
    return "SocketAddrInUse";
  } catch (const SocketFileLimit&) {
    return "SocketFileLimit";
  }
  return "nothing";
}

}  // namespace

TEST(ThrowSocketError, ChoosesTheClassByErrorNumber) {
  const struct {
    int error;
    std::string expected;
  } cases[] = {
      {EINTR, "SocketBusyError"},
      {EINPROGRESS, "SocketBusyError"},
      {EADDRINUSE, "SocketAddrInUse"},
      {EMFILE, "SocketFileLimit"},
      {ECONNREFUSED, "SocketError " + std::to_string(ECONNREFUSED) + " Socket Error: " + FormatSystemError(ECONNREFUSED)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Raised([&] { ThrowSocketError(c.error); }), c.expected) << c.error;
    EXPECT_EQ(Raised([&] {
                // Set inside the call, immediately before the throw, because any library call in
                // between could overwrite errno.
                errno = c.error;
                ThrowLastSocketError();
              }),
              c.expected)
        << c.error;
  }
  EXPECT_NE(FormatSystemError(ECONNREFUSED).find(std::strerror(ECONNREFUSED)), std::string::npos);
}

TEST(CheckSocketResult, PassesResultsAndRaisesOnMinusOne) {
  // A leftover errno must not matter: 0 and 5 are returned unchanged while it holds EMFILE. Only
  // -1 makes it count, and it then selects the class raised.
  errno = EMFILE;
  EXPECT_EQ(CheckSocketResult(0), 0);
  EXPECT_EQ(CheckSocketResult(5), 5);
  EXPECT_EQ(Raised([] { CheckSocketResult(-1); }), "SocketFileLimit");
}
