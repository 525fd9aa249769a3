// Self-signed identities as OpenSSL reads them back: the key, the names,
// the validity, the serial; the fingerprint's form; what a server context
// refuses.
#include "core/tls_identity.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl/context.hpp>
#include <ctime>
#include <memory>
#include <regex>
#include <set>

namespace velmira {
namespace {

struct read_certificate {
  explicit read_certificate(const std::string& pem) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
  }
  ~read_certificate() { X509_free(certificate); }
  read_certificate(const read_certificate&) = delete;
  read_certificate& operator=(const read_certificate&) = delete;

  // "DNS:name" and "IP:address" for each subject alternative name.
  std::set<std::string> alternative_names() const {
    std::set<std::string> names;
    auto* list = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(list); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(list, i);
      if (name->type == GEN_DNS) {
        names.insert("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                          ASN1_STRING_length(name->d.dNSName)));
      }
      if (name->type == GEN_IPADD) {
        const int length = ASN1_STRING_length(name->d.iPAddress);
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text, sizeof text);
        names.insert("IP:" + std::string(text));
      }
    }
    GENERAL_NAMES_free(list);
    return names;
  }

  std::string serial() const {
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    char* hex = BN_bn2hex(number);
    std::string text = hex;
    OPENSSL_free(hex);
    BN_free(number);
    return text;
  }

  // Days from now until the certificate expires.
  int days_left() const {
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(certificate));
    return days;
  }

  X509* certificate = nullptr;
};

const self_signed_request school{{"server-7", "localhost"}, {"127.0.0.1", "192.168.10.5", "::1", "fe80::1%eth0"}};

TEST(SelfSignedIdentity, IsAnEcdsaP256KeyCertifiedForTheGivenNamesAndAddresses) {
  auto identity = make_self_signed_identity(school);
  read_certificate read(identity.certificate_pem);
  ASSERT_NE(read.certificate, nullptr) << identity.certificate_pem;

  EVP_PKEY* key = X509_get0_pubkey(read.certificate);
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
  char curve[64] = {};
  EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, nullptr);
  EXPECT_STREQ(curve, "prime256v1");

  // The address with its zone cannot be named and is left out.
  EXPECT_EQ(read.alternative_names(), (std::set<std::string>{"DNS:server-7", "DNS:localhost", "IP:127.0.0.1",
                                                              "IP:192.168.10.5", "IP:::1"}));
  char common_name[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(read.certificate), NID_commonName, common_name, sizeof common_name);
  EXPECT_STREQ(common_name, "server-7");
  EXPECT_EQ(X509_check_host(read.certificate, "server-7", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(read.certificate, "::1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(read.certificate, "192.168.10.6", 0), 0);
  // Signed by its own key, and a server's certificate, not an authority's.
  EXPECT_EQ(X509_verify(read.certificate, key), 1);
  EXPECT_EQ(X509_check_ca(read.certificate), 0);
  EXPECT_EQ(X509_check_purpose(read.certificate, X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_NEAR(read.days_left(), 3650, 1);
}

TEST(SelfSignedIdentity, EachHasItsOwnKeyAndSerial) {
  auto first = make_self_signed_identity(school);
  auto second = make_self_signed_identity(school);
  EXPECT_NE(first.key_pem, second.key_pem);
  EXPECT_NE(read_certificate(first.certificate_pem).serial(), read_certificate(second.certificate_pem).serial());
  EXPECT_NE(certificate_sha256(first.certificate_pem), certificate_sha256(second.certificate_pem));
  EXPECT_THAT(first.key_pem, ::testing::StartsWith("-----BEGIN PRIVATE KEY-----\n"));
}

TEST(CertificateSha256, IsUpperCaseHexPairsJoinedByColonsOfTheFirstCertificate) {
  auto identity = make_self_signed_identity(school);
  auto other = make_self_signed_identity(school);
  const auto fingerprint = certificate_sha256(identity.certificate_pem);
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << fingerprint;
  // A chain file: the server's certificate comes first.
  EXPECT_EQ(certificate_sha256(identity.certificate_pem + other.certificate_pem), fingerprint);
  EXPECT_THROW(certificate_sha256("no certificate here"), tls_error);
}

TEST(TlsServerContext, TakesAMatchingPairAndRefusesAnyOther) {
  auto identity = make_self_signed_identity(school);
  auto other = make_self_signed_identity(school);
  EXPECT_NE(tls_server_context(identity), nullptr);
  EXPECT_THROW(tls_server_context({identity.certificate_pem, other.key_pem}), tls_error);
  EXPECT_THROW(tls_server_context({identity.certificate_pem, "not a key"}), tls_error);
  EXPECT_THROW(tls_server_context({"not a certificate", identity.key_pem}), tls_error);
}

}  // namespace
}  // namespace velmira
