/*
 * Checks the messages of ExceptionPL and the transport of exceptions between handlers and threads.
 * CaptureCurrentException, called inside a handler, makes a holder with a copy of the current
 * exception, and Rethrow throws from that holder later, as often as wanted. The copy keeps its
 * exact class if that class was registered; otherwise it arrives as a registered base or as one of
 * two general substitutes. The registrations belong to the whole program, so the tests share them
 * and use separate classes where they need a fresh one.
 */
#include "platform/exceptions/exception_pl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>

#include "platform/local_text.h"

struct TransportFileError : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
struct TransportFileNotFound : TransportFileError {
  using TransportFileError::TransportFileError;
};
// Deliberately left out of the registration below, so that a capture has to fall back to its
// registered base TransportFileError.
struct TransportFileBusy : TransportFileError {
  using TransportFileError::TransportFileError;
};
struct UnregisteredMessageFailure : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
struct UnregisteredMemberless : DebuggableException {};

// Its copy fails while `failCopies` is set, as a copy that runs out of memory would.
struct FragileFailure : ExceptionPL {
  static inline bool failCopies = false;
  using ExceptionPL::ExceptionPL;
  // The base part is copied before the body can throw, so copying the object as a plain
  // ExceptionPL still works while the flag is set.
  FragileFailure(const FragileFailure& other) : ExceptionPL(other) {
    if (failCopies) throw std::bad_alloc();
  }
};

