#include "engine/SqlFunctions.h"

#include "engine/SqlFunctionSupport.h"

#include "engine/Lexer.h"
#include "engine/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace ts {

using namespace sqlfunctions;

namespace {

int collate(void*, int la, const void* a, int lb, const void* b)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    while (la > 0 && x[la - 1] == ' ') --la;
    while (lb > 0 && y[lb - 1] == ' ') --lb;
    int i = 0;
    int n = la < lb ? la : lb;
    for (; i < n; ++i) {
        unsigned char p = x[i], q = y[i];
        if (p >= 0x80 || q >= 0x80)
            break;
        if (p >= 'A' && p <= 'Z') p += 32;
        if (q >= 'A' && q <= 'Z') q += 32;
        if (p != q)
            return p < q ? -1 : 1;
    }
    if (i == n && (i == la || x[i] < 0x80) && (i == lb || y[i] < 0x80))
        return la == lb ? 0 : (la < lb ? -1 : 1);
    // Back up to the start of the UTF-8 sequence and compare the folded rest.
    while (i > 0 && (x[i] & 0xC0) == 0x80) --i;
    std::string fx = foldCase(std::string(reinterpret_cast<const char*>(x) + i, la - i));
    std::string fy = foldCase(std::string(reinterpret_cast<const char*>(y) + i, lb - i));
    int c = fx.compare(fy);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::u32string decode(const std::string& s)
{
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += len;
    }
    return out;
}

bool likeAt(const std::u32string& v, size_t vi, const std::u32string& p, size_t pi, char32_t esc)
{
    while (pi < p.size()) {
        char32_t c = p[pi];
        if (c == esc && pi + 1 < p.size()) {
            if (vi >= v.size() || v[vi] != p[pi + 1]) return false;
            ++vi;
            pi += 2;
            continue;
        }
        if (c == U'%') {
            while (pi < p.size() && p[pi] == U'%') ++pi;
            if (pi == p.size()) return true;
            for (size_t k = vi; k <= v.size(); ++k)
                if (likeAt(v, k, p, pi, esc)) return true;
            return false;
        }
        if (vi >= v.size()) return false;
        if (c == U'_') { ++vi; ++pi; continue; }
        if (c == U'[') {
            size_t close = p.find(U']', pi + 2);
            if (close != std::u32string::npos) {
                bool negate = p[pi + 1] == U'^';
                size_t k = pi + 1 + (negate ? 1 : 0);
                bool hit = false;
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == U'-') {
                        if (v[vi] >= p[k] && v[vi] <= p[k + 2]) hit = true;
                        k += 2;
                    } else if (p[k] == v[vi]) {
                        hit = true;
                    }
                }
                if (hit == negate) return false;
                ++vi;
                pi = close + 1;
                continue;
            }
        }
        if (v[vi] != c) return false;
        ++vi;
        ++pi;
    }
    return vi == v.size();
}

