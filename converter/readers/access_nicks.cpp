/*
 * Keeps each nickname and its entry's index at the same place in two vectors, so one batched
 * lookup can fill the groups; access must still match those indexes.
 */
#include "converter/readers/access_nicks.hpp"

#include <string_view>

#include "converter/store.hpp"

void AccessNicks::add(std::size_t entry, std::string nick) {
    entries_.push_back(entry);
    nicks_.push_back(std::move(nick));
}

void AccessNicks::resolve(SlimList<ChanAccess>& access) const {
    std::vector<std::string_view> names(nicks_.begin(), nicks_.end());
    std::vector<NickInfo*> found(names.size());
    nick_find_each(names, found);
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (found[k]) access[entries_[k]].nickgroup = found[k]->nickgroup;
    }
}
