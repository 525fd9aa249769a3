#pragma once
// A server's TLS identity, its certificate and private key in PEM: made
// self-signed with OpenSSL's API when the operator brings none, turned into
// the context the listener's TLS sessions share, and summed up as the
// fingerprint an operator compares with what the browser shows.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace velmira {

// Unreadable PEM, a key that does not match its certificate, or OpenSSL
// failing to make one; the message carries OpenSSL's own reason.
class tls_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct tls_identity {
  std::string certificate_pem;  // the server's certificate first, then any chain
  std::string key_pem;
};

// Who a self-signed certificate is made for: `dns_names` (the first one is
// also its subject's common name) and `ip_addresses` as text, both as its
// subject alternative names.
struct self_signed_request {
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  std::chrono::days validity{3650};
};

// A new ECDSA P-256 key and a certificate for it signed by itself, with a
// random serial number, valid from now for `validity`. Throws tls_error.
tls_identity make_self_signed_identity(const self_signed_request& request);

// The SHA-256 of the first certificate's DER, as upper-case hexadecimal
// pairs joined by ":". Throws tls_error when there is no certificate.
std::string certificate_sha256(std::string_view certificate_pem);

// The context of a TLS server presenting `identity` (TLS 1.2 and later).
// Throws tls_error when the key cannot be read or does not match.
std::shared_ptr<boost::asio::ssl::context> tls_server_context(const tls_identity& identity);

}  // namespace velmira
