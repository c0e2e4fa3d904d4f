/*
 * Keeps one stream of 8-byte words on a chain of files through a single buffer, which put fills
 * and get drains. initio comes first: it turns the table's sizes into records and yields the
 * capacity. A write pass then runs putini, put and putend, and a read pass runs getini followed by
 * get or getdmy. Both passes count nrec over the whole stream and inbuf within the current file
 * and change files by the same sizes, so the reader meets each record where the writer left it.
 * Running out of room raises the caller's direct switch, while an I/O error in mid-pass stops the
 * run.
 */
#include "orvexlib/intbuf.hpp"

#include "orvexlib/raw_files.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilmod/scratch_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace qx {

namespace type_intbuf {

// Leaves out as it is, so the message stream survives a new allocation. A negative n gives an
// empty buffer although len keeps the value.
void allocate_intbuf(intbuf& obj, std::int64_t n) {
    obj.len = n;
    obj.buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0.0);
    obj.fill = obj.nrec = obj.inbuf = 0;
    obj.file = -1;
    obj.maxbuf = 0;
}

void deallocate_intbuf(intbuf& obj) {
    obj.buffer.clear();
    obj.buffer.shrink_to_fit();
    obj.len = obj.fill = obj.nrec = obj.inbuf = 0;
    obj.file = -1;
    obj.maxbuf = 0;
}

} // namespace type_intbuf

