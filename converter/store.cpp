/*
 * Keeps the loaded records in one process-wide store and provides the functions that add, find and
 * remove them. Nicknames, groups and channels each sit in a list and in a hash index over it: a
 * record gets its key, is linked, and only then indexed, because the index picks up the list's
 * newest record. Nicknames point to groups by id, so getting from a name to its group takes two
 * lookups. The prefetch functions only start memory loads ahead of such lookups and never change a
 * result.
 */
#include "converter/store.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "converter/clock.hpp"
#include "converter/text.hpp"

namespace {

// Piecewise linear, for x of zero or more. The pieces meet at their ends (25 gives 250, 50 gives
// 300, 100 gives 320, 1000 gives 500, 2000 gives 600), so a higher level never ends up below a
// lower one, though division can merge neighbours: 50 and 51 both give 300.
std::int32_t level_convert_wide(std::int32_t x) {
    if (x <= 25) return x * 10;
    if (x <= 50) return 2 * x + 200;
    if (x <= 100) return (2 * x) / 5 + 280;
    if (x <= 1000) return x / 5 + 300;
    if (x <= 2000) return x / 10 + 400;
    return x / 20 + 500;
}

}  // namespace

std::uint32_t NickKey::hash_key(std::string_view s) {
    // FNV-1a over the case-folded bytes.
    std::uint32_t h = 2166136261u;
    for (char ch : s) {
        // Unsigned, so that a byte above 127 does not spread its sign over the upper bits of the
        // hash.
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        h = (h ^ c) * 16777619u;
    }
    return h;
}

bool NickKey::equals(const NickInfo& n, std::string_view s) { return irc_stricmp(n.nick.view(), s) == 0; }

bool ChannelKey::equals(const ChannelInfo& c, std::string_view s) {
    return irc_stricmp(c.name.view(), s) == 0;
}

Store& store() {
    static Store the_store;
    return the_store;
}

// Destroys the old records, so pointers obtained earlier must not be used afterwards.
void store_reset() { store() = Store{}; }

std::string_view keep_text(std::string_view s) { return store().texts.keep(s); }
const char* keep_counted_text(std::string_view s) { return store().texts.keep_counted(s); }

// XORs the characters together at shifts 0, 5, 10, 15, 20 and 25, then starts over: "ab" gives 97
// ^ (98 << 5) = 3105. Case counts, unlike in NickKey. A result of 0 becomes 1, since 0 means no
// group.
std::uint32_t nickgroup_seed_id(std::string_view nick) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < nick.size(); ++i) {
        // Each character as a signed byte widened to 32 bits.
        auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(nick[i])));
        h ^= c << ((i % 6) * 5);
    }
    return h == 0 ? 1 : h;
}

NickInfo* nick_create(std::string_view name) {
    Store& s = store();
    NickInfo* ni = s.nicks.emplace_front();
    ni->nick = name;
    // A name already present is accepted; the new record hides the older one from nick_find until
    // it is removed.
    s.nick_index.insert_newest(s.nicks);
    return ni;
}

NickInfo* nick_create(std::string_view name, NickGroupInfo*& group) {
    Store& s = store();
    NickInfo* ni = nick_create(name);
    std::uint32_t id = nickgroup_seed_id(ni->nick.view());
    // Different names can share a seed id, so ids are redrawn until one is free.
    while (nickgroup_find(id)) {
        // Never seeded, so the same input gives the same ids on every run.
        id = static_cast<std::uint32_t>(std::rand()) + static_cast<std::uint32_t>(std::rand());
        if (id == 0) id = 1;
    }
    group = s.groups.emplace_front();
    group->id = id;
    group->nicks.emplace_back(ni->nick.view());
    s.group_index.insert_newest(s.groups);
    ni->nickgroup = id;
    return ni;
}

// Records the name only; the caller sets the nickname's own nickgroup.
void nickgroup_add_nick(NickGroupInfo& group, std::string_view nick) {
    group.nicks.emplace_back(nick);
}

// The channel stays outside the store, and channel_find cannot see it, until channel_add takes it
// over.
std::unique_ptr<ChannelInfo> channel_create(std::string_view name) {
    auto ci = std::make_unique<ChannelInfo>();
    ci->name = name;
    return ci;
}

ChannelInfo* channel_add(std::unique_ptr<ChannelInfo> channel) {
    Store& s = store();
    ChannelInfo* ci = s.channels.push_front(std::move(channel));
    s.channel_index.insert_newest(s.channels);
    return ci;
}

NewsItem* news_add(std::unique_ptr<NewsItem> item) { return store().news.push_front(std::move(item)); }

MaskData* maskdata_add(int type, std::unique_ptr<MaskData> record) {
    // The cast keeps the index within 0 to 255.
    return store().masks[static_cast<unsigned char>(type)].push_front(std::move(record));
}

