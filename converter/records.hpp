// The record types of the converter's data model and the constants of the
// output document. Records are plain data; the store (store.hpp) links them
// into its lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/bounded_text.hpp"
#include "converter/boxed.hpp"
#include "converter/password_field.hpp"
#include "converter/slim_list.hpp"
#include "converter/stored_text.hpp"

using Time = std::int32_t;            // seconds since 1970-01-01 00:00 UTC
using Text = std::optional<std::string>;  // none is distinct from the empty text

inline constexpr std::int16_t LANG_DEFAULT = -1;
// The channel and memo sentinels are numbered the opposite way round: -2 is unlimited and -1 the
// default here, while MEMOMAX has -1 for unlimited and -2 for the default, so a raw value must not
// be copied from one kind of field to the other.
inline constexpr std::int16_t CHANMAX_UNLIMITED = -2;
inline constexpr std::int16_t CHANMAX_DEFAULT = -1;
inline constexpr std::int16_t TIMEZONE_DEFAULT = 32767;
inline constexpr std::int16_t ACCLEV_FOUNDER = 1000;
inline constexpr std::int16_t ACCLEV_INVALID = -1000;
inline constexpr std::int16_t ACCLEV_SOP = 100;
inline constexpr std::int16_t ACCLEV_AOP = 50;
inline constexpr std::int16_t ACCLEV_HOP = 40;
inline constexpr std::int16_t ACCLEV_VOP = 30;
inline constexpr std::int16_t MEMOMAX_UNLIMITED = -1;
inline constexpr std::int16_t MEMOMAX_DEFAULT = -2;
inline constexpr std::int16_t NEWS_LOGON = 0;
inline constexpr std::int16_t NEWS_OPER = 1;
// maskdata_add uses these values directly as the index of a mask list, so they must stay distinct
// and fit an unsigned char; 'G' selects list 71.
inline constexpr int MD_AKILL = 0;
inline constexpr int MD_EXCLUSION = 1;
inline constexpr int MD_EXCEPTION = 2;
inline constexpr int MD_SGLINE = 'G';
inline constexpr int MD_SQLINE = 'Q';
inline constexpr int MD_SZLINE = 'Z';

// Indices into ChannelInfo::levels.
enum ChannelLevel : int {
    CA_INVITE,
    CA_AKICK,
    CA_SET,
    CA_UNBAN,
    CA_AUTOOP,
    CA_AUTODEOP,
    CA_AUTOVOICE,
    CA_OPDEOP,
    CA_ACCESS_LIST,
    CA_CLEAR,
    CA_NOJOIN,
    CA_ACCESS_CHANGE,
    CA_MEMO,
    CA_VOICE,
    CA_AUTOHALFOP,
    CA_HALFOP,
    CA_AUTOPROTECT,
    CA_PROTECT,
    CA_AUTOOWNER,
    // Must stay last: counting from 0 it comes to 19, the number of levels above it, and it sizes
    // the array in ChannelInfo::levels.
    CA_SIZE
};

inline constexpr std::int16_t NS_FORBIDDEN = 0x0002;   // NickInfo::status
inline constexpr std::int16_t NS_NOEXPIRE = 0x0004;    // NickInfo::status
// 0xC000 is too large for a signed 16-bit value, so the cast turns it into -16384; the two top
// bits are the ones that matter.
inline constexpr std::int16_t NS_SCRATCH_MASK = static_cast<std::int16_t>(0xC000);  // reader markers
// ChannelInfo::flags, the bits the readers set by name.
inline constexpr std::int32_t CI_PRIVATE = 0x0004;
inline constexpr std::int32_t CI_TOPICLOCK = 0x0008;
inline constexpr std::int32_t CI_RESTRICTED = 0x0010;
inline constexpr std::int32_t CI_SECURE = 0x0040;
inline constexpr std::int32_t CI_FORBIDDEN = 0x0080;
inline constexpr std::int32_t CI_NOEXPIRE = 0x0200;
inline constexpr std::int32_t CI_OPNOTICE = 0x0800;
inline constexpr std::int32_t CI_ENFORCE = 0x1000;

// The numeric order carries meaning: raise_os_priv compares with <, so the stronger privilege
// needs the larger value (0x2000 for administrators over 0x1000 for operators).
inline constexpr std::int16_t OS_PRIV_SERVICES_OPER = 0x1000;
inline constexpr std::int16_t OS_PRIV_SERVICES_ADMIN = 0x2000;

