// The nicknames of one channel's access entries, looked up together once
// the whole list is read: one at a time, each lookup of a large store waits
// for memory on its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "converter/records.hpp"

class AccessNicks {
public:
    /// Entry `entry` of the list is to get the group of nickname `nick`.
    void add(std::size_t entry, std::string nick);
    /// Gives every entry added the group of its nickname, when one has it.
    void resolve(SlimList<ChanAccess>& access) const;

private:
    std::vector<std::size_t> entries_;
    std::vector<std::string> nicks_;
};
