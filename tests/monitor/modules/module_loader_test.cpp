// The module table and its commands, with the example module and a library
// without entry function loaded into the test program from a modules
// directory of the test's own.
#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/events.hpp"
#include "monitor/modules/module_loader.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"

using monitor_test::Chat;
using monitor_test::ChatTest;
namespace fs = std::filesystem;

namespace {

using lines = std::vector<std::string>;

// Fixture whose tests type commands as one of two chat users and compare the lines each receives.
// `lines()` hands over what arrived since it was last called, so a test reads a user's lines once
// per command and keeps them in a variable when it needs several checks.
class Modules : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        init_events();
        fs::create_directories(dir_.path() / "modules");
        // Copies rather than links to the built libraries: a test may delete its own file, as the
        // reload test does, without harming the others.
        fs::copy_file(EXAMPLE_MODULE, dir_.path() / "modules/example.so");
        fs::copy_file(NO_ENTRY_MODULE, dir_.path() / "modules/no_entry.so");
        // The name is acceptable and the file exists, so a load gets as far as the dynamic loader
        // and fails there.
        dir_.write("modules/notamodule.so", "this is a text file, not a library\n");
        // Only boss has FLAG_ADMIN. Typing the same command as boss and as pat therefore shows
        // both the admin's answer and the refusal of a registered oper.
        boss_.emplace("boss", FLAG_OPER | FLAG_ADMIN | FLAG_REGISTERED);
        pat_.emplace("pat", FLAG_OPER | FLAG_REGISTERED);
    }
    // Modules go first, while the command and event they added still have a state to be removed
    // from; the base class clears up last. A library left open here would stay mapped in the test
    // program after its slot was forgotten.
    void TearDown() override {
        unload_all_modules();
        boss_.reset();
        pat_.reset();
        ChatTest::TearDown();
    }
    /// True while the library of modules/<name> is mapped into the process.
    bool mapped(const std::string& name) const {
        const std::string path = (dir_.path() / "modules" / name).string();
        // RTLD_NOLOAD opens nothing new: it returns a handle only if the library is already
        // resident. That handle still counts as a reference, so it must be closed again, or asking
        // the question would itself keep the library mapped.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }
    /// How many slots of the table are in use.
    static int in_use() {
        int n = 0;
        for (const module_slot& s : modules().slots) n += s.handle != nullptr;
        return n;
    }
    /// "Module <name> [version: 1.0] loaded at 0x<address of slot>".
    static std::string loaded_line(const std::string& name, int slot) {
        // The address depends on where the library was mapped, so it is read from the slot. Call
        // this only after the load whose line it predicts.
        return fmt::format("Module {} [version: 1.0] loaded at 0x{:x}", name,
                           module_address(modules().slots[static_cast<std::size_t>(slot)]));
    }

    // Made once the state is fresh: an admin, and a registered oper.
    std::optional<Chat> boss_, pat_;
    Chat& boss() { return *boss_; }
    Chat& pat() { return *pat_; }
};

}  // namespace

TEST_F(Modules, ExampleLoadsAnswersRunsItsEventAndUnloads) {
    boss().type(".modload example.so");
    // find_module() returns the index of the slot, or -1 when no slot has that name; the first
    // load into an empty table takes slot 0.
    ASSERT_EQ(find_module("example.so"), 0);
    EXPECT_NE(module_address(modules().slots[0]), 0u);
    EXPECT_EQ(boss().lines(), (lines{loaded_line("example.so", 0), "Loaded by boss"}));
    EXPECT_EQ(pat().lines(), lines{});  // the admins' business only
    EXPECT_TRUE(mapped("example.so"));

    pat().type(".example");
    EXPECT_EQ(pat().lines(), lines{"Example module 1.0: example_tick has run 0 times"});
    // The clock moves by the event's interval of 5 seconds before each run_events(), so the two
    // rounds make the count go from 0 to 2.
    set_time(state().now + 5);
    run_events();
    set_time(state().now + 5);
    run_events();
    pat().type(".example");
    EXPECT_EQ(pat().lines(), lines{"Example module 1.0: example_tick has run 2 times"});
    pat().type(".events");
    const lines events = pat().lines();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "*** Last event to run: example_tick");
    // std::find compares whole lines, so the column padding of the table is checked as well.
    EXPECT_NE(std::find(events.begin(), events.end(), "*** example_tick         5   seconds"), events.end());

    boss().type(".modlist");
    EXPECT_EQ(boss().lines(),
              (lines{"Listing all modules...",
                     fmt::format("--- example.so 0x{:x} 1.0", module_address(modules().slots[0])), "Done."}));

    boss().type(".modunload example.so");
    EXPECT_EQ(boss().lines(), lines{"Module example.so unloaded"});
    // An unload has to undo three things, checked in turn: the table entry, the mapping in the
    // process, and the command the module added.
    EXPECT_EQ(find_module("example.so"), -1);
    EXPECT_FALSE(mapped("example.so"));
    pat().type(".example");
    EXPECT_EQ(pat().lines(), lines{"Unknown command [example]"});
    // The event went with the module, and so did the name of the last
    // event run, which lived in the module.
    pat().type(".events");
    EXPECT_EQ(pat().lines(), (lines{"*** Operation            Next Execution", "*** Finished"}));
    boss().type(".modlist");
    EXPECT_EQ(boss().lines(), (lines{"Listing all modules...", "Done."}));
}

