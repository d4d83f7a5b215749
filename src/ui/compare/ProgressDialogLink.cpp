#include "ui/compare/ProgressDialogLink.h"
#include "ui/compare/frmCompareProgress.h"

void ProgressDialogLink::showProgress()
{
    // One dialog per run: a dialog the user closed is not brought back.
    if (m_shown)
        return;
    m_shown = true;
    m_dialog = m_factory();
    if (m_dialog)
        m_dialog->show();
}

void ProgressDialogLink::SetNumberNeed(qint32 number)
{
    if (m_dialog)
        m_dialog->SetNumberNeed(number);
}

void ProgressDialogLink::InitFormLables(const QString& strSystem1, const QString& strSystem2)
{
    if (m_dialog)
        m_dialog->InitFormLables(strSystem1, strSystem2);
}

void ProgressDialogLink::waitingForServer(qint32 seconds, qint32 timeoutSeconds)
{
    if (m_dialog)
        m_dialog->showWaiting(seconds, timeoutSeconds);
}

void ProgressDialogLink::UpdateForm(kelvaro::StepKind intStatus, const QString& strCompareItem)
{
    if (m_dialog)
        m_dialog->UpdateForm(static_cast<qint16>(intStatus), strCompareItem);
}
