/*
 * Loads the console's TLS certificate and key from the data directory, and makes a self-signed
 * pair for this machine when both are absent. for_this_machine gathers the names and addresses,
 * and write_self_signed stores the pair. load_or_create_console_tls reads both files back into a
 * server context and a SHA-256 fingerprint, and any failure leaves it as
 * console_certificate_error.
 */
#include "ui/console_certificate.hpp"

#include <boost/asio/ssl/context.hpp>

#include "core/address_list.hpp"
#include "core/data_directory.hpp"
#include "core/data_file.hpp"
#include "core/tls_identity.hpp"

namespace velmira {

namespace {

namespace fs = std::filesystem;

self_signed_request for_this_machine() {
  self_signed_request request;
  const auto name = host_name();
  // The host name is listed unless it is empty or already "localhost"; "localhost" itself is
  // always added once, after it.
  if (!name.empty() && name != "localhost") request.dns_names.push_back(name);
  request.dns_names.emplace_back("localhost");
  request.ip_addresses = local_addresses();
  return request;
}

void write_self_signed(const fs::path& certificate_file, const fs::path& key_file) {
  auto identity = make_self_signed_identity(for_this_machine());
  // The key first: a certificate on disk means its key is there too.
  replace_file_atomically(key_file, identity.key_pem, {.permissions = 0600, .keep_existing = false});
  replace_file_atomically(certificate_file, identity.certificate_pem, {.permissions = 0644});
}

std::string read_whole(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) throw console_certificate_error(file.string() + ": cannot be read");
  return std::move(*bytes);
}

}  // namespace

console_tls load_or_create_console_tls(const fs::path& data_dir) {
  const auto certificate_file = data_dir / console_certificate_file_name;
  const auto key_file = data_dir / console_tls_key_file_name;
  try {
    const bool has_certificate = fs::exists(certificate_file);
    const bool has_key = fs::exists(key_file);
    // Both flags were read before anything was written, so after a fresh pair they are still equal
    // and the mismatch test below passes.
    if (!has_certificate && !has_key) write_self_signed(certificate_file, key_file);
    if (has_certificate != has_key) {
      throw console_certificate_error(
          (has_certificate ? key_file : certificate_file).string() + " is missing beside " +
          (has_certificate ? certificate_file : key_file).string() +
          ": put it there, or remove both for a new self-signed certificate");
    }
    tls_identity identity{read_whole(certificate_file), read_whole(key_file)};
    return {tls_server_context(identity), certificate_sha256(identity.certificate_pem)};
  } catch (const console_certificate_error&) {
    throw;
  } catch (const std::exception& e) {
    throw console_certificate_error("console certificate " + certificate_file.string() + ": " + e.what());
  }
}

}  // namespace velmira
