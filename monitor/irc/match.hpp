// Wildcard matching of IRC masks. All three return 0 for a match and 1 for
// no match, like a string comparison.
#pragma once

#include <string>
#include <string_view>

/// `*` and `?` in `mask`, backslash makes them literal, RFC 1459 case
/// mapping; gives up after 512 steps; an empty mask matches nothing.
int wild_match(std::string_view mask, std::string_view text);

/// `*` and `?` in `mask`, letters compared without case; the host-mask match.
/// A mask "address/bits" (IPv4 or IPv6) matches the addresses of that block;
/// an IPv6 address matches itself however either is written.
int match(std::string_view mask, std::string_view name);

/// Like `match`, but both texts may hold wildcards: 0 when some text could
/// match both.
int match_both(std::string_view a, std::string_view b);

/// `text` under the RFC 1459 case mapping of `wild_match` (letters, and
/// []\^ as {}|~), so that equal results mean equal names to the server.
std::string rfc1459_folded(std::string_view text);
