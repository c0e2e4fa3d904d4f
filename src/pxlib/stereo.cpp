// CIP ranking of branches, atom invariants, E/Z and R/S descriptors from the frozen geometry,
// ring stereo, the stereo string and its summary codes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

constexpr int code_room = 308; // characters 3..310 of a record

char zchar(int z) {
    return static_cast<char>(48 + z);
}

// Byte comparison of two codes, blank-padded to equal length: >0 when a ranks higher.
int compare_codes(const std::string& a, const std::string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        unsigned ca = k < a.size() ? static_cast<unsigned char>(a[k]) : ' ';
        unsigned cb = k < b.size() ? static_cast<unsigned char>(b[k]) : ' ';
        if (ca != cb) return ca > cb ? 1 : -1;
    }
    return 0;
}

cip_record separator() {
    return {0, 0, "0"};
}
cip_record list_end() {
    return {0, 0, "00"};
}
bool is_end(const cip_record& r) {
    return r.parent == 0 && r.code == "00";
}

} // namespace

int cip(const molecule& m, int ic, int ib, std::vector<cip_record>& list) {
    list.clear();
    int slot = 0;
    for (int s = 1; s <= std::min(m.ncon[ic], maxnb); ++s)
        if (m.icon[ic][s] == ib) slot = s;
    list.push_back({ic, slot, std::string(1, zchar(m.ian[ib]))});
    std::size_t lo = 0, hi = 0; // 0-based indices of the current sphere
    auto capacity_end = [&](std::size_t sep) {
        list.resize(sep);
        list.push_back(list_end());
        return 0;
    };
    for (int sphere = 1; sphere <= 49; ++sphere) {
        const std::size_t sep = list.size();
        if (static_cast<int>(list.size()) + 1 > cip_nmax) return capacity_end(sep);
        list.push_back(separator());
        const std::size_t first_new = list.size();
        for (std::size_t r = lo; r <= hi; ++r) {
            if (list[r].slot == dup_marker || list[r].slot == 0) continue;
            const int par = list[r].parent;
            const int X = m.icon[par][list[r].slot];
            const std::string base = list[r].code;
            const std::size_t w = base.size() + 3;
            const std::size_t mine = list.size();
            std::vector<int> heavy;
            for (int j = 1; j <= std::min(m.ncon[X], maxnb); ++j) {
                int Y = m.icon[X][j];
                int mo = std::abs(m.ibond[m.ibcon[X][j]][3]);
                if (mo == 4) mo = 2;
                for (int c = (Y == par ? 2 : 1); c <= mo; ++c) {
                    if (static_cast<int>(list.size()) + 1 > cip_nmax || w > 296) return capacity_end(sep);
                    list.push_back({X, c == 1 ? j : dup_marker, base + "     " + zchar(m.ian[Y])});
                    heavy.push_back(m.ian[Y]);
                }
            }
            for (int h = 0; h < m.nhyd[X]; ++h) {
                if (static_cast<int>(list.size()) + 1 > cip_nmax) return capacity_end(sep);
                list.push_back({X, dup_marker, base + "     1"});
            }
            const int nh = m.nhyd[X];
            if (heavy.size() > 5) return 51;
            std::sort(heavy.rbegin(), heavy.rend());
            std::string summary;
            for (int z : heavy)
                summary += zchar(z);
            for (int h = 0; h < nh && summary.size() < 5; ++h)
                summary += '1';
            summary.resize(5, '0');
            for (std::size_t k = mine; k < list.size(); ++k)
                list[k].code.replace(base.size(), 5, summary);
        }
        if (list.size() == first_new) {
            list.pop_back(); // the separator of the empty sphere is written again below
            break;
        }
        std::stable_sort(
            list.begin() + static_cast<long>(first_new), list.end(),
            [](const cip_record& a, const cip_record& b) { return compare_codes(a.code, b.code) > 0; });
        lo = first_new;
        hi = list.size() - 1;
    }
    if (static_cast<int>(list.size()) < cip_nmax) list.push_back(separator());
    if (static_cast<int>(list.size()) < cip_nmax) list.push_back(list_end());
    return 0;
}

