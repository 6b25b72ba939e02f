// The client verifies the certificate of an https service.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "service/api_client.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;

// Writes a self-signed certificate for 127.0.0.1 and its key into `folder`.
bool write_self_signed(const std::string& certificate_path, const std::string& key_path) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  if (!key || !certificate) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) return false;

  std::unique_ptr<FILE, decltype(&fclose)> cert_file(fopen(certificate_path.c_str(), "wb"), fclose);
  std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(key_path.c_str(), "wb"), fclose);
  if (!cert_file || !key_file) return false;
  return PEM_write_X509(cert_file.get(), certificate.get()) == 1 &&
         PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
             1;
}

TEST(Https, AServiceWithAnUntrustedCertificateGetsNoRequest) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string certificate = folder.filePath("cert.pem").toStdString();
  const std::string key = folder.filePath("key.pem").toStdString();
  ASSERT_TRUE(write_self_signed(certificate, key));

  httplib::SSLServer server(certificate.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  bool answered = false;
  server.Post("/api.php", [&answered](const httplib::Request&, httplib::Response& response) {
    answered = true;
    response.set_content(R"({"status": "ok"})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  std::string console;
  ApiSettings settings;
  settings.base_url = "https://127.0.0.1:" + std::to_string(port) + "/api.php";
  settings.limits.connect_timeout = 5s;
  settings.limits.read_timeout = 5s;
  const auto reply = api_exchange("profile", std::nullopt, std::string("secret"), settings,
                                  [&console](const std::string& line) { console += line + "\n"; });
  server.stop();
  thread.join();

  EXPECT_FALSE(reply.has_value());
  EXPECT_FALSE(answered) << "the request must not reach a service that cannot prove itself";
  EXPECT_NE(console.find("BŁĄD HTTP: "), std::string::npos) << console;
  EXPECT_EQ(console.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace nuvelta
