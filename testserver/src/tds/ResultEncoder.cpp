#include "tds/ResultEncoder.h"

#include "tds/TextCodec.h"
#include "tds/Tokens.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace ts::tds {

namespace {

using u128 = unsigned __int128;

// Beyond this a further digit could overflow; 38 digits (decimal's limit) stay well below it.
constexpr u128 kMaxBeforeDigit = (~u128(0) - 9) / 10;

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool parseInt64(std::string_view s, long long& v)
{
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseDouble(std::string_view s, double& v)
{
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Reads plain decimal text ("-12.345") as a magnitude scaled by 10^scale, rounding half away
// from zero. Exponent text is accepted through a double (the engine may hand float results).
bool parseScaled(std::string_view s, int scale, bool& negative, u128& magnitude)
{
    s = trimmed(s);
    negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.find_first_of("eE") != std::string_view::npos) {
        double d = 0;
        if (!parseDouble(s, d) || d < 0)
            return false;
        for (int k = 0; k < scale; ++k)
            d *= 10;
        if (d >= 1e38)
            return false;
        magnitude = static_cast<u128>(d + 0.5);
        return true;
    }
    u128 m = 0;
    int fracDigits = 0;
    int excessDigits = 0;
    bool seenPoint = false;
    bool anyDigit = false;
    bool roundUp = false;
    for (const char c : s) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        anyDigit = true;
        if (seenPoint && fracDigits == scale) {
            // The first digit beyond the scale decides the rounding.
            if (excessDigits++ == 0 && c >= '5')
                roundUp = true;
            continue;
        }
        if (m > kMaxBeforeDigit)
            return false;
        m = m * 10 + static_cast<unsigned>(c - '0');
        if (seenPoint)
            ++fracDigits;
    }
    if (!anyDigit)
        return false;
    for (; fracDigits < scale; ++fracDigits) {
        if (m > kMaxBeforeDigit)
            return false;
        m *= 10;
    }
    if (roundUp)
        m += 1;
    magnitude = m;
    if (m == 0)
        negative = false;
    return true;
}

long long daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// "YYYY-MM-DD[ HH:MM[:SS[.fff]]]" (a 'T' may separate date and time).
bool parseDateTime(std::string_view s, long long& days, long long& msOfDay)
{
    s = trimmed(s);
    auto num = [&](std::size_t at, std::size_t len, int& out) {
        if (at + len > s.size())
            return false;
        const auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
        return r.ec == std::errc() && r.ptr == s.data() + at + len;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    long long ms = 0;
    if (s.size() > 10) {
        if ((s[10] != ' ' && s[10] != 'T') || !num(11, 2, h) || s.size() < 16 || s[13] != ':' || !num(14, 2, mi))
            return false;
        if (s.size() > 16) {
            if (s[16] != ':' || !num(17, 2, sec))
                return false;
            if (s.size() > 19) {
                if (s[19] != '.')
                    return false;
                long long frac = 0;
                int digits = 0;
                for (std::size_t i = 20; i < s.size(); ++i) {
                    if (s[i] < '0' || s[i] > '9')
                        return false;
                    if (digits < 3) {
                        frac = frac * 10 + (s[i] - '0');
                        ++digits;
                    }
                }
                while (digits < 3) {
                    frac *= 10;
                    ++digits;
                }
                ms = frac;
            }
        }
    }
    days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - daysFromCivil(1900, 1, 1);
    msOfDay = ((h * 60LL + mi) * 60 + sec) * 1000 + ms;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "6F9619FF-8B86-D011-B42D-00C04FC964FF" in SQL Server's byte order: the first three groups
// little-endian, the last two as written.
bool parseGuid(std::string_view s, std::uint8_t out[16])
{
    s = trimmed(s);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    std::uint8_t raw[16];
    int n = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '-') {
            ++i;
            continue;
        }
        if (i + 1 >= s.size() || n == 16)
            return false;
        const int hi = hexDigit(s[i]);
        const int lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        raw[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (n != 16)
        return false;
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int k = 0; k < 16; ++k)
        out[k] = raw[order[k]];
    return true;
}

void patchU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void patchU64(Bytes& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int decimalSize(int precision)
{
    if (precision <= 9)
        return 5;
    if (precision <= 19)
        return 9;
    if (precision <= 28)
        return 13;
    return 17;
}

constexpr std::uint64_t kPlpNull = ~0ULL;

// The fixed-width counterparts of the nullable types ([MS-TDS] 2.2.5.4.1); 0 when there is none.
std::uint8_t fixedTypeByteOf(bool intN, bool bitN, bool moneyN, bool floatN, bool dateTimeN, int size)
{
    if (intN)
        return size == 1 ? 0x30 : size == 2 ? 0x34 : size == 4 ? 0x38 : 0x7F;    // INT1 INT2 INT4 INT8
    if (bitN)
        return 0x32;                                                            // BIT
    if (moneyN)
        return size == 4 ? 0x7A : 0x3C;                                         // MONEY4 MONEY
    if (floatN)
        return size == 4 ? 0x3B : 0x3E;                                         // FLT4 FLT8
    if (dateTimeN)
        return size == 4 ? 0x3A : 0x3D;                                         // DATETIM4 DATETIME
    return 0;
}

} // namespace

std::uint8_t ResultEncoder::fixedTypeByte(Wire w, int size)
{
    return fixedTypeByteOf(w == Wire::IntN, w == Wire::BitN, w == Wire::MoneyN, w == Wire::FloatN, w == Wire::DateTimeN,
                           size);
}

ResultEncoder::ResultEncoder(const std::vector<ColumnMeta>& columns, bool tds72)
    : m_tds72(tds72)
{
    m_columns.reserve(columns.size());
    for (const ColumnMeta& meta : columns) {
        Column c;
        c.meta = meta;
        const int len = meta.length;
        auto variable = [&](Wire w, std::uint8_t type, int maxBytes, bool canBeMax) {
            c.wire = w;
            c.typeByte = type;
            if (canBeMax && (len < 0 || len > 8000) && !tds72) {
                c.wire = w == Wire::VarChar ? Wire::Text : w == Wire::NVarChar ? Wire::NText : Wire::Image;
                c.typeByte = w == Wire::VarChar ? 0x23 : w == Wire::NVarChar ? 0x63 : 0x22;
                c.size = w == Wire::NVarChar ? 0x7FFFFFFE : 0x7FFFFFFF;
            } else if (canBeMax && (len < 0 || len > 8000)) {
                c.plp = true;
                c.size = -1;
            } else {
                c.size = std::clamp(len <= 0 ? maxBytes : len, 1, 8000);
            }
        };
        switch (meta.type) {
        case SqlType::TinyInt: c.wire = Wire::IntN; c.typeByte = 0x26; c.size = 1; break;
        case SqlType::SmallInt: c.wire = Wire::IntN; c.typeByte = 0x26; c.size = 2; break;
        case SqlType::Int: c.wire = Wire::IntN; c.typeByte = 0x26; c.size = 4; break;
        case SqlType::BigInt: c.wire = Wire::IntN; c.typeByte = 0x26; c.size = 8; break;
        case SqlType::Bit: c.wire = Wire::BitN; c.typeByte = 0x68; c.size = 1; break;
        case SqlType::Decimal:
        case SqlType::Numeric:
            c.wire = Wire::DecimalN;
            c.typeByte = meta.type == SqlType::Decimal ? 0x6A : 0x6C;
            c.precision = std::clamp(meta.precision <= 0 ? 18 : meta.precision, 1, 38);
            c.scale = std::clamp(meta.scale, 0, c.precision);
            c.size = decimalSize(c.precision);
            break;
        case SqlType::Money: c.wire = Wire::MoneyN; c.typeByte = 0x6E; c.size = 8; break;
        case SqlType::SmallMoney: c.wire = Wire::MoneyN; c.typeByte = 0x6E; c.size = 4; break;
        case SqlType::Float: c.wire = Wire::FloatN; c.typeByte = 0x6D; c.size = 8; break;
        case SqlType::Real: c.wire = Wire::FloatN; c.typeByte = 0x6D; c.size = 4; break;
        case SqlType::DateTime: c.wire = Wire::DateTimeN; c.typeByte = 0x6F; c.size = 8; break;
        case SqlType::SmallDateTime: c.wire = Wire::DateTimeN; c.typeByte = 0x6F; c.size = 4; break;
        case SqlType::UniqueIdentifier: c.wire = Wire::Guid; c.typeByte = 0x24; c.size = 16; break;
        case SqlType::Char: variable(Wire::Char, 0xAF, 1, false); break;
        case SqlType::VarChar: variable(Wire::VarChar, 0xA7, 8000, true); break;
        case SqlType::NChar: variable(Wire::NChar, 0xEF, 2, false); break;
        case SqlType::NVarChar: variable(Wire::NVarChar, 0xE7, 8000, true); break;
        case SqlType::Binary: variable(Wire::Binary, 0xAD, 1, false); break;
        case SqlType::VarBinary: variable(Wire::VarBinary, 0xA5, 8000, true); break;
        case SqlType::Text: c.wire = Wire::Text; c.typeByte = 0x23; c.size = 0x7FFFFFFF; break;
        case SqlType::NText: c.wire = Wire::NText; c.typeByte = 0x63; c.size = 0x7FFFFFFE; break;
        case SqlType::Image: c.wire = Wire::Image; c.typeByte = 0x22; c.size = 0x7FFFFFFF; break;
        }
        // UCS-2 sizes are even.
        if ((c.wire == Wire::NChar || c.wire == Wire::NVarChar) && !c.plp)
            c.size = std::max(2, c.size & ~1);
        // SQL Server describes a NOT NULL column of these types by its fixed-width type (INT4, not
        // INTN), whose values carry no length; decimal and uniqueidentifier keep their nullable types.
        if (!meta.nullable) {
            if (const std::uint8_t t = fixedTypeByte(c.wire, c.size)) {
                c.typeByte = t;
                c.fixed = true;
            }
        }
        m_columns.push_back(std::move(c));
    }
}

void ResultEncoder::appendMetadata(Bytes& out) const
{
    out.push_back(static_cast<std::uint8_t>(Token::ColMetadata));
    putU16(out, static_cast<std::uint16_t>(m_columns.size()));
    for (const Column& c : m_columns) {
        if (m_tds72)
            putU32(out, 0); // user type
        else
            putU16(out, 0);
        // Flags: nullable, updatability unknown, identity.
        putU16(out, static_cast<std::uint16_t>((c.meta.nullable ? 0x0001 : 0) | 0x0008 | (c.meta.identity ? 0x0010 : 0)));
        out.push_back(c.typeByte);
        if (c.fixed) {
            putBVarChar(out, c.meta.name);
            continue;
        }
        switch (c.wire) {
        case Wire::IntN:
        case Wire::BitN:
        case Wire::MoneyN:
        case Wire::FloatN:
        case Wire::DateTimeN:
        case Wire::Guid:
            out.push_back(static_cast<std::uint8_t>(c.size));
            break;
        case Wire::DecimalN:
            out.push_back(static_cast<std::uint8_t>(c.size));
            out.push_back(static_cast<std::uint8_t>(c.precision));
            out.push_back(static_cast<std::uint8_t>(c.scale));
            break;
        case Wire::Char:
        case Wire::VarChar:
        case Wire::NChar:
        case Wire::NVarChar:
            putU16(out, c.plp ? 0xFFFF : static_cast<std::uint16_t>(c.size));
            putRaw(out, kCollation, sizeof kCollation);
            break;
        case Wire::Binary:
        case Wire::VarBinary:
            putU16(out, c.plp ? 0xFFFF : static_cast<std::uint16_t>(c.size));
            break;
        case Wire::Text:
        case Wire::NText:
        case Wire::Image:
            putU32(out, static_cast<std::uint32_t>(c.size));
            if (c.wire != Wire::Image)
                putRaw(out, kCollation, sizeof kCollation);
            // The table name: no parts (7.2 on), an empty US_VARCHAR before.
            if (m_tds72)
                out.push_back(0);
            else
                putU16(out, 0);
            break;
        }
        putBVarChar(out, c.meta.name);
    }
}

void ResultEncoder::appendRow(Bytes& out, const std::vector<Value>& values) const
{
    out.push_back(static_cast<std::uint8_t>(Token::Row));
    static const Value kNull;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        appendValue(out, m_columns[i], i < values.size() ? values[i] : kNull);
}

void ResultEncoder::appendNull(Bytes& out, const Column& c)
{
    switch (c.wire) {
    case Wire::Char:
    case Wire::VarChar:
    case Wire::NChar:
    case Wire::NVarChar:
    case Wire::Binary:
    case Wire::VarBinary:
        if (c.plp)
            putU64(out, kPlpNull);
        else
            putU16(out, 0xFFFF);
        break;
    default:
        // Fixed-width nullable types and the text pointer of text/ntext/image: a zero length.
        out.push_back(0);
        break;
    }
}

bool ResultEncoder::appendText(Bytes& out, const Column& c, const std::string& v)
{
    switch (c.wire) {
    case Wire::Char:
    case Wire::VarChar:
    case Wire::NChar:
    case Wire::NVarChar:
    case Wire::Binary:
    case Wire::VarBinary: {
        const bool wide = c.wire == Wire::NChar || c.wire == Wire::NVarChar;
        const bool binary = c.wire == Wire::Binary || c.wire == Wire::VarBinary;
        const std::size_t limit = c.plp ? SIZE_MAX : static_cast<std::size_t>(c.size);
        std::size_t lenAt = out.size();
        if (c.plp) {
            putU64(out, 0);
            putU32(out, 0);
        } else {
            putU16(out, 0);
        }
        const std::size_t dataAt = out.size();
        // Longer values than the declared size never go on the wire: SQL Server could not send them.
        if (binary)
            putRaw(out, v.data(), std::min(v.size(), limit));
        else if (wide)
            appendUtf16(out, v, limit == SIZE_MAX ? SIZE_MAX : limit / 2);
        else
            appendCp1252(out, v, limit);
        if (!c.plp && (c.wire == Wire::Char || c.wire == Wire::NChar || c.wire == Wire::Binary)) {
            // Fixed-length types are padded as the server stores them.
            const std::uint8_t pad = c.wire == Wire::Binary ? 0 : ' ';
            while (out.size() - dataAt < limit) {
                out.push_back(pad);
                if (wide)
                    out.push_back(0);
            }
        }
        const std::size_t n = out.size() - dataAt;
        if (c.plp) {
            patchU64(out, lenAt, n);
            patchU32(out, lenAt + 8, static_cast<std::uint32_t>(n));
            if (n > 0)
                putU32(out, 0); // terminator; an empty value's zero chunk already is one
        } else {
            patchU16(out, lenAt, static_cast<std::uint16_t>(n));
        }
        return true;
    }
    case Wire::Text:
    case Wire::NText:
    case Wire::Image: {
        out.push_back(16);
        static const std::uint8_t kTextPtr[16] = {0x54, 0x53, 0x54, 0x50, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        putRaw(out, kTextPtr, sizeof kTextPtr);
        putU64(out, 1); // timestamp
        const std::size_t lenAt = out.size();
        putU32(out, 0);
        if (c.wire == Wire::Image)
            putRaw(out, v.data(), v.size());
        else if (c.wire == Wire::NText)
            appendUtf16(out, v);
        else
            appendCp1252(out, v);
        patchU32(out, lenAt, static_cast<std::uint32_t>(out.size() - lenAt - 4));
        return true;
    }
    default:
        return false;
    }
}

void ResultEncoder::appendValue(Bytes& out, const Column& c, const Value& v) const
{
    if (c.fixed) {
        // A fixed-width type has no NULL: a value that cannot be read as the type is sent as zero.
        const std::size_t at = out.size();
        if (v)
            appendNullableValue(out, c, *v);
        if (out.size() == at + 1 + static_cast<std::size_t>(c.size)) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            out.resize(at);
            out.insert(out.end(), static_cast<std::size_t>(c.size), 0);
        }
        return;
    }
    if (!v) {
        appendNull(out, c);
        return;
    }
    appendNullableValue(out, c, *v);
}

void ResultEncoder::appendNullableValue(Bytes& out, const Column& c, const std::string& s) const
{
    switch (c.wire) {
    case Wire::IntN: {
        long long n = 0;
        if (!parseInt64(s, n)) {
            // Integer columns computed by the engine may carry "12.0".
            double d = 0;
            if (!parseDouble(s, d))
                break;
            n = static_cast<long long>(d);
        }
        out.push_back(static_cast<std::uint8_t>(c.size));
        for (int i = 0; i < c.size; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<unsigned long long>(n) >> (8 * i)));
        return;
    }
    case Wire::BitN: {
        const std::string_view t = trimmed(s);
        if (t.empty())
            break;
        out.push_back(1);
        out.push_back(t == "0" || t == "false" || t == "FALSE" ? 0 : 1);
        return;
    }
    case Wire::DecimalN: {
        bool neg = false;
        u128 m = 0;
        // A magnitude wider than the column's storage cannot be sent faithfully.
        if (!parseScaled(s, c.scale, neg, m) || (c.size < 17 && (m >> (8 * (c.size - 1))) != 0))
            break;
        out.push_back(static_cast<std::uint8_t>(c.size));
        out.push_back(neg ? 0 : 1);
        for (int i = 0; i < c.size - 1; ++i)
            out.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
        return;
    }
    case Wire::MoneyN: {
        bool neg = false;
        u128 m = 0;
        if (!parseScaled(s, 4, neg, m))
            break;
        // Outside money's range (an engine's rounded double, say) there is nothing true to send.
        const u128 limit = c.size == 4 ? (u128(1) << 31) : (u128(1) << 63);
        if (m > limit - (neg ? 0 : 1))
            break;
        const auto units = static_cast<long long>(neg ? -static_cast<__int128>(m) : static_cast<__int128>(m));
        out.push_back(static_cast<std::uint8_t>(c.size));
        if (c.size == 4) {
            putU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(units)));
        } else {
            const auto u = static_cast<unsigned long long>(units);
            putU32(out, static_cast<std::uint32_t>(u >> 32));
            putU32(out, static_cast<std::uint32_t>(u));
        }
        return;
    }
    case Wire::FloatN: {
        double d = 0;
        if (!parseDouble(s, d))
            break;
        out.push_back(static_cast<std::uint8_t>(c.size));
        if (c.size == 4) {
            const float f = static_cast<float>(d);
            putRaw(out, &f, 4);
        } else {
            putRaw(out, &d, 8);
        }
        return;
    }
    case Wire::DateTimeN: {
        long long days = 0, ms = 0;
        if (!parseDateTime(s, days, ms))
            break;
        out.push_back(static_cast<std::uint8_t>(c.size));
        if (c.size == 8) {
            long long ticks = (ms * 3 + 5) / 10;
            if (ticks >= 300LL * 86400) {
                ticks -= 300LL * 86400;
                ++days;
            }
            putU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(days)));
            putU32(out, static_cast<std::uint32_t>(ticks));
        } else {
            long long minutes = (ms + 30001) / 60000;
            if (minutes >= 1440) {
                minutes -= 1440;
                ++days;
            }
            putU16(out, static_cast<std::uint16_t>(days));
            putU16(out, static_cast<std::uint16_t>(minutes));
        }
        return;
    }
    case Wire::Guid: {
        std::uint8_t g[16];
        if (!parseGuid(s, g))
            break;
        out.push_back(16);
        putRaw(out, g, 16);
        return;
    }
    default:
        if (appendText(out, c, s))
            return;
        break;
    }
    appendNull(out, c);
}

} // namespace ts::tds