namespace {

// The initialiser registers the classes before the tests run; the comma expression just supplies a
// value for the constant.
const bool registered = (RegisterExceptionTypes<TransportFileError, TransportFileNotFound, FragileFailure>(), true);

std::string ConvertOrThrow(UText) { throw std::runtime_error("unconvertible"); }

// Restores the copying converters when a test that installs others ends.
struct ConverterScope {
  ConverterScope(LocalText::Converter toUTF8, LocalText::Converter fromUTF8) { LocalText::Install(toUTF8, fromUTF8); }
  // Null pointers bring back the default converters. Doing it in the destructor covers an early
  // exit from the test as well, so the throwing converters do not leak into later tests.
  ~ConverterScope() { LocalText::Install(nullptr, nullptr); }
};

// Throws a copy whose class is the static type of the argument, and captures it while the handler
// is still active. The holder outlives the handler and belongs to the caller.
template <typename Thrown>
std::unique_ptr<CaughtException> CaptureThrown(const Thrown& thrown) {
  try {
    throw thrown;
  } catch (...) {
    return CaptureCurrentException();
  }
}

// The dynamic class of what a holder rethrows.
std::string RethrownClass(const CaughtException& holder) {
  try {
    holder.Rethrow();
  } catch (const std::exception& e) {
    // Applied to a reference to a polymorphic class, typeid gives the class of the object really
    // thrown, not std::exception.
    return typeid(e).name();
  } catch (...) {
    return "non-standard";
  }
  return "nothing";
}

TEST(ExceptionPL, EmptyMessageReportsClassName) {
  ExceptionPL empty;
  EXPECT_STREQ(empty.what(), "11ExceptionPL");
  EXPECT_EQ(empty.GetMessage().ToStdString(), "11ExceptionPL");
  // The cast selects the constructor for local text; a null pointer there counts as an empty
  // message.
  ExceptionPL fromNull(static_cast<const char*>(nullptr));
  EXPECT_STREQ(fromNull.what(), "11ExceptionPL");
  TransportFileBusy subclass{UText("")};
  // The fallback name is that of the subclass, with its 17 letters, not that of ExceptionPL.
  EXPECT_EQ(subclass.GetMessage().ToStdString(), "17TransportFileBusy");
}

TEST(ExceptionPL, MessageFromRangeAndLocalText) {
  ExceptionPL fromRange(UText("caf\xc3\xa9"));
  EXPECT_EQ(fromRange.GetMessage().ToStdString(), "caf\xc3\xa9");
  EXPECT_STREQ(fromRange.what(), "caf\xc3\xa9");
  ExceptionPL fromLocal("disk full");
  EXPECT_EQ(fromLocal.GetMessage().ToStdString(), "disk full");
  ExceptionPL copy(fromLocal);
  EXPECT_STREQ(copy.what(), "disk full");
}

TEST(ExceptionPL, UnconvertibleTextFallsBackOrFails) {
  // Made before the failing converters are installed, so that construction succeeds and just the
  // later call of what() meets them.
  ExceptionPL failure(UText("message"));
  const char* before = failure.what();
  ConverterScope scope(&ConvertOrThrow, &ConvertOrThrow);
  // The conversion happens when what() is called, and its failure is swallowed: the class name
  // stands in for the message.
  EXPECT_STREQ(failure.what(), "11ExceptionPL");
  EXPECT_STREQ(before, "message");  // the earlier text is left as it was
  // A constructor given local text has to convert it at once, and there the failure reaches the
  // caller.
  EXPECT_THROW(ExceptionPL("local"), std::runtime_error);
  // With no text there is nothing to convert, so the failing converter does no harm.
  EXPECT_NO_THROW(ExceptionPL(static_cast<const char*>(nullptr)));
}

TEST(ExceptionTransport, RegisteredClassKeepsClassAndBases) {
  auto holder = CaptureThrown(TransportFileNotFound("no such file"));
  EXPECT_EQ(holder->GetMessage().ToStdString(), "no such file");
  // Each Rethrow is caught as a different class of the hierarchy, which shows that the bases
  // survive along with the exact class.
  EXPECT_THROW(holder->Rethrow(), TransportFileNotFound);
  EXPECT_THROW(holder->Rethrow(), TransportFileError);
  EXPECT_THROW(holder->Rethrow(), ExceptionPL);
}

TEST(ExceptionTransport, UnregisteredSubclassArrivesAsNearestRegisteredBase) {
  struct Case {
    std::unique_ptr<CaughtException> holder;
    std::string rethrownClass;
    std::string message;
  };
  // The rows go from the most to the least specific outcome: a registered base, then ExceptionPL,
  // then CopiedStdException, which keeps the text of what(), and last ExceptionCannotBeCopied for
  // objects that are no std::exception. In that last case the original value is lost and the
  // message is the name of the substitute.
  Case cases[] = {
      {CaptureThrown(TransportFileBusy("busy")), typeid(TransportFileError).name(), "busy"},
      {CaptureThrown(UnregisteredMessageFailure("text")), typeid(ExceptionPL).name(), "text"},
      {CaptureThrown(UnregisteredMemberless()), typeid(CopiedStdException).name(), "22UnregisteredMemberless"},
      {CaptureThrown(DataOverflow()), typeid(CopiedStdException).name(), "12DataOverflow"},
      {CaptureThrown(std::runtime_error("plain standard")), typeid(CopiedStdException).name(), "plain standard"},
      {CaptureThrown(42), typeid(ExceptionCannotBeCopied).name(), "23ExceptionCannotBeCopied"},
      {CaptureThrown(std::string("not an exception")), typeid(ExceptionCannotBeCopied).name(),
       "23ExceptionCannotBeCopied"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.holder, nullptr);
    EXPECT_EQ(RethrownClass(*c.holder), c.rethrownClass) << c.message;
    EXPECT_EQ(c.holder->GetMessage().ToStdString(), c.message);
    EXPECT_STREQ(c.holder->what(), c.message.c_str());
  }
}

// Rethrow must leave the holder intact, so a second one throws the same class with the same text.
TEST(ExceptionTransport, RethrowTwiceGivesEqualCopies) {
  auto holder = CaptureThrown(TransportFileError("again"));
  std::string texts[2];
  for (std::string& text : texts) {
    try {
      holder->Rethrow();
    } catch (const TransportFileError& e) {
      text = e.GetMessage().ToStdString();
    }
  }
  EXPECT_EQ(texts[0], "again");
  EXPECT_EQ(texts[1], "again");
  EXPECT_STREQ(holder->what(), "again");
}

TEST(ExceptionTransport, FailedCopyFallsBackToLessSpecificCatcher) {
  std::unique_ptr<CaughtException> holder;
  try {
    throw FragileFailure("fragile");
  } catch (...) {
    // Raised just around the capture, so that the copy made there is the one to fail.
    FragileFailure::failCopies = true;
    holder = CaptureCurrentException();
    FragileFailure::failCopies = false;
  }
  // The ExceptionPL catcher copies the base part, which does not fail.
  EXPECT_EQ(RethrownClass(*holder), typeid(ExceptionPL).name());
  // The message lives in the ExceptionPL part, so it survives although the exact class is lost.
  EXPECT_EQ(holder->GetMessage().ToStdString(), "fragile");
}

int countingCalls = 0;
// A catcher that recognises nothing. It runs while an exception is being handled and throws that
// one on, which lets the capture go on to the others; with no current exception the bare throw
// would end the program.
CaughtException* CountingCatcher() {
  ++countingCalls;
  throw;
}

TEST(ExceptionTransport, RegisteringACatcherTwiceKeepsOneEntry) {
  RegisterExceptionCatcher(&CountingCatcher);
  RegisterExceptionCatcher(&CountingCatcher);
  // Cleared after both registrations, so the count covers the single capture below: 1 means one
  // entry, 2 would mean that the duplicate was kept.
  countingCalls = 0;
  auto holder = CaptureThrown(7);
  EXPECT_EQ(countingCalls, 1);
  EXPECT_EQ(RethrownClass(*holder), typeid(ExceptionCannotBeCopied).name());
}

TEST(ExceptionTransport, DirectlyMadeHolderRethrowsLikeCaptured) {
  // Names the class directly and so needs no registration, although a capture of TransportFileBusy
  // would arrive as its base.
  CaughtExceptionOfType<TransportFileBusy> holder(TransportFileBusy("made, never thrown"));
  EXPECT_THROW(holder.Rethrow(), TransportFileBusy);
  EXPECT_EQ(holder.GetMessage().ToStdString(), "made, never thrown");
}

TEST(ExceptionTransport, CarriesFailureToAnotherThread) {
  std::unique_ptr<CaughtException> fromWorker, fromInteger;
  // Each holder is filled on the worker and read after the join. The exceptions themselves end
  // with their handlers there, so what crosses the threads is the copy.
  std::thread worker([&] {
    try {
      throw TransportFileNotFound("lost on the worker");
    } catch (...) {
      fromWorker = CaptureCurrentException();
    }
    try {
      throw 5;
    } catch (...) {
      fromInteger = CaptureCurrentException();
    }
  });
  worker.join();
  try {
    fromWorker->Rethrow();
  } catch (const TransportFileNotFound& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(), "lost on the worker");
  }
  EXPECT_THROW(fromInteger->Rethrow(), ExceptionCannotBeCopied);
}

}  // namespace

