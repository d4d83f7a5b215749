#pragma once
#include "core/compare/CompareProgress.h"

#include <QPointer>
#include <functional>

class frmCompareProgress;

// The engine's progress, shown in a frmCompareProgress: showProgress creates and shows the dialog
// through the given function; the other calls go to it while it is open and are dropped once the
// user has closed it.
class ProgressDialogLink : public kelvaro::CompareProgress {
public:
    using Factory = std::function<frmCompareProgress*()>;
    explicit ProgressDialogLink(Factory factory) : m_factory(std::move(factory)) {}

    frmCompareProgress* dialog() const { return m_dialog.data(); }
    bool wasShown() const { return m_shown; }

    void showProgress() override;
    void SetNumberNeed(qint32 number) override;
    void InitFormLables(const QString& strSystem1, const QString& strSystem2) override;
    void UpdateForm(kelvaro::StepKind intStatus, const QString& strCompareItem) override;
    void waitingForServer(qint32 seconds, qint32 timeoutSeconds) override;

private:
    Factory m_factory;
    QPointer<frmCompareProgress> m_dialog;
    bool m_shown = false;
};