Cell cellOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Cell::integer(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Cell::real(sqlite3_value_double(v));
    case SQLITE_TEXT: return Cell::text(text(v));
    case SQLITE_BLOB: return Cell::blob(std::string(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default: return Cell::null();
    }
}

void resultCell(sqlite3_context* c, const Cell& v)
{
    switch (v.kind) {
    case Cell::Kind::Int: sqlite3_result_int64(c, v.intValue); break;
    case Cell::Kind::Real: sqlite3_result_double(c, v.realValue); break;
    case Cell::Kind::Text: resultText(c, v.bytes); break;
    case Cell::Kind::Blob: sqlite3_result_blob(c, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(c);
    }
}

// Errors raised inside functions carry their SQL Server number in front: "#245#text".
void resultError(sqlite3_context* c, int number, const std::string& msg)
{
    std::string s = "#" + std::to_string(number) + "#" + msg;
    sqlite3_result_error(c, s.c_str(), -1);
}

void fnLike(sqlite3_context* c, int argc, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    int esc = -1;
    if (argc == 3) {
        std::u32string e = decode(text(a[2]));
        if (e.size() != 1) { resultError(c, 506, "The invalid escape character was specified in a LIKE predicate."); return; }
        esc = static_cast<int>(e[0]);
    }
    sqlite3_result_int(c, likeMatch(text(a[1]), text(a[0]), esc));
}

void fnAdd(sqlite3_context* c, int, sqlite3_value** a)
{
    int ta = sqlite3_value_type(a[0]), tb = sqlite3_value_type(a[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL) { sqlite3_result_null(c); return; }
    bool sa = ta == SQLITE_TEXT || ta == SQLITE_BLOB, sb = tb == SQLITE_TEXT || tb == SQLITE_BLOB;
    if (sa && sb) {
        if (ta == SQLITE_BLOB && tb == SQLITE_BLOB) {
            std::string s(static_cast<const char*>(sqlite3_value_blob(a[0])), sqlite3_value_bytes(a[0]));
            s.append(static_cast<const char*>(sqlite3_value_blob(a[1])), sqlite3_value_bytes(a[1]));
            sqlite3_result_blob(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            return;
        }
        resultText(c, text(a[0]) + text(a[1]));
        return;
    }
    // A number and a string: the string converts to the number's type.
    auto num = [&](sqlite3_value* v, int t, double& d, long long& i, bool& isInt) {
        if (t == SQLITE_INTEGER) { i = sqlite3_value_int64(v); d = static_cast<double>(i); isInt = true; return true; }
        if (t == SQLITE_FLOAT) { d = sqlite3_value_double(v); isInt = false; return true; }
        std::string s = text(v);
        char* end = nullptr;
        d = std::strtod(s.c_str(), &end);
        while (end && *end == ' ') ++end;
        if (s.empty() || !end || *end) {
            resultError(c, 245, "Conversion failed when converting the varchar value '" + s + "' to data type int.");
            return false;
        }
        i = static_cast<long long>(d);
        isInt = static_cast<double>(i) == d;
        return true;
    };
    double da, db;
    long long ia, ib;
    bool inta, intb;
    if (!num(a[0], ta, da, ia, inta) || !num(a[1], tb, db, ib, intb)) return;
    if (inta && intb) sqlite3_result_int64(c, ia + ib);
    else sqlite3_result_double(c, da + db);
}

void fnConvert(sqlite3_context* c, int argc, sqlite3_value** a)
{
    // Values that already have the target's form pass straight through (generated rows use this a lot).
    int vt = sqlite3_value_type(a[4]);
    if (vt == SQLITE_NULL) { sqlite3_result_null(c); return; }
    const char* base = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    int len = sqlite3_value_int(a[1]);
    if (vt == SQLITE_INTEGER && std::strcmp(base, "int") == 0) {
        sqlite3_int64 v = sqlite3_value_int64(a[4]);
        if (v >= -2147483648LL && v <= 2147483647LL) { sqlite3_result_int64(c, v); return; }
    }
    if (vt == SQLITE_INTEGER && std::strcmp(base, "bigint") == 0) { sqlite3_result_value(c, a[4]); return; }
    if (vt == SQLITE_FLOAT && std::strcmp(base, "float") == 0) { sqlite3_result_value(c, a[4]); return; }
    if (vt == SQLITE_TEXT && isNull(a[5]) && (std::strcmp(base, "varchar") == 0 || std::strcmp(base, "nvarchar") == 0)) {
        const unsigned char* s = sqlite3_value_text(a[4]);
        int bytes = sqlite3_value_bytes(a[4]);
        if (len < 0 || bytes <= len) { sqlite3_result_value(c, a[4]); return; }
        (void)s;
    }
    if (vt == SQLITE_INTEGER && isNull(a[5]) && (std::strcmp(base, "varchar") == 0 || std::strcmp(base, "nvarchar") == 0)) {
        std::string v = std::to_string(sqlite3_value_int64(a[4]));
        if (len < 0 || static_cast<int>(v.size()) <= len) { resultText(c, v); return; }
    }
    if (vt == SQLITE_TEXT && std::strcmp(base, "datetime") == 0 && sqlite3_value_bytes(a[4]) == 23) {
        const unsigned char* s = sqlite3_value_text(a[4]);
        bool canonical = true;
        for (int k = 0; k < 23 && canonical; ++k) {
            char want = k == 4 || k == 7 ? '-' : k == 10 ? ' ' : k == 13 || k == 16 ? ':' : k == 19 ? '.' : '0';
            canonical = want == '0' ? std::isdigit(s[k]) != 0 : s[k] == want;
        }
        // Only milliseconds datetime can hold (.xx0, .xx3, .xx7) pass; others are rounded below.
        if (canonical && (s[22] == '0' || s[22] == '3' || s[22] == '7')) { sqlite3_result_value(c, a[4]); return; }
    }
    TypeDesc t;
    t.base = text(a[0]);
    t.length = sqlite3_value_int(a[1]);
    t.precision = sqlite3_value_int(a[2]);
    t.scale = sqlite3_value_int(a[3]);
    Cell v = cellOf(a[4]);
    if (v.kind == Cell::Kind::Null) { sqlite3_result_null(c); return; }
    int style = isNull(a[5]) ? -1 : sqlite3_value_int(a[5]);
    // The source's SQL type, when the translator knew it: overflow messages name it.
    std::string source = argc > 6 && !isNull(a[6]) ? text(a[6]) : std::string();
    try {
        if (isCharType(t.base)) {
            std::string s;
            std::string canon;
            if (v.kind == Cell::Kind::Text && style >= 0 && v.bytes.size() == 23 && parseDateTime(v.bytes, canon))
                s = formatDateTimeStyle(canon, style);
            else if (v.kind == Cell::Kind::Real) s = formatDouble(v.realValue, 15);
            else if (v.kind == Cell::Kind::Int) s = std::to_string(v.intValue);
            else s = v.bytes;
            if (t.length > 0 && utf8Length(s) > static_cast<size_t>(t.length)) {
                // Strings are cut; a number that does not fit is an error, or "*" for an integer.
                bool floatSource = source == "float" || source == "real";
                if (v.kind == Cell::Kind::Int && (source.empty() || source == "int" || source == "smallint" ||
                                                  source == "tinyint" || source == "bigint" || source == "bit"))
                    s = "*";
                else if (v.kind == Cell::Kind::Real && floatSource) {
                    char value[64];
                    std::snprintf(value, sizeof value, "%f", v.realValue);
                    throw ConversionError(232, "Arithmetic overflow error for type " + t.base + ", value = " + value + ".");
                } else if (v.kind == Cell::Kind::Real || v.kind == Cell::Kind::Int)
                    throw ConversionError(8115, "Arithmetic overflow error converting " +
                                                    std::string(source == "money" || source == "smallmoney" ? "expression" : "numeric") +
                                                    " to data type " + t.base + ".");
                else
                    s = utf8Prefix(s, t.length);
            }
            resultCell(c, coerceToType(t, Cell::text(s)));
            return;
        }
        if ((t.base == "int" || t.base == "smallint" || t.base == "tinyint" || t.base == "bigint") &&
            v.kind == Cell::Kind::Text) {
            char* end = nullptr;
            std::string s = v.bytes;
            std::strtoll(s.c_str(), &end, 10);
            while (end && *end == ' ') ++end;
            if (!end || *end || s.empty())
                throw ConversionError(245, "Conversion failed when converting the varchar value '" + s +
                                               "' to data type " + t.base + ".");
        }
        if (t.base == "datetime" || t.base == "smalldatetime") {
            if (v.kind == Cell::Kind::Int || v.kind == Cell::Kind::Real) {
                resultError(c, 241, "Conversion failed when converting datetime from a number.");
                return;
            }
        }
        resultCell(c, coerceToType(t, v, source));
    } catch (const ConversionError& e) {
        resultError(c, e.number, e.what());
    }
}

// a / b and a % b: integers stay integers (truncating), a zero divisor is T-SQL's error 8134.
void fnDivMod(sqlite3_context* c, int, sqlite3_value** a)
{
    bool mod = sqlite3_user_data(c) != nullptr;
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    int ta = sqlite3_value_numeric_type(a[0]), tb = sqlite3_value_numeric_type(a[1]);
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
        sqlite3_int64 x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]);
        if (y == 0) { resultError(c, 8134, "Divide by zero error encountered."); return; }
        if (y == -1) { sqlite3_result_int64(c, mod ? 0 : -x); return; }
        sqlite3_result_int64(c, mod ? x % y : x / y);
        return;
    }
    double x = sqlite3_value_double(a[0]), y = sqlite3_value_double(a[1]);
    if (y == 0) { resultError(c, 8134, "Divide by zero error encountered."); return; }
    sqlite3_result_double(c, mod ? std::fmod(x, y) : x / y);
}

void fnGetDate(sqlite3_context* c, int, sqlite3_value**) { resultText(c, currentDateTime()); }

void fnLen(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    sqlite3_result_int64(c, static_cast<long long>(utf8Length(rtrimBlanks(text(a[0])))));
}

void fnDataLength(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    int t = sqlite3_value_type(a[0]);
    if (t == SQLITE_INTEGER) sqlite3_result_int(c, 4);
    else if (t == SQLITE_FLOAT) sqlite3_result_int(c, 8);
    else sqlite3_result_int(c, sqlite3_value_bytes(a[0]));
}

void fnLeft(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    long long n = sqlite3_value_int64(a[1]);
    if (n < 0) { resultError(c, 536, "Invalid length parameter passed to the left function."); return; }
    resultText(c, utf8Prefix(text(a[0]), static_cast<size_t>(n)));
}

void fnRight(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    long long n = sqlite3_value_int64(a[1]);
    if (n < 0) { resultError(c, 536, "Invalid length parameter passed to the right function."); return; }
    std::string s = text(a[0]);
    size_t len = utf8Length(s);
    if (static_cast<size_t>(n) >= len) { resultText(c, s); return; }
    std::string skip = utf8Prefix(s, len - n);
    resultText(c, s.substr(skip.size()));
}

void fnCharIndex(sqlite3_context* c, int argc, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    std::u32string needle = decode(foldCase(text(a[0]))), hay = decode(foldCase(text(a[1])));
    size_t start = argc > 2 && sqlite3_value_int64(a[2]) > 1 ? static_cast<size_t>(sqlite3_value_int64(a[2]) - 1) : 0;
    if (needle.empty()) { sqlite3_result_int(c, 0); return; }
    size_t p = hay.find(needle, start);
    sqlite3_result_int64(c, p == std::u32string::npos ? 0 : static_cast<long long>(p + 1));
}

void fnSpace(sqlite3_context* c, int, sqlite3_value** a)
{
    long long n = sqlite3_value_int64(a[0]);
    if (isNull(a[0]) || n < 0) { sqlite3_result_null(c); return; }
    resultText(c, std::string(static_cast<size_t>(n > 8000 ? 8000 : n), ' '));
}

void fnReplicate(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1]) || sqlite3_value_int64(a[1]) < 0) { sqlite3_result_null(c); return; }
    std::string s = text(a[0]), out;
    long long n = sqlite3_value_int64(a[1]);
    for (long long k = 0; k < n && out.size() < 8000; ++k) out += s;
    resultText(c, out);
}

