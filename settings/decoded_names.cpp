#include "settings/decoded_names.h"

#include "data/url/url_encoding.h"
#include "text/charset/client_transcode.h"

std::string DecodedStoredName(UText stored) {
  return UrlDecodeToText(stored, LocalTextEncoding(), InvalidCharacterAction::Stop).AsUText().ToStdString();
}
