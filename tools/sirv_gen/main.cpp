// sirv_gen: writes SirvNET, Auspice and Bolivia data directories for tests,
// examples and measurements.
//   sirv_gen examples DIR                          every sample under DIR (examples/)
//   sirv_gen sample DIR FAMILY VERSION             one sample network
//   sirv_gen bulk DIR FAMILY NICKS CHANNELS        a large generated network
// FAMILY is sirv, auspice or bolivia.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "testdata/sirv_samples.hpp"
#include "tools/generator_main.hpp"

namespace {

int usage() {
    std::fputs(
        "Usage: sirv_gen examples DIR\n"
        "       sirv_gen sample DIR sirv|auspice|bolivia VERSION\n"
        "       sirv_gen bulk DIR sirv|auspice|bolivia NICKS CHANNELS\n",
        stderr);
    return 2;
}

std::optional<SirvFamily> parse_family(const std::string& name) {
    if (name == "sirv") return SirvFamily::sirv;
    if (name == "auspice") return SirvFamily::auspice;
    if (name == "bolivia") return SirvFamily::bolivia;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string command = argv[1];
    auto status = tools::run_writing([&]() -> std::optional<int> {
        if (command == "examples" && argc == 3) {
            for (const SirvExample& e : SIRV_EXAMPLES) {
                std::filesystem::path dir = std::filesystem::path(argv[2]) / e.dir;
                std::filesystem::create_directories(dir);
                sirv_write(dir.string(), sirv_sample(e.family, e.version));
            }
            return 0;
        }
        std::optional<SirvFamily> family = argc >= 4 ? parse_family(argv[3]) : std::nullopt;
        std::uint32_t a = 0, b = 0;
        if (!family) return std::nullopt;
        if (command == "sample" && argc == 5 && tools::parse_count(argv[4], a)) {
            sirv_write(argv[2], sirv_sample(*family, a));
            return 0;
        }
        if (command == "bulk" && argc == 6 && tools::parse_count(argv[4], a) && tools::parse_count(argv[5], b) &&
            a > 0) {
            sirv_write_bulk(argv[2], *family, a, b);
            return 0;
        }
        return std::nullopt;
    });
    return status ? *status : usage();
}