namespace {

using i64 = std::int64_t;

// Files are counted from 1, in b.file as well, so f must be at least 1; the idle value -1 would
// wrap to a huge index.
std::size_t at(i64 f) {
    return static_cast<std::size_t>(f - 1);
}

std::ostream& stream_of(const intbuf& b) {
    return b.out != nullptr ? *b.out : fio::output_stream();
}

// The name of file f as the file layers take it: without trailing blanks, cut at the NUL of raw files.
std::string name_of(const intfil& t, i64 f) {
    const std::string& s = t.fname[at(f)];
    return std::string(trim_right(std::string_view(s).substr(0, std::min(s.find('\0'), s.size()))));
}

// Picks the layer for the records. open_file and close_file test rawio alone, because they are
// reached only when intmod is 1.
bool raw(const intfil& t) {
    return t.intmod == 1 && t.rawio == 1;
}

// Open and close by name (intmod 1); false on failure.
bool open_file(intfil& t, i64 f) {
    if (t.rawio == 1) {
        // In raw mode the slot takes the place of the unit number in t.unit, and the later reads,
        // writes and the close go by it.
        const std::int32_t slot = cfopen(name_of(t, f));
        if (slot < 0) return false;
        t.unit[at(f)] = slot;
        return true;
    }
    fio::open_spec s;
    s.file = name_of(t, f);
    s.form = fio::file_form::unformatted;
    s.position = fio::file_position::rewind;
    return fio::open(t.unit[at(f)], s) == 0;
}

bool close_file(intfil& t, i64 f) {
    if (t.rawio == 1) return cfclose(std::int32_t(t.unit[at(f)])) >= 0;
    return fio::close(t.unit[at(f)], true) == 0;
}

// Writes all len words whatever the fill, so every record has the same length: 16384 bytes for len
// 2048. The raw call takes the length in words, the record layer in bytes.
bool write_buffer(intfil& t, intbuf& b) {
    const i64 u = t.unit[at(b.file)];
    if (raw(t)) return cfwrite(std::int32_t(u), b.buffer.data(), std::int32_t(b.len)) >= 0;
    const auto* p = reinterpret_cast<const std::byte*>(b.buffer.data());
    return fio::write_record(u, std::span<const std::byte>(p, std::size_t(b.len) * 8)) == 0;
}

// 0 read, 1 read error (also a short record), -1 end of file.
int read_buffer(intfil& t, intbuf& b) {
    const i64 u = t.unit[at(b.file)];
    // Any negative result of the raw layer counts as an error, so the end-of-file code -1 comes
    // only from the record layer below.
    if (raw(t)) return cfread(std::int32_t(u), b.buffer.data(), std::int32_t(b.len)) >= 0 ? 0 : 1;
    std::vector<std::byte> bytes;
    const int st = fio::read_record(u, bytes);
    if (st < 0) return -1;
    // A record of another length, for example from files written with a different len, is refused
    // before the copy, which would otherwise overrun the buffer or fill only part of it.
    if (st > 0 || bytes.size() != std::size_t(b.len) * 8) return 1;
    std::memcpy(b.buffer.data(), bytes.data(), bytes.size());
    return 0;
}

std::string capacity_lines(const char* who, const char* what, const char* done, i64 n, i64 maxbuf) {
    return fstr("(3a)", " <", who, std::string("> : ") + what + " -->" + " switching to 'direct' mode !") +
           fstr("(a,i7,a,i7,a)", done, n, ") + newbuffer  >  max (=", maxbuf, ")");
}

// Moving from one file to the next (who names the routine in the messages, fatal is its stop text): the
// current file closed, and the new current one opened or rewound.
void close_current(intfil& t, intbuf& b, const char* who, const std::string& fatal) {
    // Outside intmod 1 the files stay connected: nothing is closed here and open_current merely
    // rewinds.
    if (t.intmod == 1 && !close_file(t, b.file)) {
        stream_of(b) << lstr(std::string(" from ") + who + " : cannot close file " + name_of(t, b.file));
        quit(fatal);
    }
}

void open_current(intfil& t, intbuf& b, const char* who, const std::string& fatal) {
    if (t.intmod == 1) {
        if (!open_file(t, b.file)) {
            stream_of(b) << lstr(std::string(" from ") + who + " : cannot open file " + name_of(t, b.file));
            quit(fatal);
        }
    } else {
        fio::rewind(t.unit[at(b.file)]);
    }
    b.inbuf = 0;
}

// Writing side: the next file once the current one holds its share. who is "put" or "putend".
void next_file_writing(intfil& t, intbuf& b, const char* who) {
    // Called just ahead of a write, so a file is left only when a further record is due. With
    // sizes 3 and 2, records 1 to 3 go to file 1 and the fourth moves on to file 2. The last file
    // is never left; there the maxbuf test of put and putend sets the limit.
    if (b.inbuf < t.size[at(b.file)] || b.file >= t.nunit) return;
    const std::string fatal = std::string("fatal error in routine ") + who + ".";
    close_current(t, b, who, fatal);
    ++b.file;
    open_current(t, b, who, fatal);
}

// Reading side; false when the files give out (direct set). who is "get" or "getdmy".
bool next_file_reading(intfil& t, intbuf& b, i64& direct, const char* who) {
    // Mirrors the test of the writing side, except that the last file can run out here. It is then
    // closed and b.file ends at nunit + 1, one past the table.
    if (b.inbuf < t.size[at(b.file)]) return true;
    const std::string fatal = std::string("fatal error in ") + who + ".";
    close_current(t, b, who, fatal);
    ++b.file;
    if (b.file > t.nunit) {
        stream_of(b) << lstr(std::string(who) + ": insufficient number of stored" +
                             " intermediates, switching to direct mode");
        direct = 1;
        return false;
    }
    open_current(t, b, who, fatal);
    return true;
}

// get and getdmy: words null passes the stream over.
void take(double* words, i64 n, i64& direct, intfil& t, intbuf& b, const char* who) {
    // c is the position in the buffer and e the number of words delivered. With len 2048, fill
    // 2000 and n 100, the first round hands out 48 words and loads the next record, and the second
    // hands out 52 and leaves fill at 52.
    i64 e = 0, c = b.fill;
    const std::string fatal = std::string("fatal error in ") + who + ".";
    for (;;) {
        const i64 m = std::min(b.len - c, n - e);
        if (m > 0) {
            if (words != nullptr) std::copy_n(b.buffer.data() + c, m, words + e);
            c += m;
            e += m;
        }
        // The next record is loaded as soon as the buffer is used up, even when the request is
        // already met. A stream that ends on a record boundary therefore needs one more record
        // behind it, which putend supplies.
        if (c == b.len) {
            b.fill = b.len;
            if (!next_file_reading(t, b, direct, who)) return;
            ++b.nrec;
            ++b.inbuf;
            const int st = read_buffer(t, b);
            if (st > 0) {
                if (words != nullptr)
                    stream_of(b) << lstr(" from get : read-error at record ", b.nrec, " of file ",
                                         name_of(t, b.file), b.file);
                else
                    stream_of(b) << lstr(" from getdmy : read-error at record ", b.nrec);
                quit(fatal);
            }
            if (st < 0) {
                stream_of(b) << lstr(std::string(" from ") + who + " : eof encountered at record ", b.nrec);
                quit(fatal);
            }
            c = 0;
            // Loading record maxbuf ends the stored part. Words copied in earlier rounds stay in
            // the caller's array, so with direct at 1 the batch may be filled only in part.
            if (b.nrec >= b.maxbuf) {
                b.fill = 0;
                stream_of(b) << capacity_lines(who, "LAST BUFFER REACHED", " read in  (=", b.nrec, b.maxbuf);
                direct = 1;
                return;
            }
        }
        if (e >= n) break;
    }
    b.fill = c;
}

// A name of $scfintunit is a plain file name in the temporary directory: no directories, no way out.
bool plain_file_name(std::string_view name) {
    // The test looks at the text alone, so a name such as a..b is turned down as well.
    return name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// In mode 0 of initio, size 0 leads to a maxbuf of 0, so put raises direct at the first full
// buffer and no record is written.
void default_table(intfil& t) {
    t.nunit = 1;
    t.size[0] = 0;
    t.fname[0] = pad_to("twoint", type_intfil::fname_width);
}

// The group written back by the statistics run: header and one line per file, unit and size right-aligned.
void rewrite_group(const intfil& t, std::string_view control) {
    i64 ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.output");
    i64 count = 0;
    // plisch and plumm get the same two units and the new group goes to unit it between them, so
    // the three steps must keep this order. The temporary unit is deleted only after plumm.
    plisch(ic, it, 0, count, control, "$scfintunit");
    fio::write_text(it, "$scfintunit\n");
    for (i64 f = 1; f <= t.nunit; ++f) {
        std::string name(trim_right(t.fname[at(f)]));
        adjust_left(name);
        fio::write(it, "(a,i8,a,i8,2a)", " unit=", t.unit[at(f)], " size=", t.size[at(f)],
                   " file=", std::string(trim_right(name)));
    }
    plumm(ic, it);
    file_utils::releaseunit(ic);
    file_utils::releaseunit(it, "delete");
}

} // namespace

// Opens or rewinds file 1 only; the others follow when open_current reaches them. nwritten and
// lastfile keep their old values until putend sets them.
void putini(intfil& t, intbuf& b) {
    if (t.intmod != 1) {
        b.fill = b.nrec = b.inbuf = 0;
        b.file = 1;
        fio::rewind(t.unit[0]);
        return;
    }
    const std::string fatal = "fatal error in routine putini.";
    // All units are checked before the first open, because open_file connects by these very
    // numbers. The raw layer returns its own slots, so the check does not apply there.
    if (t.rawio == 0)
        for (i64 f = 1; f <= t.nunit; ++f)
            if (fio::inquire_unit(t.unit[at(f)]).opened) {
                stream_of(b) << lstr(" unit ", t.unit[at(f)], " already opened ! ")
                             << lstr(" you must use another unit for integral storage ") << std::flush;
                // Asked of the I/O system, the report shows the file that holds the unit.
                file_utils::list_units(true);
                quit(fatal);
            }
    b.fill = b.nrec = b.inbuf = 0;
    b.file = 1;
    // Creating all raw files up front makes a failure show before any integral is written instead
    // of at a file change in mid-pass.
    if (t.rawio == 1)
        for (i64 f = 1; f <= t.nunit; ++f)
            if (cfcreat(name_of(t, f)) == -1) {
                stream_of(b) << fstr("(/,a,i10,2a,/)", " cannot allocate ", b.len * 8 * t.size[at(f)],
                                     " byte on file ", name_of(t, f));
                quit(fatal);
            }
    if (!open_file(t, 1)) {
        stream_of(b) << lstr(" from putini : cannot open file " + name_of(t, 1));
        quit(fatal);
    }
}

// Copies into the buffer and writes it whenever it is full, so a normal return leaves fill below
// len. direct is only ever raised here, so the caller has to clear it beforehand.
void put(const double* words, i64 n, i64& direct, intfil& t, intbuf& b) {
    i64 e = 0, c = b.fill, d = b.nrec;
    for (;;) {
        const i64 m = std::min(b.len - c, n - e);
        if (m >= 1) {
            std::copy_n(words + e, m, b.buffer.data() + c);
            c += m;
            e += m;
        }
        if (c == b.len) {
            b.fill = b.len;
            // The file changes before the write, so the record and a possible error message both
            // refer to the new file.
            next_file_writing(t, b, "put");
            // d counts the records already written, so with maxbuf 5 the sixth full buffer is
            // dropped. fill then stays at len: putend counts these words in w but does not write
            // them.
            if (d >= b.maxbuf) {
                stream_of(b) << capacity_lines("put", "FILE SPACE EXHAUSTED", " written (=", d, b.maxbuf);
                direct = 1;
                return;
            }
            if (!write_buffer(t, b)) {
                stream_of(b) << lstr(" from put : write-error on unit ", t.unit[at(b.file)], " at record ",
                                     d);
                quit("fatal error in routine put.");
            }
            b.nrec = ++d;
            ++b.inbuf;
            c = 0;
        }
        if (e >= n) break;
    }
    b.fill = c;
}

void putend(std::ostream* iout, intfil& t, intbuf& b) {
    // w is 0 only when nothing was put. Otherwise a last record is written even if fill is 0 and
    // the buffer holds old words, because take reads one record ahead when a buffer runs out
    // exactly at the end of the stream.
    const i64 w = b.len * b.nrec + b.fill;
    if (w != 0) {
        next_file_writing(t, b, "putend");
        if (b.nrec >= b.maxbuf) {
            stream_of(b) << capacity_lines("putend", "FILE SPACE EXHAUSTED", " written (=", b.nrec, b.maxbuf);
        } else {
            if (!write_buffer(t, b)) {
                stream_of(b) << lstr(" from putend : write-error at record ", b.nrec);
                quit("fatal error in routine putend.");
            }
            ++b.nrec;
            ++b.inbuf;
        }
    }
    const i64 r = b.nrec;
    // 128 words of 8 bytes make one k-byte, so 10 blocks of 2048 words are reported as 160.
    const std::string summary = fstr("(/,i10,a,i10,a,a,i7,a,/)", w, " 2 e - integrals written in", r,
                                     " blocks", " requiring ", r * b.len / 128, " k-byte");
    if (iout != nullptr) *iout << summary;
    if (r > 0) stream_of(b) << summary << std::flush;
    // getini looks at nwritten to see whether anything was stored and at lastfile to know which
    // file is still open.
    t.nwritten = r;
    t.lastfile = b.file;
}

void getini(i64& direct, i64& reuse, intfil& t, intbuf& b) {
    // Nothing was stored and no earlier files are reused, so there is no stream to read and all
    // state stays untouched.
    if (reuse == 0 && t.nwritten == 0 && b.fill == 0) return;
    if (reuse == 0 && t.intmod == 1) {
        // The file that putend ended in is still open and has to be closed before the pass starts
        // again at file 1.
        b.file = t.lastfile;
        if (!close_file(t, b.file)) {
            stream_of(b) << lstr(" from getini : cannot close file " + name_of(t, b.file));
            quit("fatal error in getini.");
        }
    }
    b.fill = 0;
    // The counters already include record 1, which is read below; otherwise take would change
    // files and meet the capacity one record late.
    b.nrec = b.inbuf = b.file = 1;
    const auto off = [&](const std::string& line, const char* worry) {
        stream_of(b) << line << lstr(worry) << std::flush;
        direct = 1;
        b.maxbuf = 0;
    };
    if (t.intmod == 1) {
        if (!open_file(t, 1)) {
            off(lstr(" from getini : cannot open file " + name_of(t, 1)),
                " no reason to worry: switching to direct mode ");
            return;
        }
    } else {
        fio::rewind(t.unit[0]);
    }
    const int st = read_buffer(t, b);
    if (st > 0) {
        off(lstr(" from getini : read-error at record ", b.nrec),
            " no reason to worry: switching to direct mode now");
        return;
    }
    if (st < 0) {
        off(lstr(" from getini : eof encountered at record ", b.nrec),
            " no reason to worry: switching to direct mode ");
        return;
    }
    // With maxbuf 1 the first record is already the last one allowed, so the pass is over before a
    // word is handed out. Unlike after a failed read, maxbuf keeps its value.
    if (b.nrec >= b.maxbuf) {
        stream_of(b) << capacity_lines("getini", "LAST BUFFER REACHED", " read in  (=", b.nrec, b.maxbuf);
        direct = 1;
    }
    reuse = 0;
}

void get(double* words, i64 n, i64& direct, intfil& t, intbuf& b) {
    take(words, n, direct, t, b, "get");
}

// Moves the stream on by as many words as get would, file changes included, so later calls stay in
// step with the order of the write pass.
void getdmy(i64 n, i64& direct, intfil& t, intbuf& b) {
    take(nullptr, n, direct, t, b, "getdmy");
}

namespace {
// initio replaces the names in the table by those of the process directory, so it must have run
// before the key is written or looked up.
std::string key_file(const intfil& t) {
    return name_of(t, 1) + ".key";
}
} // namespace

void write_intfile_key(const intfil& t, const intfile_key& k) {
    std::ofstream out(key_file(t), std::ios::trunc);
    // 17 significant digits bring a double back unchanged, so dmax1 can be compared exactly after
    // a reread.
    out.precision(17);
    out << std::hex << k.key << std::dec << ' ' << k.dmax1 << ' ' << k.nwritten << ' ' << k.lastfile << '\n';
}

bool read_intfile_key(const intfil& t, intfile_key& k) {
    std::error_code ec;
    // A key is of no use without its integral file, so file 1 has to exist as well. On a false
    // return k may be partly overwritten.
    if (!std::filesystem::exists(name_of(t, 1), ec)) return false;
    std::ifstream in(key_file(t));
    return static_cast<bool>(in >> std::hex >> k.key >> std::dec >> k.dmax1 >> k.nwritten >> k.lastfile);
}

// The sizes change their unit on the way through mode 0: Mbyte from the group, then Mbyte for this
// process, then buffers of len words.
void initio(intfil& t, i64 mode, i64 need, i64& maxbuf, i64 len, std::string_view control,
            const mpiparam& proc, std::ostream& out) {
    std::fill(t.unit.begin(), t.unit.end(), 30);
    std::fill(t.size.begin(), t.size.end(), 0);
    std::string options;
    getusf("$scfintunit", t, 1, 1, 0, 0, options, control, proc);
    if (t.nunit < 1) default_table(t);
    for (i64 f = 1; f <= t.nunit; ++f)
        if (!plain_file_name(name_of(t, f))) {
            out << lstr(" file names in $scfintunit may not hold a directory : " + name_of(t, f))
                << lstr(" the integral files are not used") << std::flush;
            // One refused name discards the whole table, not just that file. The loop has to stop
            // here because nunit has changed.
            default_table(t);
            break;
        }

    if (mode == 1) {
        if (proc.nprocs > 1 && !proc.master) quit("parallel output error in initio!");
        // Turns kbyte into Mbyte with the 5 % added, and the extra 1 makes the cut to an integer
        // round up: a need of 10000 gives 11.25 and so 11. Only file 1 gets the new size.
        t.size[0] = need <= 0 ? 0 : i64(float(need) * 0.0010253906f + 1.0f);
        if (proc.master) rewrite_group(t, control);
        return;
    }

    if (proc.parallel) {
        // "per" followed by "proc" takes the sizes as they are, and "per" followed by "host"
        // shares them among the processes on this host. Without either they hold for the whole run
        // and are split over all processes. 100 Mbyte over 8 processes leave 12 each, and a size
        // below d becomes 0.
        const auto p = options.find("per"), q = options.find("proc"), h = options.find("host");
        const auto npos = std::string::npos;
        i64 d = proc.nprocs;
        if (p != npos && q != npos && q > p) {
            d = 1;
        } else if (p != npos && h != npos && h > p) {
            d = i64(std::count(proc.same_host.begin(), proc.same_host.end(), true));
        }
        d = std::max<i64>(d, 1);
        for (i64 f = 1; f <= t.nunit; ++f)
            t.size[at(f)] /= d;
    }
    i64 sum = 0;
    for (i64 f = 1; f <= t.nunit; ++f)
        sum += t.size[at(f)];
    t.totkb = 1024 * sum;
    // 131072 words of 8 bytes make one Mbyte, so len 2048 gives 64 buffers per Mbyte and 100 Mbyte
    // become 6400. From the loop below on, size counts records, as the file changes of put and
    // take expect.
    const double per_mb = 131072.0 / double(len);
    maxbuf = 0;
    for (i64 f = 1; f <= t.nunit; ++f) {
        t.size[at(f)] = i64(double(t.size[at(f)]) * per_mb);
        maxbuf += t.size[at(f)];
    }

    if (t.size[0] != 0) {
        std::string s =
            fstr("(/,a,i2,a)", "   disc space (kbyte) allocation for ", t.nunit, " 2e-integral file(s) :");
        const std::string rule = "   " + std::string(56, '-') + "\n";
        s += rule;
        for (i64 f = 1; f <= t.nunit; ++f) {
            std::string line = "   " + name_of(t, f);
            if (line.size() < 49) line.resize(49, ' ');
            s += line + fstr("(i10)", i64(double(t.size[at(f)]) * double(len) / 128.0));
        }
        s += rule + "\n";
        out << s;
    }
    if (maxbuf >= 1)
        out << fstr("(2a,i10,/)", " maximum number of buffers which",
                    " may be written onto 2e-file(s) =", maxbuf);
    // Both sides are in words. With totkb 102400 the space is 13107200 words, so the warning
    // appears for a need above 11915636.
    if (1.1 * double(need) > 128.0 * double(t.totkb))
        out << fstr("(/,a,/,a,/,a,i10,a,/,a,i10,a,/)", "         W A R N I N G         ",
                    " available file space for 2e integrals will be exceeded !", "     needed :", need / 128,
                    " kbyte (incl. tolerance +10%)", "     given  :", t.totkb, " kbyte");
    out << std::flush;

    // The names change only after the name check and the protocol, which both work on the plain
    // names of the group.
    for (i64 f = 1; f <= t.nunit; ++f) {
        std::string local(type_intfil::fname_width, ' ');
        tmpdirs::localfile(local, t.fname[at(f)], 1);
        t.fname[at(f)] = local;
    }
    if (t.rawio == 1)
        for (i64 f = 1; f <= t.nunit; ++f) {
            // The NUL goes right behind the trimmed name and must fit into the field, so a name
            // may have at most fname_width - 1 characters. name_of cuts at this NUL.
            const std::size_t l = trim_right(t.fname[at(f)]).size();
            if (l + 1 > type_intfil::fname_width) {
                out << fstr("(/,a,/,a,/)", " file name too long :", t.fname[at(f)]);
                quit("fatal error in initio.");
            }
            t.fname[at(f)][l] = '\0';
        }
}

} // namespace qx
