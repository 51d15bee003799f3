// The report writer's throughput on a 50 MB report of result lines: the plain chain (bufferer
// and file) and the full chain (S/MIME signing, "##SC001" compression, "##SE001" encryption),
// beside python3's zlib.compress and gzip -6 of the same text in the same run. Run it as
//   report_chain_bench <folder with s.pem and s.key>
// Prints MB/s of each and the ratios of ours over the peers'.
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "agent/formats/report_file.h"
#include "crypto/crypto_module.h"

namespace {

constexpr std::size_t kReportSize = std::size_t{50} << 20;

std::string ReportText() {
  std::string text;
  text.reserve(kReportSize + 256);
  std::uint32_t x = 2463534242u;
  for (std::uint64_t id = 1; text.size() < kReportSize; ++id) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += std::to_string(id) + "m: value " + std::to_string(x % 100000) + " of property " + std::to_string(id % 977) +
            "\r\n";
  }
  return text;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeChain(const std::string& folder, const std::string& text, const ReportFile::Chain& chain) {
  const auto start = std::chrono::steady_clock::now();
  ReportFile report(FileLocation(folder), false, false, FileLocation(), 0, 0, 0, true, chain);
  report.WriteQuerySiteHeader(1, 1);
  // Written line by line, as the report code writes results.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    report.Put(UText(text.data() + at, end - at));
    at = end;
  }
  report.Close();
  return Seconds(start);
}

double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return Seconds(start);
}

template <typename T, void (*Free)(T*)>
T* Read(const std::string& path, T* (*read)(BIO*, T**, pem_password_cb*, void*)) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  T* value = bio ? read(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder with s.pem and s.key>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  ::setenv("TVK_ROOT", folder.c_str(), 1);
  if (!InitializeCryptoModule(FileLocation(folder + "/none.kvmh"), nullptr, 0)) return 1;
  X509* certificate = Read<X509, X509_free>(folder + "/s.pem", PEM_read_bio_X509);
  EVP_PKEY* key = Read<EVP_PKEY, EVP_PKEY_free>(folder + "/s.key", PEM_read_bio_PrivateKey);
  if (!certificate || !key) return 1;

  const std::string text = ReportText();
  const std::string input = folder + "/report.txt";
  std::ofstream(input, std::ios::binary) << text;
  const double megabytes = static_cast<double>(text.size()) / (1 << 20);

  const double plain = TimeChain(folder, text, {});
  ReportFile::Chain full;
  full.recipient = certificate;
  full.signerCertificate = certificate;
  full.signerKey = key;
  const double chained = TimeChain(folder, text, full);
  const double zlib = TimeCommand("python3 -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
                                  "open(sys.argv[1]+\".z\",\"wb\").write(zlib.compress(d))' " + input);
  const double gzip = TimeCommand("gzip -6 -c " + input + " > " + input + ".gz");

  std::printf("%-28s %10s %14s %12s\n", "", "MB/s", "vs zlib.compress", "vs gzip -6");
  for (const auto& [name, seconds] : {std::pair{"plain chain", plain}, std::pair{"sign+compress+encrypt", chained},
                                      std::pair{"python3 zlib.compress", zlib}, std::pair{"gzip -6", gzip}}) {
    std::printf("%-28s %10.1f %14.2f %12.2f\n", name, megabytes / seconds, zlib / seconds, gzip / seconds);
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  return 0;
}
