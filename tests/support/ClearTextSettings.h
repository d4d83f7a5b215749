#pragma once
// For tests that run kelvaroscan-compare against the fixtures' servers, which speak in the clear:
// settings of the test's own (not the user's) that choose "only if the server asks" for servers
// not seen yet, and a runtime folder of its own for the program's freetds.conf.
//
//     QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
//     test::useSettingsForServersInTheClear(env);

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace kelvaro::test {

inline void useSettingsForServersInTheClear(QProcessEnvironment& env)
{
    static QTemporaryDir dir;
    static const bool written = [] {
        QDir().mkpath(dir.path() + QStringLiteral("/Kelvaroscan"));
        QFile ini(dir.path() + QStringLiteral("/Kelvaroscan/SQL Server Kelvaroscan.ini"));
        return ini.open(QIODevice::WriteOnly) && ini.write("[Settings]\nEncryptConnection=optional\n") > 0;
    }();
    Q_UNUSED(written);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
}

} // namespace kelvaro::test
