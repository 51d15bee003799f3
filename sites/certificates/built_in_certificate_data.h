// The built-in certificates as the build supplies them, in PEM. The definition in this library
// holds the files of the folder the build names (TVK_BUILT_IN_CERTIFICATES); it is weak, so that
// a test binary links the one of sites_testing in its place, made from a root that the test
// generates with the openssl program. Nothing outside the build can change them.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct BuiltInCertificateTexts {
  std::string rootSha256;
  std::string rootSha384;
  std::string registrarSha1;
  std::string registrarSha256;
  std::string registrarSha384;
  // Certificates whose subject names count as one name, two by two.
  std::vector<std::pair<std::string, std::string>> equivalentPairs;
};

// Asked once, when a built-in certificate is first needed.
const BuiltInCertificateTexts& BuiltInCertificatePEM();
