#include "core/report/ReportStream.h"

#include <QIODevice>

namespace kelvaro {

ReportStream::ReportStream(QIODevice& device) : m_device(device)
{
    m_buffer.reserve(PieceSize + 1024);
}

ReportStream::~ReportStream()
{
    flush();
}

ReportStream& ReportStream::operator+=(const QString& text)
{
    m_buffer += text;
    flushIfFull();
    return *this;
}

ReportStream& ReportStream::operator+=(QLatin1String text)
{
    m_buffer += text;
    flushIfFull();
    return *this;
}

ReportStream& ReportStream::operator+=(QChar c)
{
    m_buffer += c;
    flushIfFull();
    return *this;
}

void ReportStream::writeBytes(const QByteArray& bytes)
{
    flush();
    put(bytes.constData(), bytes.size());
}

void ReportStream::flushIfFull()
{
    if (m_buffer.size() < PieceSize)
        return;
    // A high surrogate at the end waits for its partner, as the whole text would pair them.
    const bool keepLast = m_buffer.back().isHighSurrogate();
    const QByteArray bytes =
        (keepLast ? QStringView(m_buffer).chopped(1) : QStringView(m_buffer)).toUtf8();
    const QChar last = m_buffer.back();
    m_buffer.clear();
    if (keepLast)
        m_buffer += last;
    put(bytes.constData(), bytes.size());
}

void ReportStream::flush()
{
    if (m_buffer.isEmpty())
        return;
    const QByteArray bytes = m_buffer.toUtf8();
    m_buffer.clear();
    put(bytes.constData(), bytes.size());
}

void ReportStream::put(const char* data, qsizetype size)
{
    while (!m_failed && size > 0) {
        const qint64 written = m_device.write(data, size);
        if (written <= 0) {
            m_failed = true;
            return;
        }
        data += written;
        size -= written;
    }
}

} // namespace kelvaro
