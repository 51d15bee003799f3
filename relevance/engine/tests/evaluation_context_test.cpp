/*
 * Checks the surroundings in which an evaluation runs: the current inspector context, engine
 * context and allocator, each installed by a scope object and taken back when that object dies,
 * and the exceptions that carry an evaluation's failure. Scopes nest, so the innermost one decides
 * and its end brings the outer one back, also during unwinding. The exception tests look at
 * ownership of text: an error has to keep its own bounded copy, because it can outlive the string
 * it was made from and the thread that threw it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/exceptions/exception_pl.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_such_object.h"

namespace {

// A type of its own, so that EXPECT_THROW cannot mistake another failure for the interruption.
struct Stop : DebuggableException {};

// A host whose context is also its interrupter, as the agent's is.
class InterruptingHost : public InspectorContext, public InspectorInterrupter {
 public:
  bool stop = false;
  int restarts = 0;
  bool MayContinue() override { return !stop; }
  // Reached when MayContinue has refused. Throwing from here is what makes Check leave the
  // evaluation.
  void RestartTiming() override {
    ++restarts;
    throw Stop();
  }
};

class PlainHost : public InspectorContext {};

TEST(EvaluationContexts, ScopesRestoreOnExitAndOnExceptions) {
  PlainHost outer;
  PlainHost inner;
  EXPECT_EQ(InspectorContext::Current(), nullptr);
  {
    InspectorContextScope a(&outer);
    EXPECT_EQ(InspectorContext::Current(), &outer);
    try {
      InspectorContextScope b(&inner);
      EXPECT_EQ(InspectorContext::Current(), &inner);
      // Unwinding destroys `b` before the handler runs, so `outer` is current again right after
      // the catch.
      throw NoSuchObject();
    } catch (const NoSuchObject&) {
    }
    EXPECT_EQ(InspectorContext::Current(), &outer);
  }
  EXPECT_EQ(InspectorContext::Current(), nullptr);

  EngineContext mine;
  EXPECT_EQ(&EngineContext::Current(), &EngineContext::Default());
  {
    EngineContextScope scope(&mine);
    EXPECT_EQ(&EngineContext::Current(), &mine);
    // A null context selects the default one; it does not keep `mine`. The two scopes end in
    // reverse order, so `mine` comes back briefly before the default.
    EngineContextScope none(nullptr);
    EXPECT_EQ(&EngineContext::Current(), &EngineContext::Default());
  }
  EXPECT_EQ(&EngineContext::Current(), &EngineContext::Default());
}

TEST(EvaluationContexts, InterrupterComesFromTheContext) {
  InterruptingHost host;
  PlainHost plain;
  InspectorInterrupter::Check();  // no context: never interrupts
  {
    // The scope is handed the host just as a context; that the same object is also an interrupter
    // is found out from it.
    InspectorContextScope scope(&host);
    InspectorInterrupter::Check();
    host.stop = true;
    EXPECT_THROW(InspectorInterrupter::Check(), Stop);
    EXPECT_EQ(host.restarts, 1);
    {
      // A context that is no interrupter brings the default one back.
      InspectorContextScope other(&plain);
      InspectorInterrupter::Check();
    }
    // `stop` is still set, so a throw here shows that the end of the inner scope reinstated the
    // host as interrupter.
    EXPECT_THROW(InspectorInterrupter::Check(), Stop);
  }
  InspectorInterrupter::Check();
}

TEST(EvaluationContexts, AllocatorIsPerThread) {
  EXPECT_THROW(InspectorAllocate(8), NoInspectorAllocator);
  alignas(8) char storage[256];
  Arena arena(MutableUText(storage, sizeof storage));
  InspectorAllocatorScope scope(&arena);
  // A request for 0 bytes still takes 8, so two allocations do not share an address.
  void* a = InspectorAllocate(0);
  void* b = InspectorAllocate(3);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8);
  bool otherThreadHasNone = false;
  // The arena's scope is still open on the first thread while this one runs. The exception must be
  // caught inside the thread, where escaping would terminate the program, and join() makes the
  // flag readable afterwards.
  std::thread([&] {
    try {
      InspectorAllocate(8);
    } catch (const NoInspectorAllocator&) {
      otherThreadHasNone = true;
    }
  }).join();
  EXPECT_TRUE(otherThreadHasNone);
}

TEST(EvaluationErrors, BoundedTexts) {
  const std::string longName(300, 'n');
  // Longer names are cut, here from 300 to 256 bytes. The view points into the temporary
  // exception, which lives until the end of the full expression.
  EXPECT_EQ(OperationNotDefined(UText(longName)).Name().View(), std::string(256, 'n'));
  const OperationNotDefined copy(OperationNotDefined(UText("plus")));
  EXPECT_EQ(copy.Name().View(), "plus");
  const std::string longText(2000, 'u');
  const UserDefinedInspectionError user{UText(longText)};
  EXPECT_EQ(user.Message().View(), std::string(1024, 'u'));
  // Two zero bytes follow the text even when it was cut at the full 1024.
  EXPECT_EQ(user.Message().end[0], '\0');
  EXPECT_EQ(user.Message().end[1], '\0');
  EXPECT_EQ(UserDefinedInspectionError(UText()).Message().Length(), 0u);
  // The class name may come with a leading length, as in the "12NoSuchObject" that GCC and Clang
  // return for typeid names; strspn skips those digits.
  EXPECT_STREQ(NoSuchObject().what() + std::strspn(NoSuchObject().what(), "0123456789"), "NoSuchObject");
}

TEST(EvaluationErrors, BindingErrorsCrossThreads) {
  std::unique_ptr<CaughtException> caught;
  std::unique_ptr<CaughtException> user;
  std::thread([&] {
    try {
      // The string dies during unwinding, before the handler captures the exception, and the
      // thread has ended by the time of Rethrow. The name can be read there just because the
      // exception owns it.
      std::string name = "less than";
      throw OperationNotDefined(UText(name));
    } catch (...) {
      caught = CaptureCurrentException();
    }
    try {
      std::string required = "string";
      throw ConversionHasWrongType(nullptr, UText(required));
    } catch (...) {
      user = CaptureCurrentException();
    }
  }).join();
  try {
    caught->Rethrow();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name().View(), "less than");
  }
  try {
    user->Rethrow();
  } catch (const ConversionHasWrongType& e) {
    EXPECT_EQ(e.CastName().View(), "string");
  }
  // The others arrive as copied standard exceptions carrying the class name.
  std::unique_ptr<CaughtException> plain;
  try {
    throw UserDefinedInspectionError(UText("boom"));
  } catch (...) {
    plain = CaptureCurrentException();
  }
  try {
    plain->Rethrow();
  } catch (const CopiedStdException& e) {
    // The class name is searched for, not compared, since the text may have more around it.
    EXPECT_NE(std::string(e.what()).find("UserDefinedInspectionError"), std::string::npos);
  }
}

}  // namespace
