#pragma once
#include <QWidget>

class QHelpContentWidget;
class QHelpEngine;
class QHelpIndexWidget;
class QLineEdit;
class QTabWidget;
class QUrl;
class HelpBrowser;
namespace kelvaro {
class MessageSink;
}

// The help window: the contents tree and the keyword index of the help collection beside a
// page view. It opens the collection on first use; a collection that cannot be opened is
// reported through the message sink (the failure's description, no icon, OK, program title).
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    HelpViewer(const QString& collectionFile, kelvaro::MessageSink& sink, QWidget* owner = nullptr);
    ~HelpViewer() override;

    // Kelvaroscan.qhc in the program's folder.
    static QString defaultCollectionFile();

    // Show the window on its contents, or on its index with an empty key. False when the help
    // could not be opened; the failure has been reported then and no window is shown.
    bool showContents();
    bool showIndex();

    QString collectionFile() const { return m_collectionFile; }
    QHelpEngine* engine() const { return m_engine; }
    QTabWidget* tabs() const { return m_tabs; }
    QHelpContentWidget* contentWidget() const;
    QHelpIndexWidget* indexWidget() const;
    QLineEdit* lookFor() const { return m_lookFor; }
    HelpBrowser* browser() const { return m_browser; }

    // The page the contents open on: the first entry of the contents tree.
    QUrl homePage() const;

private:
    bool open();
    void report(const QString& description);
    void showPage(const QUrl& url);
    void present();

    QString m_collectionFile;
    kelvaro::MessageSink& m_sink;
    QHelpEngine* m_engine = nullptr;
    bool m_opened = false;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_lookFor = nullptr;
    HelpBrowser* m_browser = nullptr;
};
