#pragma once
// The pool of numbered file units. Units 0-13 are reserved (0, 5 and 6 are the console); 14-199 are
// handed out by getunit() and the open operations, and go back through releaseunit(). Nothing else in
// the suite picks unit numbers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qx::file_utils {

inline constexpr std::int64_t first_pool_unit = 14;
inline constexpr std::int64_t last_unit = 199;

// Record-length units per 8-byte word (record lengths are counted in bytes); set by file_utils_init().
extern std::int64_t recl_unit;

// Marks units 0-13 used and 14-199 free; recorded names stay. Safe to call again during a run. The pool
// starts in this state by itself, so a run need not call it before its first unit.
void file_utils_init();

// The lowest free pool unit that is really unconnected, recorded under name. An exhausted pool prints
// the unit report and stops the run with "Run out of unit numbers...".
std::int64_t getunit(std::string_view name);

// Options of open_seq / open_da. An empty status means "not given" (the file is opened with status
// unknown, so a missing file is created); index1/index2 extend the name (".005", "-012") when positive.
struct open_options {
    std::string_view form = "unformatted"; // open_seq only; open_da is always unformatted
    std::string_view status = {};
    bool cont = false; // report errors and go on instead of stopping
    std::int64_t index1 = 0;
    std::int64_t index2 = 0;
    bool no_follow = false; // see fio::open_spec
};

// Opens file sequentially on a pool unit; returns the unit, or -1 after a reported failure with cont.
std::int64_t open_seq(std::string_view file, const open_options& opt = {});
// Opens file for unformatted direct access with records of reclen bytes.
std::int64_t open_da(std::string_view file, std::int64_t reclen, const open_options& opt = {});

// Closes the unit if connected (status "keep" or "delete"), frees it and sets unit to -1. Unit numbers
// outside 1-199 are ignored.
void releaseunit(std::int64_t& unit, std::string_view status = "keep");

// Deletes a file if it exists; the name is extended by ".tag1", ".index1", "-index2", ".tag2" for each
// part given (tags non-empty, indices positive). A file connected to a unit is closed and its unit freed.
void remove_file(std::string_view file, std::int64_t index1 = 0, std::int64_t index2 = 0,
                 std::string_view tag1 = {}, std::string_view tag2 = {});

// count records from record first: record first+k holds the first words values of column k+1 of an
// array of columns of ld reals (words defaults to ld).
void write_da(std::span<const double> array, std::int64_t unit, std::int64_t first, std::int64_t count,
              std::int64_t ld, std::optional<std::int64_t> words = std::nullopt);
void read_da(std::span<double> array, std::int64_t unit, std::int64_t first, std::int64_t count,
             std::int64_t ld, std::optional<std::int64_t> words = std::nullopt);

// Status report of units 0-199; with check each unit's state is first taken from the I/O system.
void list_units(bool check = false);

// The standard I/O error report; stops the run unless cont.
void io_err(std::string_view routine, std::string_view last_action, std::int64_t unit, std::int64_t iostat,
            std::optional<std::int64_t> expected_bytes = std::nullopt,
            std::optional<std::int64_t> expected_words = std::nullopt, bool cont = false);

// Pool bookkeeping, for reports and tests: whether the pool counts the unit as free, and its recorded name.
bool unit_is_free(std::int64_t unit);
std::string recorded_name(std::int64_t unit);

} // namespace qx::file_utils

namespace qx {

// Size in bytes of one 8-byte real.
std::int64_t sizeof_real8();

// One unformatted sequential record of n 8-byte values; failures stop the run.
void getvec(std::int64_t unit, std::span<double> vector, std::int64_t n);
void getvec_i(std::int64_t unit, std::span<std::int64_t> vector, std::int64_t n);
void putvec(std::int64_t unit, std::span<const double> vector, std::int64_t n);
void putvec_i(std::int64_t unit, std::span<const std::int64_t> vector, std::int64_t n);
// Record number record of a direct-access unit holding n 8-byte reals.
void getrec(std::int64_t unit, std::span<double> vector, std::int64_t n, std::int64_t record);
void putrec(std::int64_t unit, std::span<const double> vector, std::int64_t n, std::int64_t record);

// Whether the file name(1:n) exists (n < 0 counts as 0).
bool inqfil(std::int64_t n, std::string_view name);
// Opens file as a formatted file with status unknown on the caller's own unit (not from the pool);
// 0 on success, -1 after a message.
std::int64_t iopend(std::int64_t unit, std::string_view file);

} // namespace qx
