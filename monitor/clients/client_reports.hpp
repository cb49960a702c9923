// The reports over the client tables: groups of clients sharing a user
// name, host, user and domain, or network above a threshold; the clients
// of one connection class; the busiest domains.
#pragma once

#include <string_view>

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/connection.hpp"

/// Default threshold of the multi-login reports.
inline constexpr int MULTI_THRESHOLD = 3;
/// What a network report's threshold of 0 stands for.
inline constexpr int VMULTI_ZERO_THRESHOLD = 5;
/// Default minimum of the domain ranking.
inline constexpr int DOMAINS_MIN = 5;
/// Most distinct domains the ranking counts.
inline constexpr std::size_t DOMAINS_MAX = 4000;

/// Groups of at least `threshold` clients of one chain of `id`: by user
/// name (usertable, RFC 1459 case folding), host (host_table) or user and
/// domain (domaintable).
void report_multi(connection& conn, table_id id, int threshold);

/// Groups of at least `threshold` clients (0 means 5) of one class-C
/// network, or of one user name in one network when `by_user`.
void report_vmulti(connection& conn, int threshold, bool by_user);

/// The clients whose class is `name` (ignoring case), unless
/// `totals_only`; then their number and the number of "unknown" clients.
void report_class(connection& conn, std::string_view name, bool totals_only);

/// The domains with at least `min` clients, busiest first.
void report_domains(connection& conn, int min);
