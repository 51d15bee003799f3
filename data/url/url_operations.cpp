// URL rewrites over the parsed view and the builder.
#include "data/url/url_operations.h"

#include "data/url/url_builder.h"
#include "data/url/url_info.h"

AutoUString<UTF8> RewriteToHttpsPort(UText url, std::uint32_t plainPort, std::uint32_t securePort) {
  const URLInfo parsed(url);
  if (!parsed.HasScheme() || !UTextEqualsIgnoringCase(parsed.Scheme(), UText("http")) || !parsed.HasPort() ||
      parsed.Port() != plainPort)
    return AutoUString<UTF8>(url);
  URLBuilder builder(parsed);
  builder.SetScheme(UText("https"));
  builder.SetPort(securePort);
  return builder.Compose();
}
