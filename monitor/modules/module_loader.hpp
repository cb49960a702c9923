// The module table: shared libraries loaded into the running monitor by
// file name from the modules directory, each entered through its entry
// function after loading and left through its exit function before it is
// released. What a module may use of the monitor is module_api.hpp.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

/// Releases a loaded library when its owner goes.
struct library_closer {
    void operator()(void* handle) const;
};
using library_handle = std::unique_ptr<void, library_closer>;

inline constexpr int MODULE_SLOTS = 25;
/// Longest module name; a longer one is refused, never cut, so that the
/// name in the table always names the file that was loaded.
inline constexpr std::size_t MODULE_NAME_MAX = 31;
/// Where modules are loaded from, below the installation directory.
inline constexpr std::string_view MODULES_DIR = "modules";
inline constexpr std::string_view UNKNOWN_VERSION = "<unknown>";

/// One slot of the module table; in use while it holds a library.
struct module_slot {
    std::string name;       // the file name given to `load_module`
    std::string version;    // the module's version text, or "<unknown>"
    library_handle handle;  // none: a free slot
};

struct module_table {
    std::array<module_slot, MODULE_SLOTS> slots{};
};

/// The module table of the process.
module_table& modules();

/// Loads "<installation directory>/modules/<file>" with immediate binding
/// and global symbols, takes the first free slot and calls the module's
/// entry function. Names containing "/" or "..", or longer than
/// MODULE_NAME_MAX, are refused. Failures are told to the admins (a full
/// table to every oper) and leave the table as it was. When `verbose`,
/// the admins hear of the success. Returns 0 or -1.
int load_module(std::string_view file, bool verbose);

/// Calls the exit function of the first module named `name` (if it has
/// one), releases the library and frees the slot. Returns 0, or -1 when no
/// module has that name.
int unload_module(std::string_view name, bool verbose);

/// The index of the first slot in use named `name` (exactly), or -1.
int find_module(std::string_view name);

/// The address the slot's library was loaded at (0 for a free slot).
unsigned long module_address(const module_slot& slot);

/// Unloads every module, exit functions first (between tests).
void unload_all_modules();