void fnReverse(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    std::u32string u = decode(text(a[0]));
    std::string out;
    for (auto it = u.rbegin(); it != u.rend(); ++it) {
        std::string one;
        char32_t cp = *it;
        if (cp < 0x80) one += static_cast<char>(cp);
        else if (cp < 0x800) { one += static_cast<char>(0xC0 | (cp >> 6)); one += static_cast<char>(0x80 | (cp & 0x3F)); }
        else { one += static_cast<char>(0xE0 | (cp >> 12)); one += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); one += static_cast<char>(0x80 | (cp & 0x3F)); }
        out += one;
    }
    resultText(c, out);
}

void fnQuoteName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    std::string s = text(a[0]);
    std::string q = argc > 1 ? text(a[1]) : "[";
    if (utf8Length(s) > 128) { sqlite3_result_null(c); return; }
    if (q == "[" || q == "]") { resultText(c, quoteName(s)); return; }
    if (q == "'") { resultText(c, quoteLiteral(s)); return; }
    if (q == "\"") { resultText(c, quoteSqlite(s)); return; }
    sqlite3_result_null(c);
}

void fnIsNumeric(sqlite3_context* c, int, sqlite3_value** a)
{
    int t = sqlite3_value_type(a[0]);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) { sqlite3_result_int(c, 1); return; }
    if (t != SQLITE_TEXT) { sqlite3_result_int(c, 0); return; }
    std::string s = text(a[0]);
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    while (end && *end == ' ') ++end;
    sqlite3_result_int(c, !s.empty() && end && !*end);
}

