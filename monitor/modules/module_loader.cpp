// Loading, unloading and finding modules.
#include "monitor/modules/module_loader.hpp"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

#include "monitor/core/output.hpp"

namespace {

/// An entry or exit function of a module.
using module_function = void (*)();

/// The first of the two spellings of a symbol the library defines.
void* lookup(void* handle, const char* name, const char* other_name) {
    // A null result counts as not found, so a symbol missing under the first spelling is tried
    // under the second; null comes back when neither is there.
    if (void* sym = dlsym(handle, name)) return sym;
    return dlsym(handle, other_name);
}

/// The loader's text for its last failure.
std::string_view loader_error() {
    // dlerror() hands out its message once and then forgets it, so this has to run before any
    // other dl call that follows the failure.
    const char* text = dlerror();
    return text ? std::string_view(text) : std::string_view("unknown error");
}

/// Why `file` may not be loaded, or empty when it may. A module name is a
/// file of the modules directory, never a path out of it.
std::string_view refusal(std::string_view file) {
    if (file.find('/') != std::string_view::npos || file.find("..") != std::string_view::npos)
        return "a module name may not contain \"/\" or \"..\"";
    if (file.size() > MODULE_NAME_MAX) return "a module name has at most 31 characters";
    return {};
}

}  // namespace

void library_closer::operator()(void* handle) const {
    if (handle) dlclose(handle);
}

module_table& modules() {
    static module_table table;
    return table;
}

int load_module(std::string_view file, bool verbose) {
    if (const std::string_view why = refusal(file); !why.empty()) {
        send_to_opers(nullptr, ADMINS, "Module {} refused: {}", file, why);
        return -1;
    }
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const std::string path = fmt::format("{}/{}/{}", cwd.string(), MODULES_DIR, file);
    // The path holds slashes, so dlopen takes it as it is and searches no library path. RTLD_NOW
    // makes an unresolved symbol fail here instead of in a later call from the loop. From here
    // `handle` owns the library, and each early return below closes it again.
    library_handle handle(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL));
    if (!handle) {
        send_to_opers(nullptr, ADMINS, "Error loading module {}: {}", file, loader_error());
        return -1;
    }
    const auto entry = reinterpret_cast<module_function>(lookup(handle.get(), "_modinit", "__modinit"));
    if (!entry) {
        send_to_opers(nullptr, ADMINS, "Module {} has no _modinit() function", file);
        return -1;
    }
    // dlsym gives the address of the variable `_version`, which itself points to the text, hence
    // the double indirection. The text is copied because it lives in the library and goes with it.
    const auto* version_symbol = static_cast<const char* const*>(lookup(handle.get(), "_version", "__version"));
    const std::string version(version_symbol && *version_symbol ? std::string_view(*version_symbol) : UNKNOWN_VERSION);

    auto& slots = modules().slots;
    module_slot* slot = nullptr;
    for (module_slot& s : slots) {
        if (!s.handle) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        send_to_opers(nullptr, ALL_OPERS, "Too many modules loaded");
        return -1;
    }
    slot->name = std::string(file);
    slot->version = version;
    // The slot is filled before the entry function runs, so a lookup made from there already finds
    // the module.
    slot->handle = std::move(handle);
    entry();
    if (verbose)
        send_to_opers(nullptr, ADMINS, "Module {} [version: {}] loaded at 0x{:x}", slot->name, slot->version,
                      module_address(*slot));
    return 0;
}

int unload_module(std::string_view name, bool verbose) {
    const int index = find_module(name);
    if (index < 0) return -1;
    module_slot& slot = modules().slots[static_cast<std::size_t>(index)];
    if (auto exit = reinterpret_cast<module_function>(lookup(slot.handle.get(), "_moddeinit", "__moddeinit")))
        exit();
    // The exit function is code of the library, so the library can be released only after it has
    // returned.
    slot.handle.reset();
    // The name stays: the message below prints it, and unload_all_modules passes a view of this
    // very string as `name`. A null handle alone marks the slot free.
    slot.version.clear();
    if (verbose) send_to_opers(nullptr, ADMINS, "Module {} unloaded", slot.name);
    return 0;
}

int find_module(std::string_view name) {
    const auto& slots = modules().slots;
    // Freed slots keep their old name, so the handle must be tested as well.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].handle && slots[i].name == name) return static_cast<int>(i);
    return -1;
}

unsigned long module_address(const module_slot& slot) {
    link_map* map = nullptr;
    if (!slot.handle || dlinfo(slot.handle.get(), RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    return static_cast<unsigned long>(map->l_addr);
}

void unload_all_modules() {
    // Going upward, earlier slots are already free, so the lookup by name lands on this slot even
    // when two slots share a name.
    for (module_slot& slot : modules().slots)
        if (slot.handle) unload_module(slot.name, false);
}
