#include "core/compare/LineDiff.h"

#include <QHash>

#include <algorithm>

namespace kelvaro {

namespace {

QStringView trimmedEnd(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return QStringView(line).left(end);
}

enum class Op { Equal, Remove, Add };

// Myers' greedy forward search, remembering each round's furthest points to walk back.
std::vector<Op> editScript(const std::vector<int>& a, const std::vector<int>& b)
{
    const int n = int(a.size());
    const int m = int(b.size());
    const int max = n + m;
    const int offset = max + 1;
    std::vector<int> v(size_t(2 * max + 3), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    std::vector<Op> ops;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& before = trace[size_t(d)];
        const int k = x - y;
        int prevK;
        if (k == -d || (k != d && before[size_t(offset + k - 1)] < before[size_t(offset + k + 1)]))
            prevK = k + 1;
        else
            prevK = k - 1;
        const int prevX = before[size_t(offset + prevK)];
        const int prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            ops.push_back(Op::Equal);
            --x;
            --y;
        }
        ops.push_back(x == prevX ? Op::Add : Op::Remove);
        x = prevX;
        y = prevY;
    }
    while (x > 0 && y > 0) {
        ops.push_back(Op::Equal);
        --x;
        --y;
    }
    std::reverse(ops.begin(), ops.end());
    return ops;
}

} // namespace

QStringList LineDiff::lines(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        out << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        out << text.mid(start);
    return out;
}

std::vector<LineDiff::Row> LineDiff::rows(const QStringList& left, const QStringList& right)
{
    // Lines as numbers, so the search compares integers.
    QHash<QStringView, int> ids;
    auto numbered = [&ids](const QStringList& lines) {
        std::vector<int> out;
        out.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            const QStringView key = trimmedEnd(line);
            auto found = ids.constFind(key);
            if (found == ids.constEnd())
                found = ids.insert(key, int(ids.size()));
            out.push_back(*found);
        }
        return out;
    };
    const std::vector<int> a = numbered(left);
    const std::vector<int> b = numbered(right);
    const std::vector<Op> ops = editScript(a, b);

    std::vector<Row> out;
    int x = 0;
    int y = 0;
    std::vector<int> removed;
    std::vector<int> added;
    auto flush = [&] {
        const size_t count = std::max(removed.size(), added.size());
        for (size_t i = 0; i < count; ++i) {
            Row row;
            row.left = i < removed.size() ? removed[i] : -1;
            row.right = i < added.size() ? added[i] : -1;
            row.changed = true;
            out.push_back(row);
        }
        removed.clear();
        added.clear();
    };
    for (const Op op : ops) {
        switch (op) {
        case Op::Equal:
            flush();
            out.push_back(Row{x++, y++, false});
            break;
        case Op::Remove:
            removed.push_back(x++);
            break;
        case Op::Add:
            added.push_back(y++);
            break;
        }
    }
    flush();
    return out;
}

int LineDiff::changedRows(const std::vector<Row>& rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.changed; }));
}

} // namespace kelvaro
