#include "core/compare/SnapshotFile.h"
#include "core/browser/SafeFile.h"
#include "core/catalog/ObjectKind.h"
#include "core/compare/SnapshotError.h"
#include "core/shell/Failure.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <cmath>
#include <initializer_list>

namespace kelvaro {

namespace {

const char* const FormatName = "kelvaroscan-schema-snapshot";

// A JSON string: UTF-8, control characters and lone surrogates (a UCS-2 name may hold one)
// escaped, so that the text reads back to the very same code units.
void appendString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const auto escape = [&out](char16_t c) {
        out += "\\u";
        out += hex[(c >> 12) & 0xF];
        out += hex[(c >> 8) & 0xF];
        out += hex[(c >> 4) & 0xF];
        out += hex[c & 0xF];
    };
    out += '"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'"':
            out += "\\\"";
            continue;
        case u'\\':
            out += "\\\\";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            escape(c);
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n
                   && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            escape(c);
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    out += '"';
}

// One object on one line, members in the order given.
class Line {
public:
    explicit Line(QByteArray& out) : m_out(out) { m_out += '{'; }
    Line& text(const char* key, const QString& value)
    {
        this->key(key);
        appendString(m_out, value);
        return *this;
    }
    Line& flag(const char* key, bool value)
    {
        this->key(key);
        m_out += value ? "true" : "false";
        return *this;
    }
    // The member that opens an array: the line ends after it.
    void open(const char* key)
    {
        this->key(key);
        m_out += '[';
    }
    void close() { m_out += '}'; }

private:
    void key(const char* name)
    {
        if (!m_first)
            m_out += ", ";
        m_first = false;
        m_out += '"';
        m_out += name;
        m_out += "\": ";
    }
    QByteArray& m_out;
    bool m_first = true;
};

QString takenText(const QDateTime& taken)
{
    return taken.toUTC().toString(Qt::ISODate);
}

// The canonical text; without the checksum and "taken" when asked (what the checksum covers).
QByteArray serialise(const SchemaSnapshot& s, bool whole)
{
    QByteArray out;
    qsizetype columns = 0;
    for (const SnapshotTable& table : s.tables)
        columns += table.columns.size();
    out.reserve(400 + s.tables.size() * 80 + columns * 100
                + (s.details ? (s.details->constraints.size() + s.details->indexes.size()
                                + s.details->foreignKeys.size())
                                   * 100
                             : 0));
    const auto member = [&out](const char* indent, const char* key, const QString& value,
                               bool comma) {
        out += indent;
        out += '"';
        out += key;
        out += "\": ";
        appendString(out, value);
        out += comma ? ",\n" : "\n";
    };
    out += "{\n";
    member("  ", "format", QString::fromLatin1(FormatName), true);
    out += "  \"formatVersion\": " + QByteArray::number(SnapshotFile::FormatVersion) + ",\n";
    if (whole) {
        member("  ", "checksum", SnapshotFile::checksum(s), true);
        member("  ", "taken", takenText(s.origin.taken), true);
    }
    member("  ", "program", s.origin.program, true);
    out += "  \"source\": {\n";
    member("    ", "server", s.origin.server, true);
    member("    ", "database", s.origin.database, true);
    member("    ", "serverVersion", s.origin.serverVersion, true);
    member("    ", "collation", s.origin.collation, false);
    out += "  },\n";
    out += "  \"tables\": [";
    for (qsizetype t = 0; t < s.tables.size(); ++t) {
        const SnapshotTable& table = s.tables[t];
        out += t == 0 ? "\n    " : ",\n    ";
        Line line(out);
        line.text("owner", table.owner).text("name", table.name).open("columns");
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            const SnapshotColumn& column = table.columns[c];
            out += c == 0 ? "\n      " : ",\n      ";
            Line(out)
                .text("name", column.name)
                .text("type", column.type)
                .flag("nullable", column.nullable)
                .flag("primaryKey", column.primaryKey)
                .flag("foreignKey", column.foreignKey)
                .close();
        }
        out += table.columns.isEmpty() ? "]" : "\n    ]";
        line.close();
    }
    out += s.tables.isEmpty() ? "]" : "\n  ]";
    if (s.details) {
        out += ",\n  \"details\": {\n";
        const auto group = [&out](const char* key, const auto& items, auto write, bool comma) {
            out += "    \"";
            out += key;
            out += "\": [";
            for (qsizetype i = 0; i < items.size(); ++i) {
                out += i == 0 ? "\n      " : ",\n      ";
                Line line(out);
                write(line, items[i]);
                line.close();
            }
            out += items.isEmpty() ? "]" : "\n    ]";
            out += comma ? ",\n" : "\n";
        };
        group(
            "constraints", s.details->constraints,
            [](Line& line, const SnapshotDetails::Constraint& c) {
                line.text("table", c.table).text("name", c.name).text("check", c.check);
            },
            true);
        group(
            "indexes", s.details->indexes,
            [](Line& line, const SnapshotDetails::IndexColumn& c) {
                line.text("table", c.table).text("index", c.index).text("column", c.column);
            },
            true);
        group(
            "foreignKeys", s.details->foreignKeys,
            [](Line& line, const SnapshotDetails::ForeignKey& c) {
                line.text("name", c.name)
                    .text("table", c.table)
                    .text("column", c.column)
                    .text("referencedTable", c.referencedTable)
                    .text("referencedColumn", c.referencedColumn);
            },
            false);
        out += "  }";
    }
    if (!s.objectKinds.isEmpty()) {
        out += ",\n  \"objects\": {\n    \"kinds\": [";
        for (qsizetype k = 0; k < s.objectKinds.size(); ++k) {
            if (k > 0)
                out += ", ";
            appendString(out, ObjectKinds::name(s.objectKinds[k]));
        }
        out += "],\n    \"caseSensitive\": ";
        out += s.objectNamesCaseSensitive ? "true" : "false";
        out += ",\n    \"items\": [";
        for (qsizetype i = 0; i < s.objects.size(); ++i) {
            const SnapshotObject& o = s.objects[i];
            out += i == 0 ? "\n      " : ",\n      ";
            Line(out)
                .text("kind", ObjectKinds::name(o.kind))
                .text("owner", o.owner)
                .text("name", o.name)
                .text("parent", o.parent)
                .flag("encrypted", o.encrypted)
                .text("definition", o.definition)
                .close();
        }
        out += s.objects.isEmpty() ? "]\n  }" : "\n    ]\n  }";
    }
    out += "\n}\n";
    return out;
}

