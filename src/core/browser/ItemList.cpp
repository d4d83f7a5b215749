#include "core/browser/ItemList.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kelvaro {

namespace {

// A row record, in UTF-16 code units:
//   icon (2 units, low half first), cell count n (1 unit), n lengths, then the n texts.
// A length below 0xFFFF takes one unit; a longer one is 0xFFFF followed by 2 units.
constexpr qsizetype HeaderUnits = 3;
constexpr char16_t LongLength = 0xFFFF;
constexpr int MaxCells = 0xFFFF;
constexpr qsizetype ChunkUnits = qsizetype(1) << 20; // 2 MiB chunks at most
constexpr qsizetype FirstChunkUnits = qsizetype(1) << 11;
// A cleared list keeps its row index up to this many rows, for the next fill.
constexpr size_t KeptRowCapacity = 4096;
// Reclaim abandoned space only once it is both large and more than the live data.
constexpr qsizetype MinGarbageToCompact = qsizetype(1) << 20;

qsizetype lengthUnits(qsizetype length)
{
    return length < LongLength ? 1 : 3;
}

struct CellView {
    const char16_t* data = nullptr;
    qsizetype length = 0;
};

} // namespace

struct ItemList::Storage {
    struct Chunk {
        std::unique_ptr<char16_t[]> data;
        qsizetype capacity = 0;
        qsizetype used = 0;
    };

    // Where a row's record starts: chunk number in the high bits, offset in the low 40.
    static constexpr int OffsetBits = 40;
    static constexpr quint64 OffsetMask = (quint64(1) << OffsetBits) - 1;

    std::vector<Chunk> chunks;
    std::vector<quint64> rows;
    qsizetype usedUnits = 0;     // units written into chunks, abandoned ones included
    qsizetype garbageUnits = 0;  // units of records left behind or shrunk
    std::vector<CellView> cellScratch;
    std::vector<char16_t> recordScratch;

    static quint64 ref(qsizetype chunk, qsizetype offset)
    {
        return (quint64(chunk) << OffsetBits) | quint64(offset);
    }
    char16_t* at(quint64 r) const
    {
        return chunks[r >> OffsetBits].data.get() + (r & OffsetMask);
    }

    static int cellCount(const char16_t* record) { return record[2]; }
    static int iconOf(const char16_t* record)
    {
        return static_cast<int>(quint32(record[0]) | (quint32(record[1]) << 16));
    }
    static void setIconOf(char16_t* record, int icon)
    {
        record[0] = char16_t(quint32(icon) & 0xFFFF);
        record[1] = char16_t(quint32(icon) >> 16);
    }

    // Decodes the record's cells into out; returns the record's size in units.
    static qsizetype decode(const char16_t* record, std::vector<CellView>& out)
    {
        const int n = cellCount(record);
        out.resize(n);
        const char16_t* p = record + HeaderUnits;
        for (int i = 0; i < n; ++i) {
            qsizetype len = *p++;
            if (len == LongLength) {
                len = qsizetype(p[0]) | (qsizetype(p[1]) << 16);
                p += 2;
            }
            out[i].length = len;
        }
        for (int i = 0; i < n; ++i) {
            out[i].data = p;
            p += out[i].length;
        }
        return p - record;
    }

    static CellView cellOf(const char16_t* record, int column)
    {
        const int n = cellCount(record);
        if (column >= n)
            return {};
        const char16_t* p = record + HeaderUnits;
        qsizetype skip = 0;
        qsizetype length = 0;
        for (int i = 0; i < n; ++i) {
            qsizetype len = *p++;
            if (len == LongLength) {
                len = qsizetype(p[0]) | (qsizetype(p[1]) << 16);
                p += 2;
            }
            if (i < column)
                skip += len;
            else if (i == column)
                length = len;
        }
        return {p + skip, length};
    }

    static qsizetype recordUnits(const CellView* cells, int n)
    {
        qsizetype units = HeaderUnits;
        for (int i = 0; i < n; ++i)
            units += lengthUnits(cells[i].length) + cells[i].length;
        return units;
    }