void fnIsDate(sqlite3_context* c, int, sqlite3_value** a)
{
    std::string canon;
    sqlite3_result_int(c, sqlite3_value_type(a[0]) == SQLITE_TEXT && parseDateTime(text(a[0]), canon));
}

void fnNewId(sqlite3_context* c, int, sqlite3_value**)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[80];
    unsigned long long x = rng(), y = rng();
    std::snprintf(buf, sizeof buf, "%08llX-%04llX-%04llX-%04llX-%012llX", x >> 32, (x >> 16) & 0xFFFF,
                  (x & 0x0FFF) | 0x4000, (y >> 48 & 0x3FFF) | 0x8000, y & 0xFFFFFFFFFFFFULL);
    resultText(c, buf);
}

template <double (*F)(double)>
void fnUnary(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    bool isInt = sqlite3_value_type(a[0]) == SQLITE_INTEGER;
    double r = F(sqlite3_value_double(a[0]));
    if (isInt && (F == static_cast<double (*)(double)>(std::floor) || F == static_cast<double (*)(double)>(std::ceil)))
        sqlite3_result_int64(c, static_cast<long long>(r));
    else
        sqlite3_result_double(c, r);
}

double signOf(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
double squareOf(double v) { return v * v; }

void fnPower(sqlite3_context* c, int, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(c); return; }
    double r = std::pow(sqlite3_value_double(a[0]), sqlite3_value_double(a[1]));
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) sqlite3_result_int64(c, static_cast<long long>(r));
    else sqlite3_result_double(c, r);
}

