#pragma once
#include <QByteArray>
#include <QString>

class QIODevice;

namespace kelvaro {

// Text of a report on its way to a device as UTF-8, a piece at a time, so that writing a large
// report holds one piece in memory and not the whole text. The bytes are those of the whole text
// converted at once: a surrogate pair split between two pieces is kept together. After the
// device refused a write, everything later is dropped; the device tells why.
class ReportStream {
public:
    // The characters gathered before they go to the device.
    static constexpr qsizetype PieceSize = 32 * 1024;

    explicit ReportStream(QIODevice& device);
    ~ReportStream(); // flushes
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    ReportStream& operator+=(const QString& text);
    ReportStream& operator+=(QLatin1String text);
    ReportStream& operator+=(QChar c);
    // Bytes that are UTF-8 already.
    void writeBytes(const QByteArray& bytes);
    void flush();
    bool failed() const { return m_failed; }

private:
    void flushIfFull();
    void put(const char* data, qsizetype size);

    QIODevice& m_device;
    QString m_buffer;
    bool m_failed = false;
};

} // namespace kelvaro
