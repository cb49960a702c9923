// Any bytes as a configuration file: parsed or refused, never a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "monitor/config/config.hpp"
#include "monitor/core/state.hpp"
#include "tests/monitor/fake_actions.hpp"

namespace {

/// A private file that every run rewrites.
const std::string& scratch_path() {
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz-config-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/noctua.cf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    monitor_test::install_fake_actions();
    {
        std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    monitor_config config;
    std::string problems;
    const bool ok = parse_config_file(scratch_path(), config, problems);
    // A refused file always says why; an accepted one has every mandatory item.
    if (ok == problems.empty() && (!ok || (!config.nick.empty() && !config.server_port.empty()))) {
        if (config.nick.size() > 9 || config.server_host.size() > 79 || config.stats_p_message.size() > 79)
            std::abort();
        return 0;
    }
    std::abort();
}
