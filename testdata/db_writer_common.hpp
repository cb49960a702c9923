// What the generators of every binary format share above the write
// primitives: creating and finishing a file with the generators' error
// messages, run marks, the run a name hashes to, fixed-size text fields,
// stored counts and the grouping of records into runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/text.hpp"
#include "testdata/dbfile_write.hpp"

/// Creates dir/name with its version word; throws FatalError on failure.
DbHandle db_create(const std::string& dir, const char* name, std::uint32_t version);
/// Creates dir/name with nothing written yet (a format whose header is not
/// a version word); throws FatalError on failure.
DbHandle db_create_unversioned(const std::string& dir, const char* name);
/// Checks the stream and puts the file in place; throws FatalError on failure.
void db_finish(DbHandle& f);
/// Writes the introducing byte of a record (true) or the end of a run.
void db_write_run_mark(DbFile& f, bool record);
/// The run of `runs` that a record of the given name goes into (a
/// case-insensitive hash of the name).
int db_run_of(const Text& name, int runs);
/// A NUL-padded field of `length` bytes (at most 256); longer text is cut.
void db_write_field(DbFile& f, std::string_view text, std::size_t length);

/// The count to store: the given one, or the number of records.
template <class Count>
Count stored_count(std::size_t size, const std::optional<Count>& stored) {
    return stored ? *stored : static_cast<Count>(size);
}

/// Writes `records` into `runs` runs, each in the run `run_of(record)` names
/// (run 0 when out of range) and in the given order within a run, each
/// record after its mark and each run closed by an end mark.
template <class T, class Run, class Write>
void write_in_runs(DbFile& f, const std::vector<T>& records, int runs, Run run_of, Write write) {
    std::vector<std::vector<const T*>> by_run(static_cast<std::size_t>(runs));
    for (const T& r : records) {
        int run = run_of(r);
        if (run < 0 || run >= runs) run = 0;
        by_run[static_cast<std::size_t>(run)].push_back(&r);
    }
    for (const auto& run : by_run) {
        for (const T* r : run) {
            db_write_run_mark(f, true);
            write(*r);
        }
        db_write_run_mark(f, false);
    }
}
