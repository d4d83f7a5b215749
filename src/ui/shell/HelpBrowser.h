#pragma once
#include <QTextBrowser>

class QHelpEngineCore;

// Shows help pages straight out of the compiled help, including their style sheet and images.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QHelpEngineCore& engine, QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QHelpEngineCore& m_engine;
};
