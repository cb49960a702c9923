// Ready-made Daylight and IRCS 1.2 data: the sample directories shipped with
// the sources, and large generated directories for measurements.
#pragma once

#include <cstdint>
#include <string>

#include "testdata/daylight_writer.hpp"

/// The Daylight sample network: main and linked nicknames (a chain, a
/// circle, a link to nobody), encrypted passwords, a forbidden nickname,
/// memos, channels with successors, access and autokick lists, mode locks
/// and memos, a forbidden channel, the operator lists, autokills,
/// exceptions and news.
DaylightData daylight_sample();

/// The IRCS 1.2 sample network: the same kinds of records in the IRCS 1.2
/// layouts, with its five operator lists, its access levels and G-lines.
DaylightData ircs_sample();

/// Writes a directory of `nicks` nicknames (every third linked to the main
/// nickname before it; main nicknames with two access masks and two memos)
/// and `channels` channels (20 access entries, 6 autokicks and a memo each),
/// with operator lists and the side files of the variant, record by record.
void daylight_write_bulk(const std::string& dir, DaylightVariant variant, std::uint32_t nicks,
                         std::uint32_t channels);
