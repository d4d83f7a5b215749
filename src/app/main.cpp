#include "core/shell/SettingsStore.h"
#include "ui/shell/frmMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char* const Program = "kelvaroscan";

const char* const HelpText = R"(Usage: kelvaroscan [OPTIONS]

Starts SQL Server Kelvaroscan, which browses, queries and compares SQL Server databases
through ODBC (unixODBC and FreeTDS). It asks for a login when it starts.

Options:
  -h, --help       show this help and exit
  -v, --version    show the version and exit

Qt's own options are accepted as well, for example -platform NAME, -style NAME,
-stylesheet FILE, -reverse and, under X11, -display DISPLAY.

The command-line comparison is kelvaroscan-compare (see kelvaroscan-compare --help).
See kelvaroscan(1) for the settings, the environment and the files it uses.
)";

// The options QGuiApplication and QApplication take themselves, with one dash or two; those
// in the first list take a value as the next argument or after "=".
const char* const QtValueOptions[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "name",   "visual",
    "qmljsdebugger"};
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

enum class Start { Gui, Help, Version, Error };

bool isIn(const char* name, const char* const* list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(name, list[i]) == 0)
            return true;
    return false;
}

// Read before the application object exists, so that --help and --version need no display and a
// mistyped argument does not start the windows.
Start readArguments(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0
            || std::strcmp(arg, "-help") == 0)
            return Start::Help;
        if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0)
            return Start::Version;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            std::fprintf(stderr, "%s: unexpected argument '%s'\n", Program, arg);
            return Start::Error;
        }
        const char* name = arg + (arg[1] == '-' ? 2 : 1);
        char bare[64] = {};
        const char* eq = std::strchr(name, '=');
        const std::size_t length = eq ? std::size_t(eq - name) : std::strlen(name);
        if (length < sizeof bare)
            std::memcpy(bare, name, length);
        if (isIn(bare, QtValueOptions, std::size(QtValueOptions))) {
            if (!eq && ++i >= argc) {
                std::fprintf(stderr, "%s: option '%s' needs a value\n", Program, arg);
                return Start::Error;
            }
            continue;
        }
        if (!eq && isIn(bare, QtFlagOptions, std::size(QtFlagOptions)))
            continue;
        std::fprintf(stderr, "%s: unknown option '%s'\n", Program, arg);
        return Start::Error;
    }
    return Start::Gui;
}

} // namespace

int main(int argc, char* argv[])
{
    switch (readArguments(argc, argv)) {
    case Start::Help:
        std::fputs(HelpText, stdout);
        return 0;
    case Start::Version:
        std::printf("%s %s\n", Program, KELVARO_VERSION);
        return 0;
    case Start::Error:
        std::fprintf(stderr, "Try '%s --help'.\n", Program);
        return 2;
    case Start::Gui:
        break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvaroscan"));
    QApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelvaroscan.svg")));
    kelvaro::SettingsStore settings;
    frmMain main(settings);
    main.InitializeMainWindow();
    return app.exec();
}
