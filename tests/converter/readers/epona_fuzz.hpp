// Shared by the Epona/Anope fuzz targets: the harness of all binary readers.
#pragma once

#include "converter/readers/epona.hpp"
#include "tests/converter/readers/reader_fuzz.hpp"

namespace epona_fuzz {

using reader_fuzz::run;

}  // namespace epona_fuzz
