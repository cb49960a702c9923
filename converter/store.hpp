// The process-wide record store: one list per record kind, the lookups that
// every reader uses, and the few globals that the readers set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/record_list.hpp"
#include "converter/records.hpp"

/// Lookup index from a key to the linked records that carry it; the last
/// element of each vector is the most recently inserted one, which is the
/// first in list order.
template <class Key, class T>
using RecordIndex = std::unordered_map<Key, std::vector<T*>>;

struct Store {
    RecordList<NickInfo> nicks;
    RecordList<NickGroupInfo> groups;
    RecordList<ChannelInfo> channels;
    RecordList<NewsItem> news;
    std::array<RecordList<MaskData>, 256> masks;
    RecordList<ServerStats> servers;

    std::int32_t maxusercnt = 0;
    Time maxusertime = 0;
    Password supass{};
    bool has_supass = false;

    RecordIndex<std::string, NickInfo> nick_index;      // key: lower-cased nick
    RecordIndex<std::string, ChannelInfo> channel_index;  // key: lower-cased name
    RecordIndex<std::uint32_t, NickGroupInfo> group_index;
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