void fnPi(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_double(c, 3.14159265358979323846); }

void fnStr(sqlite3_context* c, int argc, sqlite3_value** a)
{
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    int len = argc > 1 ? sqlite3_value_int(a[1]) : 10;
    int dec = argc > 2 ? sqlite3_value_int(a[2]) : 0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%*.*f", len, dec, sqlite3_value_double(a[0]));
    std::string s = buf;
    if (static_cast<int>(s.size()) > len) s = std::string(static_cast<size_t>(len), '*');
    resultText(c, s);
}

// Dates: days from the civil calendar and back (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

struct Stamp {
    int year, month, day, hour, minute, second, millisecond;
};

bool stampOf(sqlite3_value* v, Stamp& st)
{
    std::string canon;
    if (sqlite3_value_type(v) != SQLITE_TEXT || !parseDateTime(text(v), canon))
        return false;
    std::sscanf(canon.c_str(), "%d-%d-%d %d:%d:%d.%d", &st.year, &st.month, &st.day, &st.hour, &st.minute, &st.second, &st.millisecond);
    return true;
}

std::string stampText(const Stamp& s)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond);
    return buf;
}

std::string partName(const std::string& p)
{
    std::string u = upper(p);
    if (u == "YY" || u == "YYYY" || u == "YEAR") return "year";
    if (u == "MM" || u == "M" || u == "MONTH") return "month";
    if (u == "DD" || u == "D" || u == "DAY") return "day";
    if (u == "DY" || u == "Y" || u == "DAYOFYEAR") return "dayofyear";
    if (u == "DW" || u == "WEEKDAY") return "weekday";
    if (u == "WK" || u == "WW" || u == "WEEK") return "week";
    if (u == "QQ" || u == "Q" || u == "QUARTER") return "quarter";
    if (u == "HH" || u == "HOUR") return "hour";
    if (u == "MI" || u == "N" || u == "MINUTE") return "minute";
    if (u == "SS" || u == "S" || u == "SECOND") return "second";
    if (u == "MS" || u == "MILLISECOND") return "millisecond";
    return "";
}

