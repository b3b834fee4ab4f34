#pragma once
// Certificates for TLS peer tests, made with the openssl tool in a folder of their own for as
// long as the object lives: a test CA, and server certificates it signs for the names and the
// time span a test asks for. A second, unrelated CA stands for one the phone does not trust.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.hpp"

namespace vx::test {

struct ServerCertificate {
  std::string certificate;  // PEM file
  std::string key;          // PEM file
};

class TestCertificates {
 public:
  TestCertificates() {
    char pattern[] = "/tmp/vx-certs-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "";
    ok_ = !dir_.empty() && makeCa("trusted") && makeCa("unknown");
  }
  ~TestCertificates() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool ok() const { return ok_; }
  // What went wrong, for the test's failure message.
  const std::string& log() const { return log_; }
  // The CA file the phone is given.
  std::string caFile() const { return dir_ + "/trusted/ca.pem"; }

  // A server certificate naming `altNames` ("IP:127.0.0.20", "DNS:sip.example.test"), valid
  // from `notBefore` to `notAfter` (YYYYMMDDHHMMSSZ; empty for from now on for a day), signed by
  // the trusted CA or, with `unknownCa`, by the other one. Empty paths when openssl failed.
  ServerCertificate server(const std::string& name, const std::vector<std::string>& altNames,
                           const std::string& notBefore = "", const std::string& notAfter = "",
                           bool unknownCa = false) {
    const std::string ca = dir_ + (unknownCa ? "/unknown" : "/trusted");
    const std::string base = dir_ + "/" + name;
    std::string names;
    for (const std::string& alt : altNames) names += (names.empty() ? "" : ",") + alt;
    std::ofstream(base + ".ext") << "[server]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n"
                                 << "extendedKeyUsage = serverAuth\nsubjectAltName = " << names << "\n";
    std::string span = notBefore.empty() ? " -days 1" : " -startdate " + notBefore + " -enddate " + notAfter;
    bool made = run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name +
                    " -keyout " + base + ".key -out " + base + ".csr") &&
                run("openssl ca -batch -notext -config " + ca + "/ca.cnf -in " + base + ".csr -out " + base +
                    ".pem -extfile " + base + ".ext -extensions server" + span);
    return made ? ServerCertificate{base + ".pem", base + ".key"} : ServerCertificate{};
  }

 private:
  bool makeCa(const std::string& which) {
    const std::string ca = dir_ + "/" + which;
    std::filesystem::create_directory(ca);
    std::ofstream(ca + "/index.txt");
    std::ofstream(ca + "/serial") << "1000\n";
    std::ofstream(ca + "/ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndir = " << ca << "\ndatabase = " << ca
                                  << "/index.txt\nnew_certs_dir = " << ca << "\nserial = " << ca
                                  << "/serial\ncertificate = " << ca << "/ca.pem\nprivate_key = " << ca
                                  << "/ca.key\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                  << "[any]\ncommonName = supplied\n";
    return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj '/CN=" +
               which + " test CA' -keyout " + ca + "/ca.key -out " + ca + "/ca.pem");
  }

  bool run(const std::string& command) {
    ToolRun result = runTool(command);
    if (result.exitCode != 0) log_ += command + "\n" + result.output + "\n";
    return result.exitCode == 0;
  }

  std::string dir_;
  std::string log_;
  bool ok_ = false;
};

}  // namespace vx::test
