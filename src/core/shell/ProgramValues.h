#pragma once
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

namespace kelvaro {

// The values the whole program shares for the length of a run. The main window owns the one
// instance and hands a reference to every window that needs it.
struct ProgramValues {
    // Options, read from the settings store at start and stored when the main window closes.
    qint16 Layout = 1;              // 1 horizontal, 2 vertical
    qint32 NumberRecShow = 50;      // sample rows; 0 means all
    qint16 MouseClickOption = 0;    // 1 single click, 0 double click
    qint16 ToolBarCaption = 1;      // 1 toolbar labels shown
    qint16 MouseHotTracking = 0;    // 1 hot tracking on

    // Counters; never reset during a run, numbers never reused.
    qint32 DocumentNumber = 0;
    qint32 OpenDocumentCount = 0;
    qint32 ConnectedDocumentCount = 0;
    qint32 QueryWindowCounter = 0;

    // Set by the login dialog's Cancel; the comparison progress dialog uses it as its cancel request.
    bool UserCancelled = false;
    // The login dialog's own Cancel: a login opened while a comparison runs never stops it.
    bool LoginCancelled = false;

    // The open browser windows, keyed by their tag (" 1", " 2", ...).
    QMap<QString, QPointer<QObject>> OpenDocuments;
};

} // namespace kelvaro
