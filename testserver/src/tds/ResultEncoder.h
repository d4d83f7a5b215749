#pragma once
// Encodes a result's COLMETADATA and its ROW tokens from the engine's column descriptions and
// canonical text values, as SQL Server puts each type on the wire.

#include "engine/Engine.h"
#include "tds/Bytes.h"

#include <cstdint>
#include <vector>

namespace ts::tds {

class ResultEncoder {
public:
    // `tds72` false: TDS 7.1, which has 2-byte user types and no max types (those go out as
    // text, ntext and image, as SQL Server sends them to a 7.1 client).
    ResultEncoder(const std::vector<ColumnMeta>& columns, bool tds72);

    void appendMetadata(Bytes& out) const;
    // Appends one ROW token. A value that cannot be read as its column's type is sent as NULL.
    void appendRow(Bytes& out, const std::vector<Value>& values) const;

private:
    enum class Wire : std::uint8_t {
        IntN, BitN, DecimalN, MoneyN, FloatN, DateTimeN, Guid,
        Char, VarChar, NChar, NVarChar, Binary, VarBinary,   // 16-bit lengths, or PLP when max
        Text, NText, Image,
    };
    struct Column {
        ColumnMeta meta;
        Wire wire = Wire::IntN;
        std::uint8_t typeByte = 0;
        int size = 0;           // fixed width (IntN, MoneyN, ...), or max bytes for the 16-bit types
        bool plp = false;       // (n)varchar(max) / varbinary(max): partially length-prefixed
        bool fixed = false;     // NOT NULL int, bit, money, float, datetime: the fixed-width type, no length byte
        int precision = 0;
        int scale = 0;
    };

    static std::uint8_t fixedTypeByte(Wire w, int size);
    void appendValue(Bytes& out, const Column& c, const Value& v) const;
    void appendNullableValue(Bytes& out, const Column& c, const std::string& v) const;
    static void appendNull(Bytes& out, const Column& c);
    static bool appendText(Bytes& out, const Column& c, const std::string& v);

    std::vector<Column> m_columns;
    bool m_tds72 = true;
};

} // namespace ts::tds
