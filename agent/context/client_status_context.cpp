#include "agent/context/client_status_context.h"

#include "http/client/upload_manager.h"

bool ClientInspectorStatusContext::GetUploadProgress(std::string& text) { return CurrentUploadProgress(text); }
