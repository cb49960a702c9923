// Ready-made Epona/Anope data: the sample directory shipped with the
// sources, and large generated directories for measurements.
#pragma once

#include <cstdint>
#include <string>

#include "testdata/epona_writer.hpp"

/// The sample network: groups with aliases and memos, a forbidden nick,
/// channels with access and autokick lists, mode locks, a suspension, a
/// forbidden channel, operator lists, exceptions and news.
EponaData epona_sample();

/// Writes a directory of `groups` nickname groups (a display nickname and two
/// aliases each, with memos and access masks) and `channels` channels (30
/// access entries and 10 autokicks each), record by record.
void epona_write_bulk(const std::string& dir, std::uint32_t groups, std::uint32_t channels);
