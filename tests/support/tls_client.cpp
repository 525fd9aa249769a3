#include "support/tls_client.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <cstdio>
#include <stdexcept>

namespace velmira::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct tls_client::state {
  asio::io_context io;
  asio::ssl::context context{asio::ssl::context::tls_client};
  asio::ssl::stream<tcp::socket> stream{io, context};
  boost::beast::flat_buffer buffer;

  // Runs what was started until it has finished or the time is up.
  void run(std::chrono::milliseconds limit, const boost::system::error_code& outcome, const char* what) {
    io.restart();
    io.run_for(limit);
    if (!io.stopped()) {
      stream.next_layer().close();
      io.run();
      throw std::runtime_error(std::string(what) + ": no answer in time");
    }
    if (outcome) throw std::runtime_error(std::string(what) + ": " + outcome.message());
  }
};

tls_client::tls_client(std::uint16_t port, std::chrono::milliseconds limit) : state_(std::make_unique<state>()) {
  state_->context.set_verify_mode(asio::ssl::verify_none);
  boost::system::error_code outcome;
  state_->stream.next_layer().async_connect({asio::ip::address_v4::loopback(), port},
                                            [&](boost::system::error_code ec) {
                                              if (ec) outcome = ec;
                                              else state_->stream.async_handshake(asio::ssl::stream_base::client,
                                                                                 [&](boost::system::error_code e) { outcome = e; });
                                            });
  state_->run(limit, outcome, "TLS handshake");
}

tls_client::~tls_client() = default;

namespace {

struct peer_certificate {
  X509* certificate;
  ~peer_certificate() { X509_free(certificate); }
};

}  // namespace

std::string tls_client::peer_certificate_sha256() const {
  peer_certificate peer{SSL_get1_peer_certificate(state_->stream.native_handle())};
  if (peer.certificate == nullptr) throw std::runtime_error("no peer certificate");
  unsigned char* der = nullptr;
  const int size = i2d_X509(peer.certificate, &der);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(der, static_cast<std::size_t>(size), digest, &digest_size, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  std::string text;
  for (unsigned int i = 0; i < digest_size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", digest[i]);
    if (!text.empty()) text += ':';
    text += pair;
  }
  return text;
}

std::string tls_client::peer_certificate_pem() const {
  peer_certificate peer{SSL_get1_peer_certificate(state_->stream.native_handle())};
  if (peer.certificate == nullptr) throw std::runtime_error("no peer certificate");
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, peer.certificate);
  char* bytes = nullptr;
  const long size = BIO_get_mem_data(out, &bytes);
  std::string pem(bytes, static_cast<std::size_t>(size));
  BIO_free(out);
  return pem;
}

http_response tls_client::exchange(const std::string& request, std::chrono::milliseconds limit) {
  http_response response;
  boost::system::error_code outcome;
  asio::async_write(state_->stream, asio::buffer(request), [&](boost::system::error_code ec, std::size_t) {
    if (ec) outcome = ec;
    else http::async_read(state_->stream, state_->buffer, response,
                          [&](boost::system::error_code e, std::size_t) { outcome = e; });
  });
  state_->run(limit, outcome, "HTTPS exchange");
  return response;
}

}  // namespace velmira::testing