long long partValue(const std::string& part, const Stamp& s)
{
    long long days = daysFromCivil(s.year, s.month, s.day);
    if (part == "year") return s.year;
    if (part == "month") return s.month;
    if (part == "day") return s.day;
    if (part == "dayofyear") return days - daysFromCivil(s.year, 1, 1) + 1;
    if (part == "weekday") return ((days + 4) % 7 + 7) % 7 + 1;     // 1 = Sunday
    if (part == "week") return (days - daysFromCivil(s.year, 1, 1) + ((daysFromCivil(s.year, 1, 1) + 4) % 7 + 7) % 7) / 7 + 1;
    if (part == "quarter") return (s.month - 1) / 3 + 1;
    if (part == "hour") return s.hour;
    if (part == "minute") return s.minute;
    if (part == "second") return s.second;
    if (part == "millisecond") return s.millisecond;
    return 0;
}

void fnDatePart(sqlite3_context* c, int, sqlite3_value** a)
{
    std::string part = partName(text(a[0]));
    if (part.empty()) { resultError(c, 155, "'" + text(a[0]) + "' is not a recognized datepart option."); return; }
    Stamp s;
    if (isNull(a[1])) { sqlite3_result_null(c); return; }
    if (!stampOf(a[1], s)) { resultError(c, 241, kDateConversionFailed); return; }
    sqlite3_result_int64(c, partValue(part, s));
}

void fnDateName(sqlite3_context* c, int argc, sqlite3_value** a)
{
    static const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};
    static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::string part = partName(text(a[0]));
    Stamp s;
    if (argc < 2 || isNull(a[1])) { sqlite3_result_null(c); return; }
    if (!stampOf(a[1], s)) { resultError(c, 241, kDateConversionFailed); return; }
    if (part == "month") resultText(c, months[s.month - 1]);
    else if (part == "weekday") resultText(c, days[partValue(part, s) - 1]);
    else resultText(c, std::to_string(partValue(part, s)));
}

void fnYMD(sqlite3_context* c, int, sqlite3_value** a)
{
    Stamp s;
    if (isNull(a[0])) { sqlite3_result_null(c); return; }
    if (!stampOf(a[0], s)) { resultError(c, 241, kDateConversionFailed); return; }
    const char* which = static_cast<const char*>(sqlite3_user_data(c));
    sqlite3_result_int(c, which[0] == 'y' ? s.year : which[0] == 'm' ? s.month : s.day);
}

