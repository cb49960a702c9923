// Ready-made Magick 1.4 / Wrecked 1.2 data: the sample directories shipped
// with the sources, and large generated directories for measurements.
#pragma once

#include <cstdint>
#include <string>

#include "testdata/magick_writer.hpp"

/// The sample network in the layout of `layout` (5 Magick, 6 Wrecked): every
/// flag of both packages, a chain of linked nicknames, a forbidden nickname,
/// channels with access lists of every level range, autokicks, mode locks, a
/// suspension and a forbidden channel, memos, services operators, autokills,
/// clone exceptions and news. The flags that only Wrecked knows are set in
/// both, so that the two conversions show the difference.
MagickData magick_sample(std::uint32_t layout);

/// Writes a directory of `nicks` nicknames (every third one a master with an
/// e-mail and web address, two access masks, an ignore mask and two memos,
/// the two after it linked to it) and `channels` channels (20 access entries,
/// 5 autokicks and a level list each), record by record, with small
/// operator, autokill, clone and news files.
void magick_write_bulk(const std::string& dir, std::uint32_t layout, std::uint32_t nicks,
                       std::uint32_t channels);