    static void encode(char16_t* out, int icon, const CellView* cells, int n)
    {
        setIconOf(out, icon);
        out[2] = char16_t(n);
        char16_t* p = out + HeaderUnits;
        for (int i = 0; i < n; ++i) {
            const qsizetype len = cells[i].length;
            if (len < LongLength) {
                *p++ = char16_t(len);
            } else {
                *p++ = LongLength;
                *p++ = char16_t(quint64(len) & 0xFFFF);
                *p++ = char16_t(quint64(len) >> 16);
            }
        }
        for (int i = 0; i < n; ++i) {
            if (cells[i].length)
                std::memcpy(p, cells[i].data, size_t(cells[i].length) * sizeof(char16_t));
            p += cells[i].length;
        }
    }

    // Room for a record of units at the end of the storage.
    quint64 reserve(qsizetype units)
    {
        if (chunks.empty() || chunks.back().capacity - chunks.back().used < units) {
            Chunk chunk;
            const qsizetype size =
                chunks.empty() ? FirstChunkUnits : std::min(ChunkUnits, 2 * chunks.back().capacity);
            chunk.capacity = std::max(size, units);
            chunk.data.reset(new char16_t[size_t(chunk.capacity)]);
            chunks.push_back(std::move(chunk));
        }
        Chunk& last = chunks.back();
        const quint64 r = ref(qsizetype(chunks.size()) - 1, last.used);
        last.used += units;
        usedUnits += units;
        return r;
    }

    bool isTail(quint64 r, qsizetype units) const
    {
        return qsizetype(r >> OffsetBits) == qsizetype(chunks.size()) - 1
               && qsizetype(r & OffsetMask) + units == chunks.back().used;
    }

    // Stores a row's new record (in recordScratch, newUnits long) in place of its old one.
    void replace(int row, qsizetype oldUnits, qsizetype newUnits)
    {
        const quint64 r = rows[size_t(row)];
        char16_t* target = nullptr;
        if (isTail(r, oldUnits) && chunks.back().capacity - chunks.back().used >= newUnits - oldUnits) {
            chunks.back().used += newUnits - oldUnits;
            usedUnits += newUnits - oldUnits;
            target = at(r);
        } else if (newUnits <= oldUnits) {
            garbageUnits += oldUnits - newUnits;
            target = at(r);
        } else {
            garbageUnits += oldUnits;
            const quint64 moved = reserve(newUnits);
            rows[size_t(row)] = moved;
            target = at(moved);
        }
        std::memcpy(target, recordScratch.data(), size_t(newUnits) * sizeof(char16_t));
        if (garbageUnits > MinGarbageToCompact && garbageUnits > usedUnits - garbageUnits)
            compact();
    }

    // Rewrites the live records in row order into fresh chunks.
    void compact()
    {
        Storage fresh;
        std::vector<CellView> cells;
        for (quint64& r : rows) {
            const char16_t* record = at(r);
            const qsizetype units = decode(record, cells);
            const quint64 moved = fresh.reserve(units);
            std::memcpy(fresh.at(moved), record, size_t(units) * sizeof(char16_t));
            r = moved;
        }
        chunks = std::move(fresh.chunks);
        usedUnits = fresh.usedUnits;
        garbageUnits = 0;
    }

    void clear()
    {
        std::vector<Chunk>().swap(chunks);
        if (rows.capacity() > KeptRowCapacity)
            std::vector<quint64>().swap(rows);
        else
            rows.clear();
        usedUnits = 0;
        garbageUnits = 0;
    }
};

ItemList::ItemList(QObject* parent) : QObject(parent), m_storage(std::make_unique<Storage>()) {}

ItemList::~ItemList() = default;

void ItemList::addColumn(const QString& caption)
{
    m_captions.append(caption);
    if (m_updateDepth == 0) {
        const int first = m_announcedColumns;
        m_announcedColumns = int(m_captions.size());
        emit columnsAppended(first, m_announcedColumns - 1);
    }
}

void ItemList::clearColumns()
{
    emit columnsAboutToBeCleared();
    m_captions.clear();
    m_announcedColumns = 0;
    emit columnsCleared();
}

