// Sibling site URLs through the URL parser and builder.
#include "settings/site_urls.h"

#include "data/url/url_builder.h"
#include "data/url/url_info.h"
#include "data/url/url_path.h"
#include "settings/client_folders.h"

std::string SiblingSiteURL(UText siteURL, UText siteName) {
  const URLInfo url(siteURL);
  URLBuilder sibling;
  if (url.HasScheme()) sibling.SetScheme(url.Scheme());
  if (url.HasAuthority()) sibling.SetAuthority(url.Authority());
  const UText path = url.Path();
  std::string newPath = URLPathStartsWithSlash(path) ? "/" : "";
  URLPath walk(path);
  bool first = true;
  UText previous;
  bool havePrevious = false;
  for (; !walk.AtEnd(); walk.Next()) {
    if (havePrevious) {
      if (!first) newPath += '/';
      newPath += previous.ToStdString();
      first = false;
    }
    previous = walk.Segment().Text();
    havePrevious = true;
  }
  if (!first) newPath += '/';
  newPath += siteName.ToStdString();
  sibling.SetPath(UText(newPath));
  return sibling.Compose().AsUText().ToStdString();
}

std::string OperatorSiteURL(UText siteURL, std::uint32_t operatorNumber) {
  return SiblingSiteURL(siteURL, UText(OperatorSiteName(operatorNumber)));
}

std::string MailboxSiteURL(UText siteURL, std::uint64_t computerId) {
  return SiblingSiteURL(siteURL, UText(MailboxSiteName(computerId)));
}
