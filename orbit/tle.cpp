#include "orbit/tle.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace orbit {
namespace {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Columns are counted from 1, as the format's own description counts them.
std::string field(const std::string& line, int first, int last) {
    return trim(line.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
}

bool number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// " 12345-4" is 0.12345e-4: a mantissa with its point implied, and an exponent.
bool implied_exponent(const std::string& raw, double& out) {
    std::string s = trim(raw);
    if (s.empty()) return false;
    double sign = 1;
    if (s[0] == '-' || s[0] == '+') {
        sign = s[0] == '-' ? -1 : 1;
        s = s.substr(1);
    }
    const size_t e = s.find_first_of("+-");
    if (e == std::string::npos || e == 0) return false;
    double mantissa, exponent;
    if (!number("0." + s.substr(0, e), mantissa) || !number(s.substr(e), exponent)) return false;
    out = sign * mantissa * std::pow(10.0, exponent);
    return true;
}

bool is_element_line(const std::string& line, char which) {
    return line.size() >= 69 && line[0] == which && line[1] == ' ';
}

}  // namespace

int tle_checksum(const std::string& line) {
    int sum = 0;
    for (size_t i = 0; i < 68 && i < line.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) sum += line[i] - '0';
        if (line[i] == '-') sum += 1;
    }
    return sum % 10;
}

bool parse_tle(const std::string& name, const std::string& l1_raw, const std::string& l2_raw,
               Tle& tle, std::string& error) {
    const std::string l1 = trim(l1_raw), l2 = trim(l2_raw);
    if (!is_element_line(l1, '1') || !is_element_line(l2, '2')) {
        error = "not a pair of element lines (1 ... and 2 ..., 69 columns each)";
        return false;
    }
    for (const std::string* l : {&l1, &l2}) {
        if ((*l)[68] - '0' != tle_checksum(*l)) {
            error = "wrong checksum on line " + std::string(1, (*l)[0]);
            return false;
        }
    }
    double cat1, cat2, yy, day;
    // Catalogue numbers are five digits here (not the newer letter-led ones).
    for (const std::string* l : {&l1, &l2})
        if (field(*l, 3, 7).find_first_not_of("0123456789") != std::string::npos) {
            error = "a catalogue number that is not five digits";
            return false;
        }
    if (!number(field(l1, 3, 7), cat1) || !number(field(l2, 3, 7), cat2) || cat1 != cat2) {
        error = "the two lines do not name the same satellite";
        return false;
    }
    double ecc;
    bool ok = number(field(l1, 19, 20), yy) && number(field(l1, 21, 32), day) &&
              implied_exponent(l1.substr(53, 8), tle.bstar) &&
              number(field(l2, 9, 16), tle.inclination_deg) &&
              number(field(l2, 18, 25), tle.raan_deg) && number("0." + field(l2, 27, 33), ecc) &&
              number(field(l2, 35, 42), tle.perigee_deg) &&
              number(field(l2, 44, 51), tle.mean_anomaly_deg) &&
              number(field(l2, 53, 63), tle.mean_motion_rev_day);
    if (!ok || yy < 0 || yy > 99 || !std::isfinite(day)) {
        error = "an element that is not a number";
        return false;
    }
    tle.eccentricity = ecc;
    tle.catalog = static_cast<int>(cat1);
    // Two-digit years: 57..99 are the 1900s, the first satellites' years.
    std::tm tm{};
    tm.tm_year = (yy < 57 ? 2000 : 1900) + static_cast<int>(yy) - 1900;
    tm.tm_mday = 1;
    tle.epoch_unix = static_cast<double>(timegm(&tm)) + (day - 1) * 86400.0;
    tle.name = trim(name);
    if (tle.name.size() > 2 && tle.name[0] == '0' && tle.name[1] == ' ') tle.name = trim(tle.name.substr(2));
    if (tle.name.empty()) tle.name = std::to_string(tle.catalog);
    return true;
}

bool parse_tle_text(const std::string& text, std::vector<Tle>& sets, std::string& error) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!trim(l).empty()) lines.push_back(trim(l));
    for (size_t i = 0; i < lines.size();) {
        std::string name;
        if (!is_element_line(lines[i], '1')) name = lines[i++];
        if (i + 1 >= lines.size()) {
            error = "line " + std::to_string(i + 1) + ": a set without its two element lines";
            return false;
        }
        Tle t;
        std::string why;
        if (!parse_tle(name, lines[i], lines[i + 1], t, why)) {
            error = "set at line " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        sets.push_back(t);
        i += 2;
    }
    return true;
}

bool read_tle_file(const std::string& path, std::vector<Tle>& sets, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    if (!parse_tle_text(ss.str(), sets, error)) {
        error = path + ": " + error;
        return false;
    }
    if (sets.empty()) {
        error = path + ": no element sets in it";
        return false;
    }
    return true;
}

namespace {

// The letters (upper case) and the first number of a satellite's name.
void name_parts(const std::string& s, std::string& letters, long& num) {
    letters.clear();
    num = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isalpha(c)) letters += static_cast<char>(std::toupper(c));
        if (std::isdigit(c) && num < 0) {
            num = std::strtol(s.c_str() + i, nullptr, 10);
            while (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) ++i;
        }
    }
}

}  // namespace

const Tle* find_satellite(const std::vector<Tle>& sets, const std::string& which) {
    std::string want_letters;
    long want_num;
    name_parts(which, want_letters, want_num);
    if (want_num < 0) return nullptr;
    for (const Tle& t : sets) {
        std::string letters;
        long num;
        name_parts(t.name, letters, num);
        if (num == want_num && letters.compare(0, want_letters.size(), want_letters) == 0) return &t;
    }
    return nullptr;
}

}  // namespace orbit
