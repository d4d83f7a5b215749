#pragma once
// An ODBC driver registration of a test's own, as another machine would have it: ODBCSYSINI
// points at a folder whose odbcinst.ini holds the given sections, ODBCINI at an odbc.ini there;
// both variables are put back afterwards.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace kelvaro::test {

class DriverRegistration {
public:
    DriverRegistration(const QString& odbcinst, const QString& odbcini)
        : m_savedSys(qgetenv("ODBCSYSINI")), m_savedIni(qgetenv("ODBCINI"))
    {
        write(QStringLiteral("odbcinst.ini"), odbcinst);
        write(QStringLiteral("odbc.ini"), odbcini);
        qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
        qputenv("ODBCINI", QFile::encodeName(m_dir.filePath(QStringLiteral("odbc.ini"))));
    }
    ~DriverRegistration()
    {
        restore("ODBCSYSINI", m_savedSys);
        restore("ODBCINI", m_savedIni);
    }
    DriverRegistration(const DriverRegistration&) = delete;
    DriverRegistration& operator=(const DriverRegistration&) = delete;

    // The environment of a child process that sees this registration.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCSYSINI"), m_dir.path());
        env.insert(QStringLiteral("ODBCINI"), m_dir.filePath(QStringLiteral("odbc.ini")));
        return env;
    }

    // FreeTDS's library as the build's own registration (scripts/register-driver) names it;
    // empty when there is none.
    static QString freeTdsLibrary()
    {
#ifdef KELVARO_ODBC_DIR
        QFile file(QStringLiteral(KELVARO_ODBC_DIR "/odbcinst.ini"));
        if (file.open(QIODevice::ReadOnly)) {
            const QRegularExpression line(QStringLiteral("^Driver\\s*=\\s*(\\S.*)$"),
                                          QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(file.readAll()));
            if (m.hasMatch())
                return m.captured(1).trimmed();
        }
#endif
        return QString();
    }

    // One odbcinst.ini section registering FreeTDS's library under `name`.
    static QString driverSection(const QString& name)
    {
        return QStringLiteral("[") + name + QStringLiteral("]\nDescription = TDS driver (Sybase/MS SQL)\nDriver = ")
               + freeTdsLibrary() + QStringLiteral("\n\n");
    }

    // One odbc.ini data source for 127.0.0.1:port through the driver `driver`.
    static QString dataSource(const QString& name, const QString& driver, int port)
    {
        return QStringLiteral("[") + name + QStringLiteral("]\nDriver = ") + driver
               + QStringLiteral("\nServer = 127.0.0.1\nPort = ") + QString::number(port)
               + QStringLiteral("\nTDS_Version = 7.4\n\n");
    }

private:
    void write(const QString& file, const QString& content)
    {
        QFile out(m_dir.filePath(file));
        if (out.open(QIODevice::WriteOnly))
            out.write(content.toUtf8());
    }
    static void restore(const char* name, const QByteArray& saved)
    {
        if (saved.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }

    QTemporaryDir m_dir;
    QByteArray m_savedSys;
    QByteArray m_savedIni;
};

} // namespace kelvaro::test
