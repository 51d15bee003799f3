#include "http/server/http_response.h"

#include "data/json/json_writer.h"
#include "data/numerals/numerals.h"
#include "data/url/url_builder.h"
#include "http/server/http_texts.h"
#include "text/strings/ustring_builder.h"

namespace {

HTTPResponse TypedResponse(std::int32_t status, UText body, UText contentType) {
  HTTPResponse response(status, body);
  response.AddHeader(UText("Content-Type"), contentType);
  return response;
}

}  // namespace

HTTPResponse& HTTPResponse::AddClientStatusHeader() {
  return AddHeader(kClientStatusHeaderName, UText(status == 200 ? "1" : "0"));
}

HTTPResponse MakeResponse(std::int32_t status) { return MakeResponse(status, UText()); }

HTTPResponse MakeResponse(std::int32_t status, UText body) {
  HTTPResponse response(status, body);
  response.AddClientStatusHeader();
  return response;
}

HTTPResponse OctetStreamResponse(UText bytes) { return TypedResponse(200, bytes, ContentTypes::OctetStream); }

HTTPResponse TextResponse(std::int32_t status, UText text) { return TypedResponse(status, text, ContentTypes::PlainText); }

HTTPResponse TextResponse(UText text) { return TextResponse(200, text); }

HTTPResponse XMLResponse(std::int32_t status, UText text) { return TypedResponse(status, text, ContentTypes::XML); }

HTTPResponse JSONResponse(std::int32_t status, UText text) { return TypedResponse(status, text, ContentTypes::JSON); }

HTTPResponse JSONErrorResponse(std::int32_t status, UText message) {
  UStringBuilder<UTF8> body(static_cast<std::uint32_t>(message.Length() + 16));
  JSONWriter writer(&body.AsReceiver());
  writer.Start();
  writer.BeginObject();
  writer.Key(UText("error"));
  writer.WriteString(message);
  writer.EndObject();
  writer.Finish();
  return JSONResponse(status, body.Text().AsUText());
}

HTTPResponse ErrorPage(std::int32_t status) {
  AutoUString<UTF8> page(UText("<!DOCTYPE html><html><head><title>Error</title></head><body><h1>"));
  page.Append(FormatSignedDecimal32(status, 1).Text())
      .Append(UText(" -- "))
      .Append(ReasonPhrase(status))
      .Append(UText("</h1></body></html>"));
  return TypedResponse(status, page.AsUText(), ContentTypes::HTML);
}

HTTPResponse HTTPSRedirect(UText url, UText host) {
  URLBuilder location{URLInfo(url)};
  location.SetScheme(UText("https"));
  location.SetAuthority(host);
  HTTPResponse response = ErrorPage(301);
  response.AddHeader(UText("Location"), location.Compose().AsUText());
  return response;
}

HTTPResponse HTTPSRedirectFor(UText requestURL, const HTTPHeaderTable& requestHeaders) {
  return HTTPSRedirect(requestURL, requestHeaders.FirstValue(UText("Host")));
}
