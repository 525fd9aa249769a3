/*
 * Makes a server's TLS identity and the things built from it with OpenSSL: a new P-256 key with a
 * certificate it signs itself, the SHA-256 fingerprint of a PEM certificate, and a Boost.Asio
 * server context. Every OpenSSL call goes through check or checked, which turn a failure into
 * tls_error with OpenSSL's queued reason. The unique_ptr aliases free each object when its scope
 * ends, on failure too. make_self_signed_identity fills in the certificate fields, its names and
 * its extensions, signs it, and then writes the certificate and key out as PEM text.
 */
#include "core/tls_identity.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>
#include <cstdio>
#include <functional>

namespace velmira {

namespace {

// The free function is a template argument, so each pointer alias has a deleter with no state and
// its type names which function frees it.
template <auto free_function>
struct openssl_free {
  template <class T>
  void operator()(T* p) const {
    free_function(p);
  }
};
using bio_ptr = std::unique_ptr<BIO, openssl_free<BIO_free_all>>;
using key_ptr = std::unique_ptr<EVP_PKEY, openssl_free<EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, openssl_free<X509_free>>;
using bignum_ptr = std::unique_ptr<BIGNUM, openssl_free<BN_free>>;
using names_ptr = std::unique_ptr<GENERAL_NAMES, openssl_free<GENERAL_NAMES_free>>;
using extension_ptr = std::unique_ptr<X509_EXTENSION, openssl_free<X509_EXTENSION_free>>;

// What OpenSSL says went wrong last, after `what`; its error queue is
// emptied so that the next failure does not quote this one.
[[noreturn]] void fail(const std::string& what) {
  std::string reason;
  // Each pass overwrites reason, so the message quotes the last queued error; with an empty queue
  // it is `what` alone.
  while (unsigned long code = ERR_get_error()) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    reason = text.data();
  }
  throw tls_error(reason.empty() ? what : what + ": " + reason);
}

// OpenSSL returns 1 on success and 0 or a negative number on failure; both count as failure here.
void check(int result, const char* what) {
  if (result <= 0) fail(what);
}

template <class T>
T* checked(T* made, const char* what) {
  if (made == nullptr) fail(what);
  return made;
}

bio_ptr reading(std::string_view pem) {
  // The BIO reads pem's bytes in place, so those bytes must outlive it.
  return bio_ptr(checked(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), "BIO_new_mem_buf"));
}

std::string written(const std::function<int(BIO*)>& write) {
  bio_ptr out(checked(BIO_new(BIO_s_mem()), "BIO_new"));
  check(write(out.get()), "PEM write");
  char* bytes = nullptr;
  // The pointer points into the BIO's own buffer, so the bytes are copied into the string before
  // `out` frees it.
  const long size = BIO_get_mem_data(out.get(), &bytes);
  return std::string(bytes, static_cast<std::size_t>(size));
}

// 127 random bits, never zero, read as a positive number by every client.
void set_random_serial(X509* certificate) {
  std::array<unsigned char, 16> bytes{};
  check(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), "RAND_bytes");
  // Clearing the top bit keeps the DER integer positive, and setting 0x40 keeps it non-zero and 16
  // bytes long: a first byte of 0xFF becomes 0x7F, and 0x00 becomes 0x40.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x40);
  bignum_ptr serial(checked(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), "BN_bin2bn"));
  checked(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)), "BN_to_ASN1_INTEGER");
}

void add_dns_name(GENERAL_NAMES* names, const std::string& dns_name) {
  GENERAL_NAME* name = checked(GENERAL_NAME_new(), "GENERAL_NAME_new");
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  // Neither object is owned by anything yet, so both are freed here before throwing.
  if (text == nullptr || ASN1_STRING_set(text, dns_name.data(), static_cast<int>(dns_name.size())) <= 0) {
    ASN1_IA5STRING_free(text);
    GENERAL_NAME_free(name);
    fail("ASN1_STRING_set");
  }
  // set0 passes the string to the name, and the push passes the name to the list that names_ptr
  // frees.
  GENERAL_NAME_set0_value(name, GEN_DNS, text);
  sk_GENERAL_NAME_push(names, name);
}

// An address OpenSSL cannot read as one (an IPv6 address with its zone)
// cannot be named in a certificate and is left out.
void add_ip_address(GENERAL_NAMES* names, const std::string& address) {
  ASN1_OCTET_STRING* bytes = a2i_IPADDRESS(address.c_str());
  if (bytes == nullptr) {
    // Cleared so that a later failure does not quote this parse error.
    ERR_clear_error();
    return;
  }
  GENERAL_NAME* name = GENERAL_NAME_new();
  if (name == nullptr) {
    ASN1_OCTET_STRING_free(bytes);
    fail("GENERAL_NAME_new");
  }
  GENERAL_NAME_set0_value(name, GEN_IPADD, bytes);
  sk_GENERAL_NAME_push(names, name);
}

