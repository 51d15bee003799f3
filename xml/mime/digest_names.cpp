#include "xml/mime/digest_names.h"

#include <openssl/obj_mac.h>

int ParseDigestAlgorithm(UText name) {
  std::string_view text = name.View();
  if (text.starts_with("pgp-") || text.starts_with("rsa-")) text.remove_prefix(4);
  if (text == "md5") return NID_md5;
  if (!text.starts_with("sha")) return 0;
  text.remove_prefix(3);
  if (text.starts_with("-")) text.remove_prefix(1);
  if (text == "1") return NID_sha1;
  if (text == "224") return NID_sha224;
  if (text == "256") return NID_sha256;
  if (text == "384") return NID_sha384;
  if (text == "512") return NID_sha512;
  return 0;
}
