// Letter codes of the unique code and the five-character packed numbers of ccf files.
#include <algorithm>
#include <cmath>

#include "pxlib/stages.hpp"

namespace qx::px {

namespace {

// Turns numbers into fixed-length letter strings and unpacks numbers from text. Both encoders fold
// a scaled value and a decimal exponent into one large number and cut it into digits, losing
// detail on the way, so the letters do not give the number back. sstrtonum_px stands apart and
// decodes a base-222 form.
const char alphabet36[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

// Five characters of a into positions p[0..4] (1-based) of code.
void five_letters(double a, std::string& code, const int* p) {
    static const double W[5] = {1049760000.0, 5832000.0, 32400.0, 180.0, 1.0};
    static const double R[5] = {1.0 / W[0], 1.0 / W[1], 1.0 / W[2], 1.0 / W[3], 1.0 / W[4]};
    // The bound is 179 * W[0], which keeps the leading base-180 digit below 180; each step takes
    // off 123 * W[0].
    while (a > 1.8790704e11)
        a -= 1.2912048e11;
    for (int i = 0; i < 5; ++i) {
        double q = a * R[i];
        long mq = static_cast<long>(q);
        if (i < 4) {
            // Five neighbouring digits share a letter: 0 to 4 give 'A', 175 to 179 give '0'.
            long t = static_cast<long>(0.2 * q);
            code[p[i] - 1] = alphabet36[std::min<long>(std::max<long>(t, 0), 35)];
        } else {
            long t = static_cast<long>(0.2 * q * 26 / 36);
            code[p[i] - 1] = alphabet36[std::min<long>(std::max<long>(t, 0), 25)];
        }
        a -= static_cast<double>(mq) * W[i];
    }
}

} // namespace

std::string numtolstr10(double x, double y) {
    std::string code(10, 'A');
    int e = static_cast<int>(std::log10(x));
    double f = std::pow(10.0, 10 - e);
    double g = e + 1;
    // For x = 250, e is 2 and a = (2.5e10 + 3e9) * 1.89 = 5.292e10, whose leading digit 50 puts
    // 'K' at position 10. y is scaled by the exponent of x, not its own.
    double a = (x * f + g * 1e9) * 1.89;
    double b = (y * f + g * 1e9) * 1.89;
    static const int even[5] = {10, 8, 6, 4, 2}, odd[5] = {9, 7, 5, 3, 1};
    five_letters(a, code, even);
    int e2 = static_cast<int>(std::log10(b));
    double c = (b * std::pow(10.0, 10 - e2) + (e2 + 1) * 1e9) * 1.89;
    five_letters(c, code, odd);
    return code;
}

std::string numtolstr(double x) {
    std::string code(8, 'A');
    double pw[8], rc[8];
    pw[0] = 1.0;
    for (int k = 1; k < 8; ++k)
        pw[k] = pw[k - 1] * 26.0;
    for (int k = 0; k < 8; ++k)
        rc[k] = 1.0 / pw[k];
    int e = static_cast<int>(std::log10(x));
    double v = (x * std::pow(10.0, 9 - e) + (e + 1) * 1e10) * 2.6;
    // 26^8 is about 2.0883e11, so below this bound the top digit is at most 25, a 'Z'.
    while (v > 2.088e11)
        v *= 0.5555;
    // The most significant digit goes last: x = 1 gives v = 2.86e10 and 'D' in code[7].
    for (int k = 7; k >= 0; --k) {
        long d = std::min<long>(static_cast<long>(v * rc[k]), 26);
        code[k] = static_cast<char>('A' + d);
        v -= static_cast<double>(d) * pw[k];
    }
    return code;
}

double sstrtonum_px(const std::string& text, int offset) {
    static const double w[5] = {2428912656.0, 10941048.0, 49284.0, 222.0, 1.0};
    double n = 0.0;
    for (int j = 0; j < 5; ++j) {
        int c = j < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[j]) : ' ';
        n += (c - 33 - offset) * w[j];
    }
    // The part above 1e10 is the exponent: n = 3.25e10 gives p = 3 and mantissa 2.5e9, hence 250.
    long p = static_cast<long>(n * 1e-10);
    double mantissa = n - static_cast<double>(p) * 1e10;
    return mantissa * std::pow(10.0, static_cast<double>(p - 10));
}

} // namespace qx::px
