#include "converter/source_type.hpp"

#include "converter/errors.hpp"
#include "converter/readers/cygnus.hpp"
#include "converter/readers/epona.hpp"
#include "converter/readers/sirv.hpp"

// Readers add their entries here, keeping the alphabetical order of names.
static const SourceType table[] = {
    {"anope", epona_detect, epona_load},
    {"auspice", auspice_detect, auspice_load},
    {"bolivia", bolivia_detect, bolivia_load},
    {"cygnus", cygnus_detect, cygnus_load},
    {"epona", epona_detect, epona_load},
    {"sirv", sirv_detect, sirv_load},
    {"", nullptr, nullptr},  // placeholder so the array is never empty
};

std::span<const SourceType> source_types() {
    return std::span<const SourceType>(table).first(std::size(table) - 1);
}

void reject_option(const std::string& option) {
    throw UsageError("Unrecognized option " + option + "\n");
}
