#pragma once
// Index lists such as 1-5,7,9-12 (read and written) and sets of atoms chosen by index list or by
// identifier. Texts are fixed-length buffers (their size is their declared length); flag arrays hold
// index k at element k - 1.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx {

// Reads the index list in text(1:n) and sets flags(k) = 1 for every index listed (lo <= k <= hi);
// factor receives the number in parentheses after the list (0 without one). status: 0 list read, 1 list
// and factor read, -1 error. The list is blanked out of text once it has been read.
void rdlist(std::string& text, std::int64_t n, std::int64_t iprint, std::int64_t& status, double& factor,
            std::int64_t lo, std::int64_t hi, std::span<std::int64_t> flags);

// Writes the indices k = 1..n with array(k) == value as a compact list into text from position start
// on and marks each written entry with -value; status -1 when the list did not fit within position
// maxlen (what fitted stays written).
void wrlist(std::int64_t n, std::int64_t value, std::int64_t start, std::int64_t maxlen, std::int64_t& status,
            std::span<std::int64_t> array, std::string& text);

// Selects atoms from text(1:tlen): "all", "none", an index list or identifiers between double quotes
// matched against the first lwidth characters of the labels. flags(1..natoms) end as 1 (selected) or
// 0; table(j, k), leading dimension ld, lists in columns 2..ncol the atoms equivalent to atom j.
// nsel: number selected, 0 for "none", -1 for an error or an empty selection.
void aset(std::string& text, std::int64_t tlen, std::span<const std::string> labels, std::int64_t lwidth,
          std::int64_t natoms, std::span<std::int64_t> flags, std::span<const std::int64_t> table,
          std::int64_t ld, std::int64_t ncol, std::int64_t& nsel);

// The identifier part of aset: text begins with a double quote. False after a syntax error.
bool agroup(std::string& text, std::span<const std::string> labels, std::int64_t lwidth, std::int64_t natoms,
            std::span<std::int64_t> flags);

// The syntax help of atom sets, then waits for the user.
void asyntx();

} // namespace qx