struct DeferredBase : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
struct DeferredDerived : DeferredBase {
  using DeferredBase::DeferredBase;
};
struct DeferredOther : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

TEST(ExceptionTransport, DeferredRegistrationsRunInOrderBeforeTheNextCapture) {
  // This just queues the registration; it runs when a capture next needs the catchers. Other tests
  // of the program may have captured before, so a late registration must still take effect.
  RegisterBeforeFirstCapture(&RegisterExceptionTypes<DeferredBase, DeferredDerived>);
  auto holder = CaptureThrown(DeferredDerived("deferred"));
  // Had the registration of the derived class not run, the holder would throw DeferredBase or
  // ExceptionPL, and this check would fail.
  EXPECT_THROW(holder->Rethrow(), DeferredDerived);
  EXPECT_EQ(holder->GetMessage().ToStdString(), "deferred");
}

// Queues a type and then registers it directly, so both paths meet for one class; the capture
// afterwards must still find it and keep the exact class.
TEST(ExceptionTransport, RegisteringADeferredTypeDirectlyRegistersItOnce) {
  RegisterBeforeFirstCapture(&RegisterExceptionType<DeferredOther>);
  // The deferred registration of the same type runs first, outside this one's guard.
  RegisterExceptionType<DeferredOther>();
  auto holder = CaptureThrown(DeferredOther("other"));
  EXPECT_THROW(holder->Rethrow(), DeferredOther);
}