TEST_F(Modules, ListingMatchesTheNameAsAHostMask) {
    ASSERT_EQ(load_module("example.so", false), 0);
    // Built after the load, since the address is known only then.
    const std::string entry = fmt::format("--- example.so 0x{:x} 1.0", module_address(modules().slots[0]));
    // `EX*` finds example.so because case is ignored, and `exa?ple.so` because `?` stands for the
    // one character m. A mask that fits nothing still gets the heading and the closing line.
    const struct {
        const char* typed;
        lines expected;
    } cases[] = {
        {".modlist EX*", {"Listing all modules matching 'EX*'...", entry, "Done."}},
        {".modlist exa?ple.so", {"Listing all modules matching 'exa?ple.so'...", entry, "Done."}},
        {".modlist zz*", {"Listing all modules matching 'zz*'...", "Done."}},
        {".modlist * more", {"Listing all modules matching '*'...", "Done."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boss().type(c.typed);
        EXPECT_EQ(boss().lines(), c.expected);
    }
}

TEST_F(Modules, FailedLoadsTellWhyAndLeaveTheTableAsItWas) {
    // One character more than the 31 a module name may have.
    const std::string long_name(32, 'm');
    const std::string escape = "refused: a module name may not contain \"/\" or \"..\"";
    // Loads fail at three stages here: the dynamic loader rejects the file, the opened library
    // lacks _modinit(), or the name is refused. `../modules/example.so` leads to a library that
    // exists, so its refusal comes from the name and not from a missing file.
    const struct {
        std::string file;
        std::string admin_line;  // prefix of what the admins are told
    } cases[] = {
        {"nothere.so", "Error loading module nothere.so: "},
        {"notamodule.so", "Error loading module notamodule.so: "},
        {"no_entry.so", "Module no_entry.so has no _modinit() function"},
        {"../modules/example.so", "Module ../modules/example.so " + escape},
        {"..", "Module .. " + escape},
        {"sub/example.so", "Module sub/example.so " + escape},
        {EXAMPLE_MODULE, std::string("Module ") + EXAMPLE_MODULE + " " + escape},
        {long_name, "Module " + long_name + " refused: a module name has at most 31 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boss().type(".modload " + c.file);
        const lines got = boss().lines();
        // The first line gives the reason and the second is the command's own verdict. Stopping at
        // any other count keeps got[1] within bounds.
        ASSERT_EQ(got.size(), 2u);
        // Only the prefix is compared, because the dynamic loader words the rest of its errors
        // itself.
        EXPECT_EQ(got[0].substr(0, c.admin_line.size()), c.admin_line);
        EXPECT_EQ(got[1], "Load of " + c.file + " failed");
        EXPECT_EQ(pat().lines(), lines{});
        EXPECT_EQ(in_use(), 0);
    }
    // The loader's own words follow the prefix.
    boss().type(".modload nothere.so");
    EXPECT_NE(boss().lines().front().find("cannot open shared object file"), std::string::npos);
    // The library without entry function was released again.
    EXPECT_FALSE(mapped("no_entry.so"));
    // And the table still works.
    boss().type(".modload example.so");
    EXPECT_EQ(boss().lines().back(), "Loaded by boss");
}

TEST_F(Modules, OneFileTwiceFillsTwoSlotsAndUnloadTakesTheFirst) {
    ASSERT_EQ(load_module("example.so", false), 0);
    // The 0 means success and is not a slot number: this second load returns it too, although it
    // fills slot 1.
    ASSERT_EQ(load_module("example.so", false), 0);
    EXPECT_EQ(in_use(), 2);
    boss().type(".modunload example.so");
    EXPECT_EQ(boss().lines(), lines{"Module example.so unloaded"});
    // Unloading by name takes the first slot that fits and does not move the later ones up, so the
    // remaining copy is still found at index 1.
    EXPECT_FALSE(modules().slots[0].handle);
    EXPECT_TRUE(modules().slots[1].handle);
    EXPECT_EQ(find_module("example.so"), 1);
    EXPECT_TRUE(mapped("example.so"));  // the second slot still holds it
    boss().type(".modunload example.so");
    EXPECT_EQ(in_use(), 0);
    EXPECT_FALSE(mapped("example.so"));
}

TEST_F(Modules, TheTwentySixthLoadIsTooMany) {
    for (int i = 0; i < MODULE_SLOTS; ++i) ASSERT_EQ(load_module("example.so", false), 0) << i;
    boss().type(".modload example.so");
    EXPECT_EQ(boss().lines(), (lines{"Too many modules loaded", "Load of example.so failed"}));
    EXPECT_EQ(pat().lines(), lines{"Too many modules loaded"});  // every oper hears of it
    EXPECT_EQ(in_use(), MODULE_SLOTS);
    // The refused load gave its reference back: unloading the 25 releases
    // the library.
    unload_all_modules();
    EXPECT_FALSE(mapped("example.so"));
}

TEST_F(Modules, ReloadLoadsTheFileAgain) {
    boss().type(".modreload example.so");
    // Reload does not stand in for a first load: a name missing from the table is only reported.
    EXPECT_EQ(boss().lines(), lines{"Module example.so is not loaded"});

    ASSERT_EQ(load_module("example.so", false), 0);
    // Brings the module's count to 1, so that the 0 read after the reload shows that its data was
    // made anew. This needs a single slot: a second one would keep the old library, and its count,
    // mapped.
    set_time(state().now + 5);
    run_events();
    boss().type(".modreload example.so");
    EXPECT_EQ(boss().lines(), (lines{loaded_line("example.so", 0), "Reloaded by boss"}));
    EXPECT_EQ(in_use(), 1);
    pat().type(".example");
    EXPECT_EQ(pat().lines(), lines{"Example module 1.0: example_tick has run 0 times"});

    // With its file gone the reload fails and the slot stays free.
    fs::remove(dir_.path() / "modules/example.so");
    // Reload unloads before it loads. When the load half fails, the old copy is already gone,
    // which is why the slot is free and the command unknown afterwards.
    boss().type(".modreload example.so");
    const lines got = boss().lines();
    // Just the loader's error: a failed reload adds no "Load of ... failed" line as .modload does.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("Error loading module example.so: ", 0), 0u) << got[0];
    EXPECT_EQ(in_use(), 0);
    pat().type(".example");
    EXPECT_EQ(pat().lines(), lines{"Unknown command [example]"});
}

TEST_F(Modules, WordCountsAndAccess) {
    // A wrong number of words gets no answer at all. `.modunload nothere.so` has the right number
    // but names a module that is not loaded, and is silent too.
    for (const char* typed : {".modload", ".modload example.so more", ".modunload", ".modunload nothere.so",
                              ".modreload", ".modreload a b"}) {
        SCOPED_TRACE(typed);
        boss().type(typed);
        EXPECT_EQ(boss().lines(), lines{});
    }
    EXPECT_EQ(in_use(), 0);
    // An oper who has neither registered nor admin rights. The answer is about registration, so
    // that check comes before the one for admins.
    Chat guest{"guest", FLAG_OPER};
    for (const char* typed : {".modload example.so", ".modunload example.so", ".modreload example.so", ".modlist"}) {
        SCOPED_TRACE(typed);
        pat().type(typed);
        EXPECT_EQ(pat().lines(), lines{"Only authorized admins may use this command"});
        guest.type(typed);
        EXPECT_EQ(guest.lines(), lines{"You have not registered"});
    }
    // The refused .modload lines must also have had no effect, not just a refusal as their answer.
    EXPECT_EQ(in_use(), 0);
}
