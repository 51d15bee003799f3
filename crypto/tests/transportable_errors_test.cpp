/*
 * Checks that an exception can be captured in a handler and thrown again later with its class and
 * data. Captured throws and captures, RethrownType throws the held copy and reports its dynamic
 * class, and a table compares that class with the expected one. Some classes come back as another:
 * FileResourceError and InvalidStats as FileIOError, CopiedStdException as ExceptionPL, and
 * std::bad_alloc as CopiedStdException. Messages, error numbers and repeated registration are
 * checked after the table.
 */
#include <gtest/gtest.h>

#include <new>
#include <typeinfo>

#include "crypto/transportable_errors.h"
#include "data/files/format_error.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_error.h"
#include "platform/files/file_location.h"

namespace {

// What the exception thrown by `raise` comes back as after capture and rethrow.
template <typename Raise>
std::unique_ptr<CaughtException> Captured(Raise raise) {
  try {
    raise();
  } catch (...) {
    // The capture works on the current exception, so it has to happen before this handler ends.
    return CaptureCurrentException();
  }
  // Reached only when raise returns without throwing; the table loop reports the null through
  // ASSERT_TRUE.
  return nullptr;
}

// The exact class of the rethrown copy.
const std::type_info& RethrownType(const CaughtException& held) {
  try {
    held.Rethrow();
  } catch (const std::exception& rethrown) {
    // Catching by reference keeps the object whole, so typeid gives its dynamic class and not
    // std::exception.
    return typeid(rethrown);
  }
  return typeid(void);  // Rethrow always throws
}

std::string Text(UText text) { return std::string(text.begin, text.Length()); }

}  // namespace

TEST(TransportableErrors, KeepTheirClassAndData) {
  const FileLocation where("/tmp/some file");
  const struct {
    const char* label;
    std::unique_ptr<CaughtException> held;
    // A reference is enough, because type_info objects live until the program ends.
    const std::type_info& type;
  } cases[] = {
      {"file not found", Captured([&] { throw FileNotFoundError(where, 2); }), typeid(FileNotFoundError)},
      {"file error without a catcher", Captured([&] { throw FileResourceError(where, 24); }), typeid(FileIOError)},
      {"invalid stats", Captured([&] { throw InvalidStats(where, 5); }), typeid(FileIOError)},
      {"server busy", Captured([] { throw HttpRestartableServerBusy(); }), typeid(HttpRestartableServerBusy)},
      {"bad status", Captured([] { throw HttpRestartableBadHttpStatus(); }), typeid(HttpRestartableBadHttpStatus)},
      {"redirection", Captured([] { throw Http_err_URL_REDIRECTION(); }), typeid(Http_err_URL_REDIRECTION)},
      {"inactivity", Captured([] { throw DownloadInactivityTimeout(); }), typeid(DownloadInactivityTimeout)},
      {"cancel", Captured([] { throw HttpHandlerCANCEL(); }), typeid(HttpHandlerCANCEL)},
      {"format", Captured([] { throw FormatError(); }), typeid(FormatError)},
      {"bad file name", Captured([] { throw BadFileNameError(); }), typeid(BadFileNameError)},
      {"copied standard exception", Captured([] { throw CopiedStdException(std::string("held text")); }),
       typeid(ExceptionPL)},
      {"bad_alloc", Captured([] { throw std::bad_alloc(); }), typeid(CopiedStdException)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.held) << c.label;
    EXPECT_EQ(RethrownType(*c.held), c.type) << c.label;
  }
  // Data and texts travel with the copy.
  try {
    // The loop has already rethrown this entry once, so this also shows that a held exception can
    // be thrown repeatedly. The entries are picked by position (0, 1, 10 and 11), so a new row
    // belongs at the end of the table.
    cases[0].held->Rethrow();
  } catch (const FileNotFoundError& rethrown) {
    EXPECT_EQ(rethrown.Code(), 2);
    EXPECT_EQ(Text(rethrown.GetMessage()), Text(FileNotFoundError(where, 2).GetMessage()));
  }
  try {
    cases[1].held->Rethrow();
  } catch (const FileIOError& rethrown) {
    EXPECT_EQ(rethrown.Code(), 24);
  }
  EXPECT_EQ(Text(cases[10].held->GetMessage()), "held text");
  EXPECT_EQ(Text(cases[11].held->GetMessage()), std::bad_alloc().what());

  const auto socket = Captured([] { throw Http_err_SOCKET_WSOCK(111); });
  try {
    socket->Rethrow();
  } catch (const Http_err_SOCKET_WSOCK& rethrown) {
    EXPECT_EQ(rethrown.ErrorNumber(), 111);
  }
  // The last two bytes are one UTF-8 character, which must come back unchanged.
  const auto tls = Captured([] { throw Http_err_SSL(UText("certificate verify failed: \xC3\xA9")); });
  EXPECT_EQ(Text(tls->GetMessage()), "certificate verify failed: \xC3\xA9");
  EXPECT_EQ(RethrownType(*tls), typeid(Http_err_SSL));

  // A second registration changes nothing.
  RegisterTransportableErrors();
  EXPECT_EQ(RethrownType(*Captured([] { throw HttpRestartableServerBusy(); })), typeid(HttpRestartableServerBusy));
  EXPECT_EQ(RethrownType(*Captured([&] { throw FileNotFoundError(where, 2); })), typeid(FileNotFoundError));
}