void fnDateAdd(sqlite3_context* c, int, sqlite3_value** a)
{
    std::string part = partName(text(a[0]));
    if (isNull(a[1]) || isNull(a[2])) { sqlite3_result_null(c); return; }
    long long n = sqlite3_value_int64(a[1]);
    Stamp s;
    if (!stampOf(a[2], s)) { resultError(c, 241, kDateConversionFailed); return; }
    if (part == "year" || part == "month" || part == "quarter") {
        long long months = part == "year" ? n * 12 : part == "quarter" ? n * 3 : n;
        long long total = s.year * 12LL + (s.month - 1) + months;
        s.year = static_cast<int>(total / 12);
        s.month = static_cast<int>(total % 12) + 1;
        static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int maxd = mdays[s.month - 1] + (s.month == 2 && ((s.year % 4 == 0 && s.year % 100 != 0) || s.year % 400 == 0));
        if (s.day > maxd) s.day = maxd;
        resultText(c, stampText(s));
        return;
    }
    long long msPer = part == "day" || part == "dayofyear" || part == "weekday" ? 86400000LL
                    : part == "week" ? 7 * 86400000LL : part == "hour" ? 3600000LL
                    : part == "minute" ? 60000LL : part == "second" ? 1000LL : part == "millisecond" ? 1 : 0;
    if (!msPer) { resultError(c, 155, "'" + text(a[0]) + "' is not a recognized dateadd option."); return; }
    long long t = daysFromCivil(s.year, s.month, s.day) * 86400000LL + s.hour * 3600000LL + s.minute * 60000LL + s.second * 1000LL + s.millisecond + n * msPer;
    long long days = t >= 0 ? t / 86400000LL : -((-t + 86399999LL) / 86400000LL);
    long long rest = t - days * 86400000LL;
    civilFromDays(days, s.year, s.month, s.day);
    s.hour = static_cast<int>(rest / 3600000LL);
    s.minute = static_cast<int>(rest / 60000LL % 60);
    s.second = static_cast<int>(rest / 1000 % 60);
    s.millisecond = static_cast<int>(rest % 1000);
    resultText(c, stampText(s));
}

void fnDateDiff(sqlite3_context* c, int, sqlite3_value** a)
{
    std::string part = partName(text(a[0]));
    if (isNull(a[1]) || isNull(a[2])) { sqlite3_result_null(c); return; }
    Stamp x, y;
    if (!stampOf(a[1], x) || !stampOf(a[2], y)) { resultError(c, 241, kDateConversionFailed); return; }
    long long r;
    if (part == "year") r = y.year - x.year;
    else if (part == "quarter") r = (y.year * 4 + (y.month - 1) / 3) - (x.year * 4 + (x.month - 1) / 3);
    else if (part == "month") r = (y.year * 12 + y.month) - (x.year * 12 + x.month);
    else {
        long long dx = daysFromCivil(x.year, x.month, x.day), dy = daysFromCivil(y.year, y.month, y.day);
        if (part == "day" || part == "dayofyear" || part == "weekday") r = dy - dx;
        else if (part == "week") r = (dy + 4) / 7 - (dx + 4) / 7;
        else if (part == "hour") r = (dy * 24 + y.hour) - (dx * 24 + x.hour);
        else if (part == "minute") r = ((dy * 24 + y.hour) * 60 + y.minute) - ((dx * 24 + x.hour) * 60 + x.minute);
        else if (part == "second") r = (((dy * 24 + y.hour) * 60 + y.minute) * 60 + y.second) - (((dx * 24 + x.hour) * 60 + x.minute) * 60 + x.second);
        else if (part == "millisecond") r = ((((dy * 24 + y.hour) * 60 + y.minute) * 60 + y.second) * 1000 + y.millisecond) - ((((dx * 24 + x.hour) * 60 + x.minute) * 60 + x.second) * 1000 + x.millisecond);
        else { resultError(c, 155, "'" + text(a[0]) + "' is not a recognized datediff option."); return; }
    }
    sqlite3_result_int64(c, r);
}

} // namespace

