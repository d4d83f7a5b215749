#pragma once
#include "RecordingSink.h"
#include "core/shell/SettingsStore.h"
#include "ui/browser/frmDocument.h"
#include "ui/shell/frmMain.h"

#include <QString>

namespace kelvaro::test {

// A shown main window with one browser window, on a settings file and password key of its own in
// `dir`, its messages going to a sink of the test's kind, the login step and the process exit disarmed.
template <class Sink = RecordingSink>
struct MainWindowFixture {
    explicit MainWindowFixture(const QString& dir)
        : store(dir + QStringLiteral("/settings.ini"),
                PasswordProtector(dir + QStringLiteral("/keys/password.key"), dir + QStringLiteral("/machine-id"))),
          main(store)
    {
        // The fixtures' servers speak in the clear: new servers connect as before encryption.
        store.WriteSetting(QStringLiteral("EncryptConnection"), QStringLiteral("optional"));
        main.setMessageSink(&sink);
        main.setExitHandler([] {});
        main.setLoginRunner([](frmMain&) {});
        main.show();
        doc = main.OpenBrowserWindow();
    }
    SettingsStore store;
    Sink sink;
    frmMain main;
    frmDocument* doc = nullptr;
};

} // namespace kelvaro::test