int ItemList::columnCount() const
{
    return int(m_captions.size());
}

QString ItemList::caption(int column) const
{
    return m_captions.value(column);
}

int ItemList::addRow(const QString& text, int icon)
{
    return addRow(std::span<const QString>(&text, 1), icon);
}

int ItemList::addRow(const QStringList& cells, int icon)
{
    return addRow(std::span<const QString>(cells.constData(), size_t(cells.size())), icon);
}

int ItemList::addRow(std::span<const QString> cells, int icon)
{
    return appendRow(cells, icon);
}

int ItemList::addRow(std::span<const QStringView> cells, int icon)
{
    return appendRow(cells, icon);
}

template <typename Text> int ItemList::appendRow(std::span<const Text> cells, int icon)
{
    if (m_storage->rows.size() >= size_t(std::numeric_limits<int>::max()))
        throw std::length_error("ItemList: too many rows");
    // A row always has its text, even when no cells are given.
    const Text empty;
    if (cells.empty())
        cells = std::span<const Text>(&empty, 1);
    const int n = int(std::min<size_t>(cells.size(), MaxCells));
    qsizetype units = HeaderUnits;
    for (int i = 0; i < n; ++i)
        units += lengthUnits(cells[size_t(i)].size()) + cells[size_t(i)].size();

    Storage& s = *m_storage;
    const quint64 r = s.reserve(units);
    char16_t* out = s.at(r);
    Storage::setIconOf(out, icon);
    out[2] = char16_t(n);
    char16_t* p = out + HeaderUnits;
    for (int i = 0; i < n; ++i) {
        const qsizetype len = cells[size_t(i)].size();
        if (len < LongLength) {
            *p++ = char16_t(len);
        } else {
            *p++ = LongLength;
            *p++ = char16_t(quint64(len) & 0xFFFF);
            *p++ = char16_t(quint64(len) >> 16);
        }
    }
    for (int i = 0; i < n; ++i) {
        const Text& c = cells[size_t(i)];
        if (!c.isEmpty())
            std::memcpy(p, c.utf16(), size_t(c.size()) * sizeof(char16_t));
        p += c.size();
    }
    s.rows.push_back(r);

    const int row = int(s.rows.size()) - 1;
    if (m_updateDepth == 0) {
        const int first = m_announcedRows;
        m_announcedRows = row + 1;
        emit rowsAppended(first, row);
    }
    return row;
}

void ItemList::clearRows()
{
    emit rowsAboutToBeCleared();
    m_storage->clear();
    m_nulls.clear();
    m_announcedRows = 0;
    m_dirtyFirst = m_dirtyLast = -1;
    emit rowsCleared();
}

quint64 ItemList::nullKey(int row, int column)
{
    return (quint64(quint32(row)) << 16) | quint64(quint32(column) & 0xFFFF);
}

void ItemList::setNull(int row, int column)
{
    checkRow(row);
    if (column < 0 || column >= MaxCells)
        throw std::out_of_range("ItemList: column index out of range");
    m_nulls.insert(nullKey(row, column));
}

bool ItemList::isNull(int row, int column) const
{
    return !m_nulls.empty() && m_nulls.count(nullKey(row, column)) > 0;
}

int ItemList::rowCount() const
{
    return int(m_storage->rows.size());
}

void ItemList::checkRow(int row) const
{
    if (row < 0 || size_t(row) >= m_storage->rows.size())
        throw std::out_of_range("ItemList: row index out of range");
}

QString ItemList::text(int row) const
{
    return cell(row, 0);
}

void ItemList::setText(int row, const QString& text)
{
    setCell(row, 0, text);
}

QString ItemList::subItem(int row, int j) const
{
    if (j < 1)
        throw std::out_of_range("ItemList: sub-item index out of range");
    return cell(row, j);
}

void ItemList::setSubItem(int row, int j, const QString& text)
{
    if (j < 1)
        throw std::out_of_range("ItemList: sub-item index out of range");
    setCell(row, j, text);
}

