#pragma once
// One typed record per control-file keyword: its key, default, value and whether the control file set
// it. Eight kinds; each has initialise, read-a-line, get, print and broadcast operations.
#include "utilib/finite_numbers.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::type_keyword {

inline constexpr std::size_t key_width = 32;
inline constexpr std::size_t text_width = 512;

struct ikeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    std::int64_t defvalue = 0, value = 0;
    bool isread = false;
};
struct rkeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    double defvalue = 0.0, value = 0.0;
    bool isread = false;
};
struct lkeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    bool defvalue = false, value = false;
    bool isread = false;
};
struct ckeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    std::string defvalue = std::string(text_width, ' '), value = std::string(text_width, ' ');
    bool isread = false;
};
struct likeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    std::int64_t defvalue = 0, value = 0;
    bool isread = false, isset = false;
};
struct lrkeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    double defvalue = 0.0, value = 0.0;
    bool isread = false, isset = false;
};
struct lckeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    std::string defvalue = std::string(text_width, ' '), value = std::string(text_width, ' ');
    bool isread = false, isset = false;
};
struct ickeyword {
    std::string key = std::string(key_width, ' ');
    std::int64_t keylen = 0;
    std::int64_t defvalue = 0, value = 0;
    std::string line = std::string(text_width, ' ');
    bool isread = false;
};

void init_ikeyword(ikeyword& k, std::string_view key, std::int64_t def);
void init_rkeyword(rkeyword& k, std::string_view key, double def);
void init_lkeyword(lkeyword& k, std::string_view key, bool def);
void init_ckeyword(ckeyword& k, std::string_view key, std::string_view def);
void init_likeyword(likeyword& k, std::string_view key, std::int64_t def);
void init_lrkeyword(lrkeyword& k, std::string_view key, double def);
void init_lckeyword(lckeyword& k, std::string_view key, std::string_view def);
void init_ickeyword(ickeyword& k, std::string_view key, std::int64_t def);

// The line is left-justified; found tells whether it belongs to the keyword (whatever its value gave).
// A number that follows the key of a numeric kind must be finite; a word that is no number of the
// field's kind (abc, 2.5 or nan where an integer is read) gets the word reader's warning and leaves the
// record as it was, while in a real field a word that reads as a number but not as a finite one (nan,
// inf, 1e999) stops the run.
void rdikeyword(ikeyword& k, std::string_view line, bool& found);
void rdrkeyword(rkeyword& k, std::string_view line, bool& found);
void rdlkeyword(lkeyword& k, std::string_view line, bool& found);
void rdckeyword(ckeyword& k, std::string_view line, bool& found);
void rdlikeyword(likeyword& k, std::string_view line, bool& found);
void rdlrkeyword(lrkeyword& k, std::string_view line, bool& found);
void rdlckeyword(lckeyword& k, std::string_view line, bool& found);
void rdickeyword(ickeyword& k, std::string_view line, bool& found);

// Every whole number: the domain of an integer keyword whose users take any value (a debug level, a
// switch whose odd values they map themselves).
inline number_domain whole_numbers() {
    number_domain d;
    d.whole = true;
    return d;
}

// The same reads with the domain d of the keyword's number: a number outside it stops the run with the
// keyword, its line and the value.
void rdikeyword_in(ikeyword& k, std::string_view line, bool& found, const number_domain& d);
void rdrkeyword_in(rkeyword& k, std::string_view line, bool& found, const number_domain& d);
void rdlikeyword_in(likeyword& k, std::string_view line, bool& found, const number_domain& d);
void rdlrkeyword_in(lrkeyword& k, std::string_view line, bool& found, const number_domain& d);
void rdickeyword_in(ickeyword& k, std::string_view line, bool& found, const number_domain& d);

// value when read, else the default.
void get_ikeyword(const ikeyword& k, std::int64_t& value, bool& isread);
void get_rkeyword(const rkeyword& k, double& value, bool& isread);
void get_lkeyword(const lkeyword& k, bool& value, bool& isread);
void get_ckeyword(const ckeyword& k, std::string& value, bool& isread);
void get_likeyword(const likeyword& k, std::int64_t& value, bool& isread, bool& isset);
void get_lrkeyword(const lrkeyword& k, double& value, bool& isread, bool& isset);
void get_lckeyword(const lckeyword& k, std::string& value, bool& isread, bool& isset);

// Diagnostic dump on standard output.
void print_ikeyword(const ikeyword& k);
void print_rkeyword(const rkeyword& k);
void print_lkeyword(const lkeyword& k);
void print_ckeyword(const ckeyword& k);
void print_likeyword(const likeyword& k);
void print_lrkeyword(const lrkeyword& k);
void print_lckeyword(const lckeyword& k);

} // namespace qx::type_keyword
