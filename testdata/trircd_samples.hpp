// Ready-made trircd 4.26 data: the sample directory shipped with the
// sources, and large generated directories for measurements.
#pragma once

#include <cstdint>
#include <string>

#include "testdata/trircd_writer.hpp"

/// The sample network: main nicknames with linked ones (a chain among them),
/// encrypted passwords, a suspension, a forbidden nickname and a forbidden
/// linked one; automatic joins, ignore lists and authentication codes;
/// channels with access and autokick lists, mode locks, a suspension, a
/// forbidden channel and one whose founder is gone; the autokick times of
/// cforbid.db, operator lists with a super-user password, every mask list
/// (the SGLINE file in its oldest layout, without times) and news.
TrircdData trircd_sample();

/// Writes a directory of `nicks` nicknames (every third a main nickname with
/// two linked ones; main nicknames with two access masks, two memos and an
/// ajoin.db record) and `channels` channels (30 access entries and 10
/// autokicks each, with their cforbid.db times), record by record.
void trircd_write_bulk(const std::string& dir, std::uint32_t nicks, std::uint32_t channels);
