// The process-wide record store: one list per record kind, the lookups that
// every reader uses, and the few globals that the readers set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/record_index.hpp"
#include "converter/record_list.hpp"
#include "converter/records.hpp"

// Keys of the lookup indexes: names compare case-insensitively (C locale),
// groups by id.
struct NickKey {
    static std::string_view key(const NickInfo& n) { return n.nick.view(); }
    static std::uint32_t hash(const NickInfo& n) { return hash_key(key(n)); }
    static std::uint32_t hash_key(std::string_view s);
    static bool equals(const NickInfo& n, std::string_view s);
};
struct ChannelKey {
    static std::string_view key(const ChannelInfo& c) { return c.name.view(); }
    static std::uint32_t hash(const ChannelInfo& c) { return NickKey::hash_key(key(c)); }
    static std::uint32_t hash_key(std::string_view s) { return NickKey::hash_key(s); }
    static bool equals(const ChannelInfo& c, std::string_view s);
};
struct GroupKey {
    static std::uint32_t key(const NickGroupInfo& g) { return g.id; }
    static std::uint32_t hash(const NickGroupInfo& g) { return hash_key(g.id); }
    static std::uint32_t hash_key(std::uint32_t id) {
        std::uint64_t x = id * 0x9E3779B97F4A7C15ull;
        return static_cast<std::uint32_t>(x >> 32);
    }
    static bool equals(const NickGroupInfo& g, std::uint32_t id) { return g.id == id; }
};

struct Store {
    // First, so that it goes last: every record's text lives here.
    TextArena texts;

    RecordList<NickInfo> nicks;
    RecordList<NickGroupInfo> groups;
    RecordList<ChannelInfo> channels;
    RecordList<NewsItem> news;
    std::array<RecordList<MaskData>, 256> masks;
    RecordList<ServerStats> servers;

    std::int32_t maxusercnt = 0;
    Time maxusertime = 0;
    Password supass;
    bool has_supass = false;

    RecordIndex<NickInfo, NickKey> nick_index;
    RecordIndex<ChannelInfo, ChannelKey> channel_index;
    RecordIndex<NickGroupInfo, GroupKey> group_index;
};

/// The one store of the process.
Store& store();
/// Empties the store (tests run several conversions in one process).
void store_reset();

/// A new nickname at the head of the nick list, without a group.
NickInfo* nick_create(std::string_view name);
/// A new nickname together with a new group holding it (see the id rule in
/// store.cpp); the group is handed back through `group`.
NickInfo* nick_create(std::string_view name, NickGroupInfo*& group);
/// Appends a nickname to a group's nicks (bounded copy).
void nickgroup_add_nick(NickGroupInfo& group, std::string_view nick);

/// A new channel, not yet in the store: the reader decides whether to keep it.
std::unique_ptr<ChannelInfo> channel_create(std::string_view name);
ChannelInfo* channel_add(std::unique_ptr<ChannelInfo> channel);
NewsItem* news_add(std::unique_ptr<NewsItem> item);
MaskData* maskdata_add(int type, std::unique_ptr<MaskData> record);
/// A suspension by `who`, suspended now, expiring at `expires` (0 = never).
SuspendInfo suspendinfo_create(std::string_view who, Text reason, Time expires);

/// Take a record out of its list; it is no longer found by the lookups.
void nick_remove(NickInfo* nick);
void nickgroup_remove(NickGroupInfo* group);
void channel_remove(ChannelInfo* channel);

NickInfo* nick_find(std::string_view name);
ChannelInfo* channel_find(std::string_view name);
NickGroupInfo* nickgroup_find(std::uint32_t id);
NickGroupInfo* nickgroup_of_nick(std::string_view name);
/// Hints that a find of this nickname or group follows soon (no effect on
/// what the find answers).
void nick_prefetch(std::string_view name);
void nickgroup_prefetch(std::uint32_t id);
/// Hints that nick_create(name, group) follows soon: the slots of the
/// nickname and of its group's first id start loading.
void nick_create_prefetch(std::string_view name);
/// Start loading the record a find will return, once its slot is loaded
/// (see read_ahead.hpp).
void nick_prefetch_record(std::string_view name);
void nickgroup_prefetch_record(std::uint32_t id);
/// The loads of a lookup of the group of a nickname, started link by link:
/// 0 the nickname's slot, 1 its record, 2 its group's slot, 3 the group's
/// record; each is best asked for a while after the one before it (see
/// read_ahead.hpp). The nickname found for link 2 is kept for link 3, as a
/// hint only: it is never the answer of a lookup.
struct GroupLoads {
    const NickInfo* nick = nullptr;
    void start(std::string_view name, int link);
};
/// nick_find of each name into `found` (of the same size), the loads of all
/// of them overlapping: for the names one record holds (an access list).
void nick_find_each(std::span<const std::string_view> names, std::span<NickInfo*> found);
/// Gives the group of `name` at least the privilege `value`.
void raise_os_priv(const char* name, std::int16_t value);

/// Maps a source package's access level onto the ACCLEV scale.
std::int16_t level_convert(std::int16_t level);

/// Copies a text password into a 256-byte field: at most 255 characters, the
/// rest zero.
void password_copy(Password& dest, std::string_view text);
/// Copies raw bytes byte for byte into the start of a password field; the
/// rest stays zero.
void password_copy_bytes(Password& dest, const void* bytes, std::size_t length);

/// The seed of a new group's id, computed from its (stored) nickname.
std::uint32_t nickgroup_seed_id(std::string_view nick);
