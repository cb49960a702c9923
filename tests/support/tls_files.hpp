// Certificates for tests, made with the openssl command: a self-signed
// certificate and its key, and the SHA-256 fingerprint peers pin it by.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct TlsFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
    std::string fingerprint;            // SHA-256 of the certificate, 64 upper-case hex digits
};

/// Makes (or, when both files exist, keeps) `<name>.crt` and `<name>.key`
/// in `dir`: an EC P-256 certificate for `common_name` whose subject
/// alternative names are `alt_names` ("DNS:irc.test,IP:127.0.0.1"; empty:
/// none). Throws std::runtime_error when openssl fails.
TlsFiles make_certificate(const std::filesystem::path& dir, const std::string& name, const std::string& common_name,
                          const std::string& alt_names = "");

}  // namespace testing_support
