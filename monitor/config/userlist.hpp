// The userlist file and the two lists it fills: the opers allowed to use the
// monitor and the clients exempted from actions. The server adds more of
// both through its STATS O and STATS I replies.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/field_widths.hpp"
#include "monitor/core/user_flags.hpp"

/// One authorised oper (characters kept in brackets).
struct oper_entry {
    std::string user;      // user mask (USER_MASK_LEN); "*" when the mask had no "@"
    std::string host;      // host mask (HOST_MASK_LEN)
    std::string name;      // registration name (REG_NAME_LEN); names the preference file
    std::string password;  // crypt(3) hash (PASSWORD_HASH_MAX); empty for opers from the server
    user_flags flags = 0;
};

/// All action bits: exempt from every action.
inline constexpr std::uint32_t ALL_ACTIONS = 0xFFFFFFFFu;

/// One exemption (characters kept in brackets).
struct exempt_entry {
    std::string user;  // user mask (USER_MASK_LEN); "*" when the mask had no "@"
    std::string host;  // host mask (HOST_MASK_LEN)
    std::uint32_t actions = 0;  // bit i: exempt from the action at index i
};

struct user_lists {
    std::vector<oper_entry> opers;         // file order
    std::deque<exempt_entry> exemptions;   // most recently added first
};

/// Empties both lists.
void clear_user_lists();

/// Reads the userlist file (the L: path) into the lists; a missing file
/// prints "Cannot read <path>" on standard error and leaves them empty.
void load_userlist();

/// Empties the lists, reads the file again, asks the server for its Y, O
/// (and on hybrid 6/7, I) lines and runs the reload hook.
void reload_userlist();

/// 1 when some oper entry matches user and host, else 0.
int is_oper(std::string_view user, std::string_view host);

/// The first oper entry named `name` (ASCII case-insensitive), or nullptr.
oper_entry* find_oper_entry(std::string_view name);

/// The first oper entry in list order matching user and host, or nullptr.
oper_entry* matching_oper_entry(std::string_view user, std::string_view host);

/// 1 when some exemption matches user and host and has the bit of
/// `action_index`, else 0.
int is_exempt(std::string_view user, std::string_view host, int action_index);

/// Appends an oper entry unless the host mask is "*" or an existing entry
/// already covers these masks; non-empty flag letters go through the
/// preference hook. Returns true when added.
bool add_oper_entry(std::string_view user, std::string_view host, std::string_view name,
                    std::string_view password, std::string_view flag_letters);

/// Puts an exemption at the front unless the host mask is "*". Returns true
/// when added.
bool add_exempt_entry(std::string_view user, std::string_view host, std::uint32_t actions);

/// Reads one O: line's fields (after "O:") like the file reader does. A
/// password field longer than PASSWORD_HASH_MAX refuses the line with a
/// warning (standard error and the warnings log) that begins with `where`,
/// the file and line number.
void load_a_user(std::string_view fields, std::string_view where = "userlist");

/// Reads one E: line's fields (after "E:") like the file reader does.
void load_exemption(std::string_view fields);

/// Sets the privilege bits (M, K, D, S) named in `letters`; the default of
/// the preference hook until the preference files are supported.
void privilege_letters_only(oper_entry& entry, std::string_view letters);
