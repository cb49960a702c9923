// `noctua -t`: the configuration and the userlist checked before a start,
// every problem at once, as "file:line: text".
#pragma once

#include <string>
#include <vector>

#include "monitor/config/config.hpp"

/// The problems of the userlist file at `path`: lines of unknown kinds,
/// lines the reader ignores, password hashes that cannot match and masks
/// that cannot match or are cut or refused. A file that cannot be read is
/// one problem at line 0.
std::vector<settings_problem> scan_userlist_file(const std::string& path);

/// Reads the configuration file at `path` and the userlist it names, checks
/// the T: client certificate and key with the TLS library and resolves the
/// S: host; prints each problem on standard error as "file:line: text"
/// (line 0: the file as a whole). Connects nowhere and writes nothing.
/// Returns the exit status: 0 when there is no problem, else 1.
int check_configuration(const std::string& path);