// A text from the file in a message: one line, and short.
QString shown(const QString& text)
{
    QString out = text.left(40);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph || c.isSurrogate())
            c = QLatin1Char('?');
    return text.size() > 40 ? out + QStringLiteral("...") : out;
}

// Reads the parsed document, checking the kind of every member; the first fault ends it.
class Reader {
public:
    explicit Reader(const QString& fileName) : m_fileName(fileName) { }

    [[noreturn]] void damaged(const QString& where, const QString& what) const
    {
        throw SnapshotError(SnapshotError::BadFormat, m_fileName,
                            QStringLiteral("is damaged: ") + where + QLatin1Char(' ') + what);
    }

    QJsonObject object(const QJsonValue& value, const QString& where,
                       std::initializer_list<const char*> members) const
    {
        if (!value.isObject())
            damaged(where, value.isUndefined() ? QStringLiteral("is missing")
                                               : QStringLiteral("is not an object"));
        const QJsonObject o = value.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            bool known = false;
            for (const char* member : members)
                known = known || it.key() == QLatin1String(member);
            if (!known)
                damaged(where, QStringLiteral("has an unknown member \"") + shown(it.key())
                                   + QStringLiteral("\""));
        }
        return o;
    }

    QJsonArray array(const QJsonObject& o, const char* key, const QString& where) const
    {
        const QJsonValue value = o.value(QLatin1String(key));
        if (!value.isArray())
            damaged(member(where, key), value.isUndefined() ? QStringLiteral("is missing")
                                                            : QStringLiteral("is not a list"));
        return value.toArray();
    }

    QString text(const QJsonObject& o, const char* key, const QString& where) const
    {
        const QJsonValue value = o.value(QLatin1String(key));
        if (!value.isString())
            damaged(member(where, key), value.isUndefined() ? QStringLiteral("is missing")
                                                            : QStringLiteral("is not a text"));
        return value.toString();
    }

    bool flag(const QJsonObject& o, const char* key, const QString& where) const
    {
        const QJsonValue value = o.value(QLatin1String(key));
        if (!value.isBool())
            damaged(member(where, key), value.isUndefined()
                                            ? QStringLiteral("is missing")
                                            : QStringLiteral("is not true or false"));
        return value.toBool();
    }

    static QString member(const QString& where, const char* key)
    {
        return where.isEmpty() ? QString::fromLatin1(key)
                               : where + QLatin1Char('.') + QLatin1String(key);
    }
    static QString item(const QString& where, qsizetype i)
    {
        return where + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    }