/// Intrusive links of a record in one list of the store (whether it is in
/// the list at all, the list tells: RecordList::holds).
template <class T>
struct ListLinks {
    // Both pointers are null for the only record of a list as well as for one outside it, hence
    // the extra comparison with the head in RecordList::holds.
    T* prev = nullptr;
    T* next = nullptr;
};

// SlimList moves its values as raw bytes and never runs a destructor, so each member has to be
// trivially copyable; a std::string here would fail its static_assert.
struct Memo {
    std::uint32_t number = 0;
    std::int16_t flags = 0;
    Time time = 0;
    BoundedText<256> sender;
    StoredText text;
};

using MemoList = SlimList<Memo>;

struct MemoInfo {
    MemoList memos;
    std::int16_t memomax = MEMOMAX_DEFAULT;
};

struct SuspendInfo {
    BoundedText<256> who;
    StoredText reason;
    Time suspended = 0;
    Time expires = 0;  // 0 = never
};

struct NickInfo {
    // Key of the nickname index. It must be set before the record is indexed and left alone while
    // it is, or removal would search for the wrong key.
    BoundedText<256> nick;
    StoredText last_usermask;
    StoredText last_realmask;
    StoredText last_realname;
    StoredText last_quit;
    Time time_registered = 0;
    Time last_seen = 0;
    // An id instead of a pointer: nickgroup_find resolves it and returns nullptr for 0 or for an
    // id no group in the store has, so check the result.
    std::uint32_t nickgroup = 0;  // 0 = none
    std::int16_t status = 0;      // beside nickgroup, where it costs no padding

    ListLinks<NickInfo> links;
};

struct NickGroupInfo {
    std::uint32_t id = 0;
    // Names only, held separately from NickInfo::nickgroup; moving a nickname to another group
    // means updating both sides.
    SlimList<BoundedText<256>> nicks;
    std::uint16_t mainnick = 0;
    Password pass;
    StoredText url;
    StoredText email;
    StoredText info;
    Boxed<SuspendInfo> suspendinfo;
    std::int32_t authcode = 0;
    Time authset = 0;
    std::int16_t os_priv = 0;
    std::int32_t flags = 0;
    std::int16_t language = LANG_DEFAULT;
    std::int16_t timezone = TIMEZONE_DEFAULT;
    std::int16_t channelmax = CHANMAX_DEFAULT;
    TextList access;
    TextList ajoin;
    MemoInfo memos;
    TextList ignore;

    ListLinks<NickGroupInfo> links;
};

struct ChanAccess {
    std::uint32_t nickgroup = 0;  // 0 = empty slot
    std::int16_t level = 0;
};

// Lives in a SlimList, so the rule for Memo's members applies here too.
struct AutoKick {
    StoredText mask;
    StoredText reason;
    BoundedText<256> who;
    Time set = 0;
    Time lastused = 0;
};

struct ChannelInfo {
    // Key of the channel index, under the same rule as NickInfo::nick.
    BoundedText<512> name;
    std::uint32_t founder = 0;
    std::uint32_t successor = 0;
    Password founderpass;
    StoredText desc;
    StoredText url;
    StoredText email;
    Time time_registered = 0;
    Time last_used = 0;
    StoredText last_topic;
    BoundedText<256> last_topic_setter;
    Time last_topic_time = 0;
    std::int32_t flags = 0;
    Boxed<SuspendInfo> suspendinfo;
    Boxed<std::array<std::int16_t, CA_SIZE>> levels;
    SlimList<ChanAccess> access;
    SlimList<AutoKick> akick;
    StoredText mlock_on;
    StoredText mlock_off;
    std::int32_t mlock_limit = 0;
    StoredText mlock_key;
    StoredText mlock_link;
    StoredText mlock_flood;
    std::int32_t mlock_joindelay = 0;
    StoredText entry_message;
    MemoInfo memos;

    ListLinks<ChannelInfo> links;
};

struct NewsItem {
    // Logon and oper items share one list of the store, so only this field tells them apart.
    std::int16_t type = NEWS_LOGON;
    std::int32_t num = 0;
    StoredText text;
    BoundedText<256> who;
    Time time = 0;

    ListLinks<NewsItem> links;
};

/// One mask-based record; its type is the mask list it stands in.
struct MaskData {
    std::int32_t num = 0;
    StoredText mask;
    std::int16_t limit = 0;
    StoredText reason;
    BoundedText<256> who;
    Time time = 0;
    Time expires = 0;
    Time lastused = 0;

    ListLinks<MaskData> links;
};

struct ServerStats {
    StoredText name;
    Time t_join = 0;
    Time t_quit = 0;
    StoredText quit_message;

    ListLinks<ServerStats> links;
};
