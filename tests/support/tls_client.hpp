#pragma once
// A loopback HTTPS client for tests: it takes any certificate, as an
// operator does once the fingerprint is compared, and tells which one the
// server presented. Every wait is bounded.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace velmira::testing {

using http_response = boost::beast::http::response<boost::beast::http::string_body>;

class tls_client {
 public:
  // Connects and completes the handshake; throws std::runtime_error when
  // either fails or the time is up.
  explicit tls_client(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));
  ~tls_client();
  tls_client(const tls_client&) = delete;
  tls_client& operator=(const tls_client&) = delete;

  // The SHA-256 of the DER of the certificate the server presented, as
  // upper-case hexadecimal pairs joined by ":".
  std::string peer_certificate_sha256() const;
  // The same certificate in PEM.
  std::string peer_certificate_pem() const;

  // Sends `request` as it is and reads one response; throws on failure.
  http_response exchange(const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace velmira::testing
