/*
 * Runs the openssl command twice through run_process: once to create a self-signed pair when
 * needed, and each time to read back the certificate's fingerprint. The fingerprint thus describes
 * the certificate on disk, whether new or kept.
 */
#include "tests/support/tls_files.hpp"

#include <stdexcept>

#include "tests/support/process.hpp"

namespace testing_support {

TlsFiles make_certificate(const std::filesystem::path& dir, const std::string& name, const std::string& common_name,
                          const std::string& alt_names) {
    TlsFiles files{dir / (name + ".crt"), dir / (name + ".key"), {}};
    // Only existence counts: a kept pair retains its earlier names, whatever common_name and
    // alt_names say now. One missing file renews both, since key and certificate must match.
    if (!std::filesystem::exists(files.certificate) || !std::filesystem::exists(files.key)) {
        std::vector<std::string> args = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3",
                                         "-keyout", files.key.string(), "-out", files.certificate.string(),
                                         "-subj", "/CN=" + common_name};
        if (!alt_names.empty()) {
            args.push_back("-addext");
            args.push_back("subjectAltName=" + alt_names);
        }
        const auto made = run_process(args);
        if (made.exit_status != 0) throw std::runtime_error("openssl req failed: " + made.err);
    }
    const auto shown = run_process({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                                    files.certificate.string()});
    const std::size_t equals = shown.out.find('=');
    if (shown.exit_status != 0 || equals == std::string::npos)
        throw std::runtime_error("openssl x509 failed: " + shown.err);
    // The label before "=" itself holds hex letters, so it is cut off first; "AB:0c" then gives
    // "AB0C".
    for (char c : shown.out.substr(equals + 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) files.fingerprint += static_cast<char>(std::toupper(c));
    return files;
}

}  // namespace testing_support
