/*
 * Binds each source package name to the detect and load functions of its reader in one static
 * table, which other code sees only through source_types(). The names anope and epona share one
 * pair of functions.
 */
#include "converter/source_type.hpp"

#include "converter/errors.hpp"
#include "converter/readers/cygnus.hpp"
#include "converter/readers/daylight.hpp"
#include "converter/readers/epona.hpp"
#include "converter/readers/magick.hpp"
#include "converter/readers/ptlink.hpp"
#include "converter/readers/sirv.hpp"
#include "converter/readers/trircd.hpp"

// Readers add their entries here, keeping the alphabetical order of names.
static const SourceType table[] = {
    {"anope", epona_detect, epona_load},
    {"auspice", auspice_detect, auspice_load},
    {"bolivia", bolivia_detect, bolivia_load},
    {"cygnus", cygnus_detect, cygnus_load},
    {"daylight", daylight_detect, daylight_load},
    {"epona", epona_detect, epona_load},
    {"ircs-1.2", ircs_detect, ircs_load},
    {"magick-1.4", magick_detect, magick_load},
    {"ptlink", ptlink_detect, ptlink_load},
    {"sirv", sirv_detect, sirv_load},
    {"trircd-4.26", trircd_detect, trircd_load},
    {"wrecked-1.2", wrecked_detect, wrecked_load},
    {"", nullptr, nullptr},  // placeholder so the array is never empty
};

// Drops the last entry, whose null function pointers must not be called: of 13 entries, 12 are
// returned. The placeholder therefore has to stay last.
std::span<const SourceType> source_types() {
    return std::span<const SourceType>(table).first(std::size(table) - 1);
}

void reject_option(const std::string& option) {
    throw UsageError("Unrecognized option " + option + "\n");
}