int compcip(const std::vector<cip_record>& l1, const std::vector<cip_record>& l2) {
    static const cip_record end = list_end();
    for (int i = 0; i < cip_nmax; ++i) {
        const cip_record& a = i < static_cast<int>(l1.size()) ? l1[i] : end;
        const cip_record& b = i < static_cast<int>(l2.size()) ? l2[i] : end;
        if (is_end(a) && is_end(b)) return 0;
        int c = compare_codes(a.code, b.code);
        if (c != 0) return c > 0 ? 1 : 2;
    }
    return 0;
}

namespace {

struct descriptor_entry {
    char letter;
    int a1, a2; // a2 = 0 for R/S
    double key;
};

double triple_at(int centre, int n1, int n2, int n3) {
    double r[3][3];
    const int nb[3] = {n1, n2, n3};
    for (int s = 0; s < 3; ++s)
        for (int d = 0; d < 3; ++d)
            r[s][d] = coord.xyz[nb[s]][d + 1] - coord.xyz[centre][d + 1];
    double cx = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    double cy = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    double cz = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    return r[0][0] * cx + r[0][1] * cy + r[0][2] * cz;
}

// Sorts the neighbour slots of a centre by their CIP lists (higher rank first) with adjacent
// exchanges; a tie ends the sorting after the current pass.
struct slot_sort {
    int exchanges = 0;
    bool tie = false;
};
slot_sort sort_by_cip(std::vector<std::vector<cip_record>>& lists) {
    slot_sort r;
    std::vector<int> idx(lists.size());
    for (std::size_t k = 0; k < idx.size(); ++k)
        idx[k] = static_cast<int>(k);
    for (bool again = true; again && !r.tie;) {
        again = false;
        for (std::size_t k = 1; k < idx.size(); ++k) {
            int c = compcip(lists[idx[k - 1]], lists[idx[k]]);
            if (c == 0) r.tie = true;
            if (c == 2) {
                std::swap(idx[k - 1], idx[k]);
                ++r.exchanges;
                again = true;
            }
        }
    }
    return r;
}

long ipow(long b, int e) {
    long r = 1;
    for (int k = 0; k < e; ++k)
        r *= b;
    return r;
}

} // namespace

