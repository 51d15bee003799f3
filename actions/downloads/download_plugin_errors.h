// The failures of download plug-ins, each an ExceptionPL with its message, and the sorting of
// a caught one into a reason to retry the job or a reason to give it up.
#pragma once

#include "platform/exceptions/exception_pl.h"
#include "text/strings/auto_ustring.h"

// No plug-in serves the URL.
struct DownloadPluginException : ExceptionPL {
  DownloadPluginException() : ExceptionPL(UText("No suitable plugin found")) {}
  using ExceptionPL::ExceptionPL;
};
// The job asked the plug-in to pause or cancel.
struct DownloadPluginCanceled : ExceptionPL {
  DownloadPluginCanceled() : ExceptionPL(UText("DownloadPluginCanceled")) {}
  using ExceptionPL::ExceptionPL;
};
// The plug-in failed in a way worth trying again.
struct DownloadPluginRetryableFailure : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
// The plug-in failed for good.
struct DownloadPluginFailure : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
// A plug-in descriptor file is invalid.
struct ClientDownloadPluginDescriptorException : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

// Called inside a download job's handler: rethrows the exception in flight; a cancel leaves
// again, anything else ends as `retryReason` (may be tried again) or `failureReason`.
void ClassifyPluginException(AutoUString<UTF8>& retryReason, AutoUString<UTF8>& failureReason);