int compareNames(const std::string& a, const std::string& b)
{
    return collate(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
}

bool likeMatch(const std::string& value, const std::string& pattern, int escape)
{
    std::u32string v = decode(foldCase(value)), p = decode(foldCase(pattern));
    char32_t esc = escape < 0 ? U'\xFFFFFFFF' : static_cast<char32_t>(escape);
    if (likeAt(v, 0, p, 0, esc))
        return true;
    // Trailing blanks of the matched value do not count; those of the pattern do.
    size_t e = v.size();
    while (e > 0 && v[e - 1] == U' ') --e;
    return e != v.size() && likeAt(v.substr(0, e), 0, p, 0, esc);
}

void registerFunctions(sqlite3* db, FunctionContext* ctx)
{
    // "name" is always an identifier, never SQLite's fallback string literal.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_create_collation(db, kCollation, SQLITE_UTF8, nullptr, collate);
    add(db, "like", 2, fnLike, nullptr);
    add(db, "like", 3, fnLike, nullptr);
    add(db, "ts_add", 2, fnAdd, nullptr);
    add(db, "ts_convert", 6, fnConvert, nullptr);
    add(db, "ts_convert", 7, fnConvert, nullptr);
    add(db, "ts_getdate", 0, fnGetDate, nullptr, false);
    static char modFlag = 1;
    add(db, "ts_div", 2, fnDivMod, nullptr);
    add(db, "ts_mod", 2, fnDivMod, &modFlag);
    add(db, "ts_left", 2, fnLeft, nullptr);
    add(db, "ts_right", 2, fnRight, nullptr);
    add(db, "len", 1, fnLen, nullptr);
    add(db, "datalength", 1, fnDataLength, nullptr);
    add(db, "charindex", 2, fnCharIndex, nullptr);
    add(db, "charindex", 3, fnCharIndex, nullptr);
    add(db, "space", 1, fnSpace, nullptr);
    add(db, "replicate", 2, fnReplicate, nullptr);
    add(db, "reverse", 1, fnReverse, nullptr);
    add(db, "quotename", 1, fnQuoteName, nullptr);
    add(db, "quotename", 2, fnQuoteName, nullptr);
    add(db, "isnumeric", 1, fnIsNumeric, nullptr);
    add(db, "isdate", 1, fnIsDate, nullptr);
    add(db, "newid", 0, fnNewId, nullptr, false);
    add(db, "floor", 1, fnUnary<std::floor>, nullptr);
    add(db, "ceiling", 1, fnUnary<std::ceil>, nullptr);
    add(db, "sqrt", 1, fnUnary<std::sqrt>, nullptr);
    add(db, "sign", 1, fnUnary<signOf>, nullptr);
    add(db, "square", 1, fnUnary<squareOf>, nullptr);
    add(db, "exp", 1, fnUnary<std::exp>, nullptr);
    add(db, "log", 1, fnUnary<std::log>, nullptr);
    add(db, "sin", 1, fnUnary<std::sin>, nullptr);
    add(db, "cos", 1, fnUnary<std::cos>, nullptr);
    add(db, "tan", 1, fnUnary<std::tan>, nullptr);
    add(db, "power", 2, fnPower, nullptr);
    add(db, "pi", 0, fnPi, nullptr);
    add(db, "str", 1, fnStr, nullptr);
    add(db, "str", 2, fnStr, nullptr);
    add(db, "str", 3, fnStr, nullptr);
    add(db, "ts_datepart", 2, fnDatePart, nullptr);
    add(db, "ts_datename", 2, fnDateName, nullptr);
    add(db, "ts_dateadd", 3, fnDateAdd, nullptr);
    add(db, "ts_datediff", 3, fnDateDiff, nullptr);
    static const char y[] = "y", m[] = "m", d[] = "d";
    add(db, "year", 1, fnYMD, const_cast<char*>(y));
    add(db, "month", 1, fnYMD, const_cast<char*>(m));
    add(db, "day", 1, fnYMD, const_cast<char*>(d));
    if (!ctx)
        return;
    registerCatalogFunctions(db, ctx);
}

} // namespace ts
