#include "core/odbc/DbError.h"
#include "core/odbc/FreeTdsConfig.h"
#include "core/shell/SettingsStore.h"
#include "ui/shell/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvaroscan"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelvaroscan.svg")));
    // Before any connection: it points FREETDSCONF at the program's own file. A failure here is
    // told again when an encrypted connection needs the file.
    try {
        kelvaro::FreeTdsConfig::shared();
    } catch (const kelvaro::DbError& e) {
        qWarning("%s", qUtf8Printable(e.description()));
    }
    kelvaro::SettingsStore settings;
    frmMain main(settings);
    main.InitializeMainWindow();
    return app.exec();
}