private:
    QString m_fileName;
};

// The JSON values in the text, counted by their separators outside strings, without parsing it.
qint64 valueCount(const QByteArray& bytes)
{
    qint64 values = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == ':' || c == '[' || c == '{') {
            ++values;
        }
    }
    return values;
}

QString sizeText(qint64 bytes)
{
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

QString SnapshotFile::checksum(const SchemaSnapshot& snapshot)
{
    return QStringLiteral("sha256:")
           + QString::fromLatin1(
               QCryptographicHash::hash(serialise(snapshot, false), QCryptographicHash::Sha256)
                   .toHex());
}

QByteArray SnapshotFile::toJson(const SchemaSnapshot& snapshot)
{
    return serialise(snapshot, true);
}

SchemaSnapshot SnapshotFile::fromJson(const QByteArray& bytes, const QString& fileName)
{
    if (bytes.isEmpty())
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is empty, not a snapshot"));
    if (bytes.size() > MaxFileSize)
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is larger than a snapshot may be (at most ")
                                + sizeText(MaxFileSize) + QLatin1Char(')'));
    if (!bytes.trimmed().startsWith('{'))
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is not a Kelvaroscan schema snapshot"));
    if (valueCount(bytes) > MaxValues)
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("holds more items than a snapshot may (at most ")
                                + QString::number(MaxValues) + QLatin1Char(')'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // A file that stops short: cut off while it was copied or written.
        if (error.offset >= bytes.trimmed().size() - 1
            && error.error != QJsonParseError::GarbageAtEnd)
            throw SnapshotError(
                SnapshotError::BadFormat, fileName,
                QStringLiteral("is truncated: it ends in the middle of the snapshot"));
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is damaged: no valid JSON at byte ")
                                + QString::number(error.offset) + QStringLiteral(" (")
                                + error.errorString() + QLatin1Char(')'));
    }
    if (!document.isObject()
        || document.object().value(QLatin1String("format")).toString() != QLatin1String(FormatName))
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is not a Kelvaroscan schema snapshot"));
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QLatin1String("formatVersion"));
    const double number = version.toDouble(-1);
    if (!version.isDouble() || number < 1 || number != std::floor(number))
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is damaged: formatVersion is not a version number"));
    if (number > FormatVersion)
        throw SnapshotError(
            SnapshotError::BadFormat, fileName,
            QStringLiteral("was written by a newer Kelvaroscan (snapshot format ")
                + (number < 1e9 ? QString::number(qint64(number)) : QStringLiteral("?"))
                + QStringLiteral("); this version reads format ") + QString::number(FormatVersion)
                + QStringLiteral(": take the snapshot again, or use the newer version"));

    const Reader r(fileName);
    r.object(root, QString(),
             {"format", "formatVersion", "checksum", "taken", "program", "source", "tables",
              "details", "objects"});
    SchemaSnapshot s;
    const QString checksum = r.text(root, "checksum", QString());
    const QString taken = r.text(root, "taken", QString());
    s.origin.taken = QDateTime::fromString(taken, Qt::ISODate);
    if (!s.origin.taken.isValid())
        r.damaged(QStringLiteral("taken"), QStringLiteral("is not a date and time"));
    s.origin.taken = s.origin.taken.toUTC();
    s.origin.program = r.text(root, "program", QString());
    const QJsonObject source =
        r.object(root.value(QLatin1String("source")), QStringLiteral("source"),
                 {"server", "database", "serverVersion", "collation"});
    s.origin.server = r.text(source, "server", QStringLiteral("source"));
    s.origin.database = r.text(source, "database", QStringLiteral("source"));
    s.origin.serverVersion = r.text(source, "serverVersion", QStringLiteral("source"));
    s.origin.collation = r.text(source, "collation", QStringLiteral("source"));

    const QJsonArray tables = r.array(root, "tables", QString());
    s.tables.reserve(tables.size());
    for (qsizetype t = 0; t < tables.size(); ++t) {
        const QString where = Reader::item(QStringLiteral("tables"), t);
        const QJsonObject o = r.object(tables[t], where, {"owner", "name", "columns"});
        SnapshotTable table;
        table.owner = r.text(o, "owner", where);
        table.name = r.text(o, "name", where);
        if (table.name.isEmpty())
            r.damaged(Reader::member(where, "name"), QStringLiteral("is empty"));
        const QJsonArray columns = r.array(o, "columns", where);
        table.columns.reserve(columns.size());
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString at = Reader::item(Reader::member(where, "columns"), c);
            const QJsonObject co =
                r.object(columns[c], at, {"name", "type", "nullable", "primaryKey", "foreignKey"});
            SnapshotColumn column;
            column.name = r.text(co, "name", at);
            column.type = r.text(co, "type", at);
            column.nullable = r.flag(co, "nullable", at);
            column.primaryKey = r.flag(co, "primaryKey", at);
            column.foreignKey = r.flag(co, "foreignKey", at);
            table.columns.push_back(std::move(column));
        }
        s.tables.push_back(std::move(table));
    }

    if (root.contains(QLatin1String("details"))) {
        const QJsonObject d =
            r.object(root.value(QLatin1String("details")), QStringLiteral("details"),
                     {"constraints", "indexes", "foreignKeys"});
        SnapshotDetails details;
        const QJsonArray constraints = r.array(d, "constraints", QStringLiteral("details"));
        for (qsizetype i = 0; i < constraints.size(); ++i) {
            const QString at = Reader::item(QStringLiteral("details.constraints"), i);
            const QJsonObject o = r.object(constraints[i], at, {"table", "name", "check"});
            details.constraints.push_back(
                {r.text(o, "table", at), r.text(o, "name", at), r.text(o, "check", at)});
        }
        const QJsonArray indexes = r.array(d, "indexes", QStringLiteral("details"));
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const QString at = Reader::item(QStringLiteral("details.indexes"), i);
            const QJsonObject o = r.object(indexes[i], at, {"table", "index", "column"});
            details.indexes.push_back(
                {r.text(o, "table", at), r.text(o, "index", at), r.text(o, "column", at)});
        }
        const QJsonArray foreignKeys = r.array(d, "foreignKeys", QStringLiteral("details"));
        for (qsizetype i = 0; i < foreignKeys.size(); ++i) {
            const QString at = Reader::item(QStringLiteral("details.foreignKeys"), i);
            const QJsonObject o =
                r.object(foreignKeys[i], at,
                         {"name", "table", "column", "referencedTable", "referencedColumn"});
            details.foreignKeys.push_back(
                {r.text(o, "name", at), r.text(o, "table", at), r.text(o, "column", at),
                 r.text(o, "referencedTable", at), r.text(o, "referencedColumn", at)});
        }
        s.details = std::move(details);
    }

    if (root.contains(QLatin1String("objects"))) {
        const QJsonObject o = r.object(root.value(QLatin1String("objects")),
                                       QStringLiteral("objects"),
                                       {"kinds", "caseSensitive", "items"});
        const auto kindOf = [&r](const QJsonValue& value, const QString& where) {
            const std::optional<ObjectKind> kind =
                value.isString() ? ObjectKinds::fromName(value.toString()) : std::nullopt;
            if (!kind)
                r.damaged(where, QStringLiteral("is no object kind"));
            return *kind;
        };
        const QJsonArray kinds = r.array(o, "kinds", QStringLiteral("objects"));
        for (qsizetype k = 0; k < kinds.size(); ++k) {
            const QString at = Reader::item(QStringLiteral("objects.kinds"), k);
            const ObjectKind kind = kindOf(kinds[k], at);
            if (s.objectKinds.contains(kind))
                r.damaged(at, QStringLiteral("names a kind twice"));
            s.objectKinds << kind;
        }
        if (s.objectKinds.isEmpty())
            r.damaged(QStringLiteral("objects.kinds"), QStringLiteral("is empty"));
        s.objectNamesCaseSensitive = r.flag(o, "caseSensitive", QStringLiteral("objects"));
        const QJsonArray items = r.array(o, "items", QStringLiteral("objects"));
        s.objects.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString at = Reader::item(QStringLiteral("objects.items"), i);
            const QJsonObject item = r.object(
                items[i], at, {"kind", "owner", "name", "parent", "encrypted", "definition"});
            SnapshotObject object;
            object.kind = kindOf(item.value(QLatin1String("kind")), Reader::member(at, "kind"));
            if (!s.objectKinds.contains(object.kind))
                r.damaged(Reader::member(at, "kind"), QStringLiteral("is not among objects.kinds"));
            object.owner = r.text(item, "owner", at);
            object.name = r.text(item, "name", at);
            object.parent = r.text(item, "parent", at);
            object.encrypted = r.flag(item, "encrypted", at);
            object.definition = r.text(item, "definition", at);
            s.objects.push_back(std::move(object));
        }
    }

    if (checksum != SnapshotFile::checksum(s))
        throw SnapshotError(
            SnapshotError::BadFormat, fileName,
            QStringLiteral("is damaged or was edited: its content does not match its checksum"));
    return s;
}