QString ItemList::cell(int row, int column) const
{
    checkRow(row);
    if (column < 0)
        throw std::out_of_range("ItemList: column index out of range");
    const CellView c = Storage::cellOf(m_storage->at(m_storage->rows[size_t(row)]), column);
    return QString(reinterpret_cast<const QChar*>(c.data), c.length);
}

QStringView ItemList::cellView(int row, int column) const
{
    checkRow(row);
    if (column < 0)
        throw std::out_of_range("ItemList: column index out of range");
    const CellView c = Storage::cellOf(m_storage->at(m_storage->rows[size_t(row)]), column);
    return QStringView(c.data, c.length);
}

void ItemList::setCell(int row, int column, const QString& text)
{
    checkRow(row);
    if (column < 0 || column >= MaxCells)
        throw std::out_of_range("ItemList: column index out of range");
    if (!m_nulls.empty())
        m_nulls.erase(nullKey(row, column));
    Storage& s = *m_storage;
    const char16_t* record = s.at(s.rows[size_t(row)]);
    const int icon = Storage::iconOf(record);
    const qsizetype oldUnits = Storage::decode(record, s.cellScratch);
    if (column >= int(s.cellScratch.size()))
        s.cellScratch.resize(size_t(column) + 1);
    s.cellScratch[size_t(column)] = {reinterpret_cast<const char16_t*>(text.utf16()), text.size()};
    const int n = int(s.cellScratch.size());
    const qsizetype newUnits = Storage::recordUnits(s.cellScratch.data(), n);
    // Encode first: the cell views point into the old record, which the new one may overwrite.
    s.recordScratch.resize(size_t(newUnits));
    Storage::encode(s.recordScratch.data(), icon, s.cellScratch.data(), n);
    s.replace(row, oldUnits, newUnits);
    rowChanged(row);
}

int ItemList::icon(int row) const
{
    checkRow(row);
    return Storage::iconOf(m_storage->at(m_storage->rows[size_t(row)]));
}

void ItemList::setIcon(int row, int icon)
{
    checkRow(row);
    Storage::setIconOf(m_storage->at(m_storage->rows[size_t(row)]), icon);
    rowChanged(row);
}

int ItemList::storedCellCount(int row) const
{
    checkRow(row);
    return std::max(1, Storage::cellCount(m_storage->at(m_storage->rows[size_t(row)])));
}

void ItemList::rowChanged(int row)
{
    // Rows not yet announced are read afresh when they are.
    if (row >= m_announcedRows)
        return;
    if (m_updateDepth == 0) {
        emit cellsChanged(row, row);
        return;
    }
    if (m_dirtyFirst < 0) {
        m_dirtyFirst = m_dirtyLast = row;
    } else {
        m_dirtyFirst = std::min(m_dirtyFirst, row);
        m_dirtyLast = std::max(m_dirtyLast, row);
    }
}

void ItemList::beginUpdate()
{
    ++m_updateDepth;
}

void ItemList::endUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        flushNotifications();
}

bool ItemList::isUpdating() const
{
    return m_updateDepth > 0;
}

void ItemList::flushNotifications()
{
    if (int(m_captions.size()) > m_announcedColumns) {
        const int first = m_announcedColumns;
        m_announcedColumns = int(m_captions.size());
        emit columnsAppended(first, m_announcedColumns - 1);
    }
    if (m_dirtyFirst >= 0) {
        const int first = m_dirtyFirst;
        const int last = m_dirtyLast;
        m_dirtyFirst = m_dirtyLast = -1;
        emit cellsChanged(first, last);
    }
    if (rowCount() > m_announcedRows) {
        const int first = m_announcedRows;
        m_announcedRows = rowCount();
        emit rowsAppended(first, m_announcedRows - 1);
    }
}

qsizetype ItemList::storageBytes() const
{
    qsizetype bytes = qsizetype(m_storage->rows.capacity() * sizeof(quint64));
    for (const Storage::Chunk& chunk : m_storage->chunks)
        bytes += chunk.capacity * qsizetype(sizeof(char16_t));
    return bytes;
}

} // namespace kelvaro
