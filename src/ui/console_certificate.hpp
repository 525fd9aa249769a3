#pragma once
// The console's TLS certificate and key, console-cert.pem and
// console-key.pem in the data directory: the operator's own when they are
// there, taken as they are; else a self-signed one made on the first start
// and kept, so that the fingerprint an operator has compared once stays
// the same across restarts.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace velmira {

// The files cannot be read, written or used (one without the other, a key
// that does not match); the console must not start without TLS it was
// asked for.
class console_certificate_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct console_tls {
  std::shared_ptr<boost::asio::ssl::context> context;
  std::string certificate_sha256;  // "AA:BB:…", see certificate_sha256()
};

// Reads both files, after making them when neither exists: a certificate
// for the machine's name, localhost and its addresses, valid ten years; the
// key written with mode 0600, before the certificate, each file atomically.
// Throws console_certificate_error.
console_tls load_or_create_console_tls(const std::filesystem::path& data_dir);

}  // namespace velmira
