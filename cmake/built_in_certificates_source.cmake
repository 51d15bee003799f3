# Writes OUTPUT, a source file that defines the built-in certificates from the PEM files of
# FOLDER (root-sha256.pem ... registrar-sha384.pem). The definition is strong, so a program that
# links it trusts that folder's roots in place of the weak default of sites_certificates.
# Run at build time: cmake -DFOLDER=<folder> -DOUTPUT=<file> -P built_in_certificates_source.cmake
set(texts "")
foreach(name root-sha256 root-sha384 registrar-sha1 registrar-sha256 registrar-sha384)
  if(NOT EXISTS "${FOLDER}/${name}.pem")
    message(FATAL_ERROR "Built-in certificate ${FOLDER}/${name}.pem is missing")
  endif()
  file(READ "${FOLDER}/${name}.pem" pem)
  string(APPEND texts "R\"PEM(${pem})PEM\",\n")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Generated from ${FOLDER}.
#include \"sites/certificates/built_in_certificate_data.h\"

const BuiltInCertificateTexts& BuiltInCertificatePEM() {
  static const BuiltInCertificateTexts texts{
${texts}      {}};
  return texts;
}
")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
