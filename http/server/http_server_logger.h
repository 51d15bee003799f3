// HTTPServerLogger: where the HTTPS servers of the process and their building blocks send their
// messages. A program installs its implementation once at start-up; until then every message
// goes nowhere. Errors and details reach the agent's log, plain messages only debug output.
#pragma once

#include "platform/text_range.h"

class HTTPServerLogger {
 public:
  virtual ~HTTPServerLogger() = default;
  virtual void LogError(UText text) = 0;
  // Debug output only.
  virtual void LogMessage(UText text) = 0;
  // Whether LogMessage's texts go anywhere: the texts of every request are not made for a
  // logger that drops them.
  virtual bool WantsMessages() const { return true; }
  virtual void LogDetail(UText text) = 0;

  // The installed logger, or one that drops everything.
  static HTTPServerLogger& Instance();
  // Installs `logger` (not owned; it must live until it is replaced or the process ends);
  // null goes back to dropping messages.
  static void Install(HTTPServerLogger* logger);
};
