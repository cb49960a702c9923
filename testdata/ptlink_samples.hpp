// Ready-made PTlink data: the sample directory shipped with the sources, and
// large generated directories for measurements.
#pragma once

#include <cstdint>
#include <string>

#include "testdata/ptlink_writer.hpp"

/// The sample network in the files of the last releases: nicknames with
/// links, memos, automatic joins, suspensions and both password methods, a
/// forbidden nickname, channels with access and autokick lists, mode locks
/// and entry messages, a forbidden channel, operator lists, autokills and
/// news.
PtlinkData ptlink_sample();

/// Writes a directory of `nicks` nicknames (every third one unlinked, with
/// two memos and two automatic joins, the other two linked to it) and
/// `channels` channels (30 access entries, 10 autokicks and a memo each),
/// record by record.
void ptlink_write_bulk(const std::string& dir, std::uint32_t nicks, std::uint32_t channels);