void add_alternative_names(X509* certificate, const self_signed_request& request) {
  names_ptr names(checked(sk_GENERAL_NAME_new_null(), "sk_GENERAL_NAME_new_null"));
  for (const auto& dns_name : request.dns_names) add_dns_name(names.get(), dns_name);
  for (const auto& address : request.ip_addresses) add_ip_address(names.get(), address);
  // The names are encoded into a non-critical extension, and names_ptr still frees the list
  // afterwards.
  check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT),
        "subjectAltName");
}

// A server's certificate, not an authority's: browsers refuse one that
// could sign others when it is used as a server's own.
void add_server_extensions(X509* certificate) {
  X509V3_CTX context;
  // Both issuer and subject are the certificate itself. The subject key identifier hashes its
  // public key, so this must run after X509_set_pubkey.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  constexpr std::array<std::pair<int, const char*>, 4> extensions{{
      {NID_basic_constraints, "critical,CA:FALSE"},
      {NID_key_usage, "critical,digitalSignature"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_key_identifier, "hash"},
  }};
  for (const auto& [nid, value] : extensions) {
    extension_ptr extension(checked(X509V3_EXT_conf_nid(nullptr, &context, nid, value), "X509V3_EXT_conf_nid"));
    check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
  }
}

void set_subject(X509* certificate, const self_signed_request& request) {
  // With no DNS names, the common name falls back to "localhost".
  const std::string common_name = request.dns_names.empty() ? "localhost" : request.dns_names.front();
  X509_NAME* subject = X509_get_subject_name(certificate);
  check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0),
        "X509_NAME_add_entry_by_txt");
  // Self-signed, so the issuer is a copy of the subject; the copy must come after the CN is added.
  check(X509_set_issuer_name(certificate, subject), "X509_set_issuer_name");
}

}  // namespace

tls_identity make_self_signed_identity(const self_signed_request& request) {
  key_ptr key(checked(EVP_EC_gen("P-256"), "EVP_EC_gen"));
  x509_ptr certificate(checked(X509_new(), "X509_new"));
  X509* x = certificate.get();
  check(X509_set_version(x, X509_VERSION_3), "X509_set_version");
  set_random_serial(x);
  // An hour back, for a client whose clock is a little behind.
  checked(X509_gmtime_adj(X509_getm_notBefore(x), -3600), "X509_gmtime_adj");
  // Validity is counted in days from now, with a null time meaning the current one; the default of
  // 3650 gives about ten years.
  checked(X509_time_adj_ex(X509_getm_notAfter(x), static_cast<int>(request.validity.count()), 0, nullptr),
          "X509_time_adj_ex");
  check(X509_set_pubkey(x, key.get()), "X509_set_pubkey");
  set_subject(x, request);
  add_alternative_names(x, request);
  add_server_extensions(x);
  // Signing must be the last change, since any later edit would void the signature.
  check(X509_sign(x, key.get(), EVP_sha256()), "X509_sign");
  return {written([&](BIO* out) { return PEM_write_bio_X509(out, x); }),
          written([&](BIO* out) {
            // A null cipher writes the key unencrypted.
            return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

std::string certificate_sha256(std::string_view certificate_pem) {
  auto in = reading(certificate_pem);
  // Only the first certificate is read; any chain after it is ignored.
  x509_ptr certificate(checked(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), "no certificate"));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  check(X509_digest(certificate.get(), EVP_sha256(), digest.data(), &size), "X509_digest");
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[4];
    // Each byte becomes two upper-case hex digits, with ":" before all but the first, so 0xAB then
    // 0x01 gives "AB:01". Four chars hold ":XX" and the terminator.
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
    text += pair;
  }
  return text;
}

std::shared_ptr<boost::asio::ssl::context> tls_server_context(const tls_identity& identity) {
  namespace ssl = boost::asio::ssl;
  // tls_server accepts every protocol version; the options below remove those older than TLS 1.2.
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  // Asio reports OpenSSL's reason; the operator also needs to know which file.
  auto attempt = [](const char* what, const std::function<void()>& step) {
    try {
      step();
    } catch (const boost::system::system_error& e) {
      // Cleared so a later check or fail does not quote this error as well.
      ERR_clear_error();
      throw tls_error(std::string(what) + ": " + e.what());
    }
  };
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  attempt("the certificate cannot be read",
          [&] { context->use_certificate_chain(boost::asio::buffer(identity.certificate_pem)); });
  attempt("the key cannot be read or does not match the certificate",
          [&] { context->use_private_key(boost::asio::buffer(identity.key_pem), ssl::context::pem); });
  // An explicit comparison of the loaded key with the certificate's public key.
  check(SSL_CTX_check_private_key(context->native_handle()), "the key does not match the certificate");
  return context;
}

}  // namespace velmira