void SnapshotFile::write(const QString& fileName, const SchemaSnapshot& snapshot)
{
    // Readable by the team that keeps it, writable by its owner alone, whatever the umask.
    try {
        SafeFile::write(fileName, toJson(snapshot),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    } catch (const Failure& failure) {
        throw SnapshotError(SnapshotError::FileAccessError, fileName,
                            QStringLiteral("could not be written (") + failure.description()
                                + QLatin1Char(')'));
    }
}

SchemaSnapshot SnapshotFile::read(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        throw SnapshotError(SnapshotError::FileAccessError, fileName,
                            QStringLiteral("no such file"));
    if (info.isDir())
        throw SnapshotError(SnapshotError::FileAccessError, fileName,
                            QStringLiteral("is a folder, not a snapshot file"));
    if (!info.isFile())
        throw SnapshotError(
            SnapshotError::FileAccessError, fileName,
            QStringLiteral("is not a regular file (a device or a pipe), not a snapshot file"));
    if (info.size() > MaxFileSize)
        throw SnapshotError(SnapshotError::BadFormat, fileName,
                            QStringLiteral("is ") + sizeText(info.size())
                                + QStringLiteral(", larger than a snapshot may be (at most ")
                                + sizeText(MaxFileSize) + QLatin1Char(')'));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw SnapshotError(SnapshotError::FileAccessError, fileName,
                            QStringLiteral("cannot be read (") + file.errorString()
                                + QLatin1Char(')'));
    // The file may grow after the size was looked at: never more than the limit and one byte.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw SnapshotError(SnapshotError::FileAccessError, fileName,
                            QStringLiteral("cannot be read (") + file.errorString()
                                + QLatin1Char(')'));
    return fromJson(bytes, fileName);
}

} // namespace kelvaro
