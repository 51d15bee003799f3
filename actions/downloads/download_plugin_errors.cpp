// Sorting plug-in failures, subclasses before the standard exception.
#include "actions/downloads/download_plugin_errors.h"

#include <exception>

void ClassifyPluginException(AutoUString<UTF8>& retryReason, AutoUString<UTF8>& failureReason) {
  try {
    throw;
  } catch (const DownloadPluginCanceled&) {
    throw;
  } catch (const DownloadPluginRetryableFailure& failure) {
    retryReason = failure.GetMessage();
  } catch (const DownloadPluginFailure& failure) {
    failureReason = failure.GetMessage();
  } catch (const std::exception& other) {
    failureReason = UText(other.what());
  } catch (...) {
    retryReason = UText("Unexpected plugin error");
  }
}