SuspendInfo suspendinfo_create(std::string_view who, Text reason, Time expires) {
    SuspendInfo si;
    si.who = who;
    si.reason = std::move(reason);
    // The start is the time of this call; a reader that knows the real one must overwrite it.
    si.suspended = now();
    si.expires = expires;
    return si;
}

void nick_remove(NickInfo* nick) {
    Store& s = store();
    // Makes a second removal harmless; a null pointer is not allowed, as holds reads the record's
    // links.
    if (!s.nicks.holds(nick)) return;
    s.nick_index.remove(s.nicks, nick);
    s.nicks.unlink(nick);
}

// Nicknames that still carry this group's id are not touched; the caller redirects or clears them.
void nickgroup_remove(NickGroupInfo* group) {
    Store& s = store();
    if (!s.groups.holds(group)) return;
    s.group_index.remove(s.groups, group);
    s.groups.unlink(group);
}

void channel_remove(ChannelInfo* channel) {
    Store& s = store();
    if (!s.channels.holds(channel)) return;
    s.channel_index.remove(s.channels, channel);
    s.channels.unlink(channel);
}

NickInfo* nick_find(std::string_view name) {
    Store& s = store();
    return s.nick_index.find(s.nicks, name);
}

ChannelInfo* channel_find(std::string_view name) {
    Store& s = store();
    return s.channel_index.find(s.channels, name);
}

NickGroupInfo* nickgroup_find(std::uint32_t id) {
    if (id == 0) return nullptr;
    Store& s = store();
    return s.group_index.find(s.groups, id);
}

void nick_prefetch(std::string_view name) {
    Store& s = store();
    s.nick_index.prefetch(name);
}

void nickgroup_prefetch(std::uint32_t id) {
    Store& s = store();
    s.group_index.prefetch(id);
}

void nick_create_prefetch(std::string_view name) {
    nick_prefetch(name);
    nickgroup_prefetch(nickgroup_seed_id(name));
}

void nick_prefetch_record(std::string_view name) {
    Store& s = store();
    s.nick_index.prefetch_record(s.nicks, name);
}

void nickgroup_prefetch_record(std::uint32_t id) {
    Store& s = store();
    s.group_index.prefetch_record(s.groups, id);
}

// Separate passes let the cache misses of many names overlap. found needs room for as many entries
// as names has; unknown names yield nullptr.
void nick_find_each(std::span<const std::string_view> names, std::span<NickInfo*> found) {
    Store& s = store();
    for (std::string_view n : names) s.nick_index.prefetch(n);
    for (std::string_view n : names) s.nick_index.prefetch_record(s.nicks, n);
    for (std::size_t i = 0; i < names.size(); ++i) found[i] = s.nick_index.find(s.nicks, names[i]);
}

// Call with link 0, 1, 2 and 3 in turn for one name, with other work between; step 2 stores the
// nickname that step 3 reads.
void GroupLoads::start(std::string_view name, int link) {
    if (link == 0) return nick_prefetch(name);
    if (link == 1) return nick_prefetch_record(name);
    if (link == 2) {
        nick = nick_find(name);
        if (nick) nickgroup_prefetch(nick->nickgroup);
        return;
    }
    // Records are never freed, so a nickname removed since is still memory
    // to read a group number from.
    if (nick) nickgroup_prefetch_record(nick->nickgroup);
}

NickGroupInfo* nickgroup_of_nick(std::string_view name) {
    NickInfo* ni = nick_find(name);
    return ni ? nickgroup_find(ni->nickgroup) : nullptr;
}

void raise_os_priv(const char* name, std::int16_t value) {
    if (!name) return;
    NickGroupInfo* ng = nickgroup_of_nick(name);
    // Only ever raises, so an administrator also listed as an operator keeps the higher privilege.
    if (ng && ng->os_priv < value) ng->os_priv = value;
}

std::int16_t level_convert(std::int16_t level) {
    // Widened first because -(-32768) does not fit 16 bits; the results do, reaching 2138 at most.
    // A level of -30 gives -260.
    std::int32_t x = level;
    if (x < 0) return static_cast<std::int16_t>(-level_convert_wide(-x));
    return static_cast<std::int16_t>(level_convert_wide(x));
}

// Stops at the first zero byte and leaves at least one byte of dest.size() unused.
void password_copy(Password& dest, std::string_view text) {
    std::size_t n = text.size();
    if (const void* nul = std::memchr(text.data(), '\0', n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    }
    dest.assign(text.data(), std::min(n, dest.size() - 1));
}

// Unlike password_copy, passes on zero bytes as data.
void password_copy_bytes(Password& dest, const void* bytes, std::size_t length) {
    dest.assign(bytes, length);
}