void c_sdef_frozen(molecule& m, int iout) {
    auto& inv = st.atinv;
    const int nat = m.nat;
    arr1<int, maxbo + 1> work{};
    for (int k = 1; k <= m.nbo; ++k)
        work[k] = m.ibster[k];
    const bool noringster = pxdb.has("NORINGSTER");
    if (general.ldebug != 0) {
        write_line(iout, (ld_line() << "DEBUG: info at start of sdef_frozen").s);
        for (int i = 1; i <= nat; ++i)
            if (m.ian[i] > 1)
                write_line(iout, (ld_line() << "atominf" << i << m.ian[i] << general.ichg[i] << m.ihyb[i]
                                            << fw(general.hybf[i], 12, 6))
                                     .s);
        for (int k = 1; k <= m.nbo; ++k)
            write_line(iout, (ld_line() << "bondinf" << k << general.kekbo[k] << fw(general.bofrac[k], 12, 6)
                                        << rt.ibtype[k])
                                 .s);
    }
    int last_heavy = 0;
    for (int i = 1; i <= nat; ++i) {
        inv[i] = {};
        if (m.ian[i] <= 1) continue;
        last_heavy = i;
        for (int s = 2; s <= 8; ++s)
            inv[i][s] = 1.0;
        double y = general.ntotcharge != 0 ? general.hybf[i] : m.ihyb[i];
        double u = 0.0;
        int k = general.chgcode[i];
        int nk = std::max(general.nKekule, 1);
        if (k > 0)
            u = 0.5 * std::cbrt(static_cast<double>(k) / nk) / 9.0;
        else if (k < 0)
            u = -std::cbrt(static_cast<double>(-k) / nk) / 9.0;
        inv[i][1] = 0.2 * m.ian[i] + y / 11.0 + u;
        if (general.ldebug != 0)
            write_line(iout, (ld_line() << "sdef_frozen" << i << m.ian[i] << fw(general.hybf[i], 12, 6)
                                        << fw(u * 9.0, 12, 6) << k << general.nKekule)
                                 .s);
    }
    auto heavy = [&](int i) { return m.ian[i] > 1; };
    auto nn = [&](int i) { return std::min(m.ncon[i], maxnb); };
    for (int v = 1; v <= 7; ++v) {
        for (int a = 1; a <= last_heavy; ++a) {
            if (!heavy(a)) continue;
            double x = (2.0 * v + 15.0) / (2.0 * v + 13.0) * inv[a][v];
            double L = std::log10(x + 1.0);
            int mr = rt.minring[a] < 20 ? rt.minring[a] : 100;
            if (v + 4 >= mr) x += 1.1 / mr;
            for (int s = 1; s <= nn(a); ++s)
                x += rt.ibtype[m.ibcon[a][s]] * inv[m.icon[a][s]][v] * L;
            inv[a][v + 1] = x;
        }
    }
    auto I = [&](int a) { return inv[a][8]; };

    std::string cs = " STEREO:;;";
    std::vector<descriptor_entry> desc;
    std::vector<cip_record> lp, lq;
    st.ncentres = st.nezbonds = 0;
    for (int b = 1; b <= m.nbo; ++b) {
        if (rt.ibtype[b] != 3 || work[b] < 1 || work[b] > 3) continue;
        bool skip = false;
        for (int e = 1; e <= 2 && !skip; ++e) {
            int Z = m.ibond[b][e], Y = m.ibond[b][3 - e];
            if (m.ncon[Z] != 3) continue;
            int P = 0, Q = 0;
            for (int s = 1; s <= 3; ++s) {
                int c = m.icon[Z][s];
                if (c == Y) continue;
                if (P == 0)
                    P = c;
                else
                    Q = c;
            }
            if (std::fabs(I(P) / I(Q) - 1.0) < 1e-13) {
                work[b] = 0;
                skip = true;
                break;
            }
            int e1 = cip(m, Z, P, lp), e2 = cip(m, Z, Q, lq);
            if (e1 || e2) m.iwarn = 51;
            if (compcip(lp, lq) == 2 && work[b] != 3) work[b] = 3 - work[b];
        }
        if (skip || work[b] < 1) continue;
        char letter = work[b] == 2 ? 'E' : work[b] == 1 ? 'Z' : 'U';
        cs = trim_right(cs) + letter + std::to_string(m.ibond[b][1]) + "-" + std::to_string(m.ibond[b][2]) +
             ";";
        desc.push_back({letter, m.ibond[b][1], m.ibond[b][2], 0.0});
        ++st.nezbonds;
    }

    // Start atom and the largest shell sum.
    st.ucodes[1] = 0.0;
    st.ucodes[2] = 1.0;
    st.ucodes[3] = 0.0;
    st.ucodes[4] = 0.0;
    st.istart = 0;
    {
        constexpr double tol = 1.0000000116860974e-7;
        int best = 0;
        double best_inv = 0, best_sum = 0;
        std::vector<int> shell(static_cast<std::size_t>(nat) + 1);
        std::vector<int> queue;
        for (int a = 1; a <= last_heavy; ++a) {
            if (!heavy(a)) continue;
            std::fill(shell.begin(), shell.end(), -1);
            queue.assign(1, a);
            shell[static_cast<std::size_t>(a)] = 0;
            double S = I(a);
            for (std::size_t q = 0; q < queue.size(); ++q) {
                int x = queue[q];
                for (int s = 1; s <= nn(x); ++s) {
                    int y = m.icon[x][s];
                    if (!heavy(y) || shell[static_cast<std::size_t>(y)] >= 0) continue;
                    shell[static_cast<std::size_t>(y)] = shell[static_cast<std::size_t>(x)] + 1;
                    S += I(y) * std::sqrt(static_cast<double>(shell[static_cast<std::size_t>(y)]));
                    queue.push_back(y);
                }
            }
            st.ucodes[4] = std::max(st.ucodes[4], S);
            bool better = false;
            if (best == 0)
                better = m.ncon[a] < 10;
            else if (m.ncon[a] < m.ncon[best])
                better = true;
            else if (m.ncon[a] == m.ncon[best]) {
                if (I(a) < best_inv - tol)
                    better = true;
                else if (std::fabs(I(a) - best_inv) <= tol && S < best_sum - tol)
                    better = true;
            }
            if (better) {
                best = a;
                best_inv = I(a);
                best_sum = S;
            }
        }
        st.istart = best;
    }

    // R/S descriptors.
    bool rs_undefined = false;
    arr1<int, maxat> centre{};
    std::vector<std::vector<cip_record>> lists;
    for (int a = 1; a <= last_heavy; ++a) {
        if (!heavy(a)) continue;
        st.ucodes[1] += I(a);
        if (m.ncon[a] + m.nhyd[a] != 4 || m.nhyd[a] > 1) continue;
        const int n = nn(a);
        bool equal = false;
        for (int s = 1; s <= n && !equal; ++s)
            for (int t = s + 1; t <= n; ++t)
                if (std::fabs(I(m.icon[a][s]) - I(m.icon[a][t])) < 1e-14 * I(m.icon[a][s])) equal = true;
        if (equal) continue;
        centre[a] = 1;
        ++st.ncentres;
        {
            std::vector<double> v;
            for (int s = 1; s <= n; ++s)
                v.push_back(I(m.icon[a][s]));
            int p = 1 + std::abs(m.iatpar[a]) % 2;
            for (bool again = true; again;) {
                again = false;
                for (std::size_t k = 1; k < v.size(); ++k)
                    if (v[k] > v[k - 1]) {
                        std::swap(v[k], v[k - 1]);
                        p = 3 - p;
                        again = true;
                    }
            }
            st.ucodes[2] += I(a) * p;
        }
        lists.assign(static_cast<std::size_t>(n), {});
        for (int s = 1; s <= n; ++s)
            if (cip(m, a, m.icon[a][s], lists[static_cast<std::size_t>(s - 1)]) != 0) m.iwarn = 51;
        slot_sort r = sort_by_cip(lists);
        int count = r.exchanges;
        double D = triple_at(a, m.icon[a][1], m.icon[a][2], m.icon[a][3]);
        char letter;
        if (std::fabs(D) < 1e-8) {
            if (m.iatpar[a] == 0) {
                letter = 'U';
                rs_undefined = true;
            } else {
                count += std::abs(m.iatpar[a]) + 1;
                letter = count % 2 == 1 ? 'R' : 'S';
            }
        } else {
            if (D < 0) ++count;
            letter = count % 2 == 1 ? 'R' : 'S';
        }
        if (r.tie && letter != 'U') letter = 'F';
        cs = trim_right(cs) + letter + std::to_string(a) + ";";
        desc.push_back({letter, a, 0, 0.0});
    }

    // Canonical order of the descriptors: the letter block and the base-3 codes.
    auto offset = [](char c) { return c == 'S' || c == 'Z' ? 0.1 : c == 'F' ? 0.15 : c == 'U' ? 0.2 : 0.0; };
    for (auto& d : desc) {
        d.key = std::round(I(d.a1)) + offset(d.letter);
        if (d.a2 != 0) d.key = -(std::round(I(d.a2)) + d.key);
    }
    std::vector<descriptor_entry> sorted = desc;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const descriptor_entry& x, const descriptor_entry& y) { return x.key < y.key; });
    std::string letters;
    for (const auto& d : sorted)
        letters += d.letter;
    bool ez_undefined = false;
    long ezcode = 0, rscode = 0;
    int wez = 0, wrs = 0;
    auto add = [](long& code, int t, int w) {
        if (w > 0 && t == code) return;
        long inc = static_cast<long>(t) * ipow(3, std::min(w, 30));
        if (w > 30 || code + inc > 2000000000L)
            code = 2000000002L;
        else
            code += inc;
    };
    for (const auto& d : sorted) {
        if (d.a2 != 0) {
            int t = d.letter == 'E' ? 1 : d.letter == 'Z' ? 2 : 3;
            if (d.letter == 'U') ez_undefined = true;
            if (ezcode != 2000000002L) add(ezcode, t, wez);
            ++wez;
        } else {
            int t = d.letter == 'R' ? 1 : d.letter == 'S' ? 2 : 3;
            if (rscode != 2000000002L) add(rscode, t, wrs);
            ++wrs;
        }
    }
    // cs is " STEREO:;" + entries...; put the letter block after the first ';'.
    std::string entries = cs.substr(10);

    // Ring stereo.
    long ringnum = 0;
    std::string ringtext;
    if (!noringster) {
        arr1<int, maxat> ringcode{}, used{};
        for (int k = 1; k <= rt.nring; ++k) {
            const int n = rt.nrsize[k];
            std::vector<int> code(static_cast<std::size_t>(n) + 1, 0); // 0 = no code
            for (int p = 1; p <= n; ++p) {
                const int A = rt.iringat[k][p];
                if (m.ncon[A] + m.nhyd[A] != 4 || m.nhyd[A] > 1) continue;
                const int prev = rt.iringat[k][p == 1 ? n : p - 1], next = rt.iringat[k][p + 1];
                const int na = nn(A);
                lists.assign(static_cast<std::size_t>(na), {});
                std::vector<int> others;
                for (int s = 1; s <= na; ++s) {
                    int c = m.icon[A][s];
                    auto& l = lists[static_cast<std::size_t>(s - 1)];
                    if (c == prev)
                        l = {{0, 0, "99999"}};
                    else if (c == next)
                        l = {{0, 0, "99998"}};
                    else {
                        if (cip(m, A, c, l) != 0) m.iwarn = 51;
                        others.push_back(c);
                    }
                }
                if (others.empty()) continue;
                double i2 = others.size() >= 2 ? I(others[1]) : -1.0;
                if (std::fabs(I(others[0]) - i2) < 1e-4) continue;
                slot_sort r = sort_by_cip(lists);
                double D = triple_at(A, m.icon[A][1], m.icon[A][2], m.icon[A][3]);
                int c;
                if (std::fabs(D) < 1e-8) {
                    if (m.iatpar[A] == 0)
                        c = -1;
                    else if (r.tie)
                        c = -2;
                    else
                        c = (r.exchanges % 2) == (m.iatpar[A] % 2) ? 1 : 2;
                } else {
                    if (r.tie)
                        c = -2;
                    else
                        c = ((r.exchanges + (D < 0 ? 1 : 0)) % 2 == 1) ? 1 : 2;
                }
                code[static_cast<std::size_t>(p)] = c;
            }
            int ncoded = 0, c1 = 0, c2 = 0, nfresh = 0, f = 0, relation = 0; // relation 1 same, 2 opposite
            bool non_centre = false;
            for (int p = 1; p <= n; ++p) {
                int c = code[static_cast<std::size_t>(p)];
                if (c == 0) continue;
                const int A = rt.iringat[k][p];
                ++ncoded;
                if (c == 1) ++c1;
                if (c == 2) ++c2;
                if (ringcode[A] == 0) ++nfresh;
                if (f == 0) f = p;
                if (centre[A] == 0) non_centre = true;
                if (ringcode[A] > 0 && c > 0) {
                    int rel = ringcode[A] == c ? 1 : 2;
                    if (relation != 0 && rel != relation)
                        write_line(iout, (ld_line() << "WARNING: ringchirality cannot be harmonized").s);
                    relation = rel;
                }
            }
            if (ncoded < 2 || !non_centre || nfresh < 1) continue;
            long sum = 0;
            bool any = false, mixed = false;
            for (int i = f; i <= n && !mixed; ++i) {
                int ci = code[static_cast<std::size_t>(i)];
                if (ci == 0) continue;
                for (int j = i + 1; j <= n; ++j) {
                    int cj = code[static_cast<std::size_t>(j)];
                    if (cj == 0) continue;
                    if ((ci > 0) != (cj > 0)) {
                        ringnum = -999999999;
                        mixed = true;
                        break;
                    }
                    int d = std::min(j - i, n - (j - i));
                    long term = ci == cj ? ipow(2, d) : (d == 1 ? 1 : ipow(3, d) + 2);
                    if (used[rt.iringat[k][i]] == 0 || used[rt.iringat[k][j]] == 0) {
                        sum += term;
                        any = true;
                    }
                }
            }
            if (!mixed && any) ringnum = sum;
            for (int p = 1; p <= n; ++p)
                used[rt.iringat[k][p]] = 1;
            if (ringnum == 0) continue;
            ringtext += "ringchir:";
            // decided once for the whole ring, before any code is flipped
            const bool flip = relation == 2 || (relation == 0 && c1 < c2) ||
                              (relation == 0 && c1 == c2 && code[static_cast<std::size_t>(f)] == 2);
            for (int p = 1; p <= n && flip; ++p) {
                int& c = code[static_cast<std::size_t>(p)];
                if (c > 0) c = 3 - c;
            }
            for (int p = f; p <= n; ++p)
                ringcode[rt.iringat[k][p]] = code[static_cast<std::size_t>(p)];
            int start = 0;
            double best = -1.0;
            bool has1 = false, has2 = false;
            for (int p = 1; p <= n; ++p) {
                if (code[static_cast<std::size_t>(p)] == 2) has2 = true;
                if (code[static_cast<std::size_t>(p)] != 1) continue;
                has1 = true;
                double w = 1.0 / (rt.iringat[k][p] + 100);
                for (int d = 1; d <= n - 1; ++d) {
                    int q = (p - 1 + d) % n + 1;
                    if (code[static_cast<std::size_t>(q)] == 1) w += 1.0 / d;
                }
                if (w > best) {
                    best = w;
                    start = p;
                }
            }
            if (!has1) start = 1;
            if (!has1 && has2) continue;
            for (int d = 0; d < n; ++d) {
                int p = (start - 1 + d) % n + 1;
                int c = code[static_cast<std::size_t>(p)];
                if (c == 0) continue;
                ringtext += (c == 1 ? 'a' : c == 2 ? 'b' : 'u') + std::to_string(rt.iringat[k][p]) + ";";
            }
        }
    }
    std::string ringpart;
    if (ringnum < 0) {
        ez_undefined = true;
        ringpart = "_U";
    } else if (ringnum > 0) {
        if (ezcode != 2000000002L) {
            ezcode += ringnum;
            if (ezcode >= 4) ezcode += 2;
        }
        ringpart = "_" + std::to_string(ringnum);
    }
    coord.cstereo = pad_to(" STEREO:;" + letters + ringpart + ";" + entries + ringtext, 2000);

    static const std::string ez_low = "EZF", ez_high = "ABCDGHIJKLMOPQRSTVWXY1234567890U";
    static const std::string rs_low = "RSF", rs_high = "ABCDEGHIJKLMOPQTVWXYZ1234567890U";
    auto summary = [](long c, bool undefined, const std::string& low, const std::string& high) {
        if (undefined) return 'U';
        if (c < 1) return 'N';
        if (c <= 3) return low[static_cast<std::size_t>(c - 1)];
        return high[static_cast<std::size_t>((c + 26) % 31)];
    };
    st.cezsum = summary(ezcode, ez_undefined, ez_low, ez_high);
    st.crssum = summary(rscode, rs_undefined, rs_low, rs_high);

    for (int i = 1; i <= nat; ++i)
        inv[i][1] = 0.0;
    if (general.lpolymer != 0) st.ucodes[1] *= 1.2;
}

} // namespace qx::px
