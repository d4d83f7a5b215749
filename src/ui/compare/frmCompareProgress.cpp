#include "ui/compare/frmCompareProgress.h"
#include "core/shell/ProgramValues.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>

namespace {

const QString RunningText = QStringLiteral("Please wait.  Comparing databases is in progress...");
const QString CancelledText = QStringLiteral("Comparing databases cancelled.");
const QString FinishedText = QStringLiteral("Comparing databases finished.");
const QString FailedText = QStringLiteral("Comparing databases failed.");
const QString CancelCaption = QStringLiteral("&Cancel");
const QString CloseCaption = QStringLiteral("&Close");

// A number as the program writes it into a caption: the sign position first, a blank when the
// value is not negative. The values here are whole, so no decimal point appears.
QString signedText(double value)
{
    const QString digits = QString::number(std::fabs(value), 'f', 0);
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits;
}

// floor(part / whole * 100) in double precision, kept as a single-precision value.
float truncatedPercent(qint64 part, qint64 whole)
{
    return static_cast<float>(std::floor(double(part) / double(whole) * 100.0));
}

} // namespace

frmCompareProgress::frmCompareProgress(kelvaro::ProgramValues& values, QWidget* parent)
    : QDialog(parent), m_values(values)
{
    setObjectName(QStringLiteral("frmCompareProgress"));
    setWindowTitle(QStringLiteral("Comparing Databases "));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &frmCompareProgress::refresh);
    createControls();
    Form_Load();
}

void frmCompareProgress::createControls()
{
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        // System titles carry database and table names, which may look like markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto rule = [this](const char* name) {
        auto* f = new QFrame(this);
        f->setObjectName(QString::fromLatin1(name));
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    };

    lblProgress = label("lblProgress", RunningText);
    Label6 = label("Label6", QStringLiteral("System 1:"));
    lblSystem1 = label("lblSystem1", QStringLiteral("System 1"));
    Label7 = label("Label7", QStringLiteral("System 2:"));
    lblSystem2 = label("lblSystem2", QStringLiteral("System 2"));
    Line1 = rule("Line1");
    Label1 = label("Label1", QStringLiteral("Progress counters"));
    Label4 = label("Label4", QStringLiteral("Items Matched:"));
    lblNumMatch = label("lblNumMatch", QStringLiteral("#Match"));
    Label2 = label("Label2", QStringLiteral("Percent Match:"));
    lblPercentMatch = label("lblPercentMatch", QStringLiteral("%Match"));
    Label5 = label("Label5", QStringLiteral("Items Unmatched:"));
    lblNumUnmatch = label("lblNumUnmatch", QStringLiteral("#Un"));
    Label3 = label("Label3", QStringLiteral("Percent Unmatch:"));
    lblPercentUnmatch = label("lblPercentUnmatch", QStringLiteral("%Un"));
    Line2 = rule("Line2");
    lblCompareItem = label("lblCompareItem", QStringLiteral("Compare Item"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    cmdClose = new QPushButton(CancelCaption, this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    cmdClose->setAutoDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &frmCompareProgress::cmdClose_Click);

    // The value labels keep their texts as their accessible names, so a screen reader reads the
    // values, each after the label that names it. The bar reports its value itself.
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    lblProgress->setWordWrap(true);
    lblSystem1->setWordWrap(true);
    lblSystem2->setWordWrap(true);
    for (QLabel* value : {lblNumMatch, lblPercentMatch, lblNumUnmatch, lblPercentUnmatch})
        value->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral(" 0000000")));

    auto* systems = new QGridLayout;
    systems->addWidget(Label6, 0, 0);
    systems->addWidget(lblSystem1, 0, 1);
    systems->addWidget(Label7, 1, 0);
    systems->addWidget(lblSystem2, 1, 1);
    systems->setColumnStretch(1, 1);

    auto* counters = new QGridLayout;
    counters->addWidget(Label4, 0, 0);
    counters->addWidget(lblNumMatch, 0, 1);
    counters->addWidget(Label2, 0, 2);
    counters->addWidget(lblPercentMatch, 0, 3);
    counters->addWidget(Label5, 1, 0);
    counters->addWidget(lblNumUnmatch, 1, 1);
    counters->addWidget(Label3, 1, 2);
    counters->addWidget(lblPercentUnmatch, 1, 3);
    counters->setColumnStretch(1, 1);
    counters->setColumnStretch(3, 1);

    auto* button = new QHBoxLayout;
    button->addStretch(1);
    button->addWidget(cmdClose);
    button->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblProgress);
    layout->addLayout(systems);
    layout->addWidget(Line1);
    layout->addWidget(Label1);
    layout->addLayout(counters);
    layout->addWidget(Line2);
    layout->addWidget(lblCompareItem);
    layout->addWidget(ProgressBar1);
    layout->addLayout(button);
    setMinimumWidth(fontMetrics().horizontalAdvance(RunningText) + 60);
}

void frmCompareProgress::Form_Load()
{
    m_values.UserCancelled = false;
    m_matched = 0;
    m_unmatched = 0;
    m_processed = 0;
    for (QLabel* value : {lblNumMatch, lblNumUnmatch, lblPercentMatch, lblPercentUnmatch})
        value->setText(QStringLiteral("0"));
}

void frmCompareProgress::InitFormLables(const QString& strSystem1, const QString& strSystem2)
{
    lblSystem1->setText(strSystem1);
    lblSystem2->setText(strSystem2);
}

void frmCompareProgress::UpdateForm(qint16 intStatus, const QString& strCompareItem)
{
    if (intStatus == 0)
        ++m_unmatched;
    else if (intStatus == 1)
        ++m_matched;
    ++m_processed;

    m_matchPercent = 0;
    m_unmatchPercent = 0;
    const qint64 sum = qint64(m_matched) + m_unmatched;
    if (sum > 0) {
        m_matchPercent = truncatedPercent(m_matched, sum);
        m_unmatchPercent = truncatedPercent(m_unmatched, sum);
    }
    m_progress = m_numberNeed > 0 ? truncatedPercent(m_processed, m_numberNeed) : 0;

    if (!strCompareItem.isEmpty())
        m_compareItem = strCompareItem;
    if (m_progress > 99)
        m_progress = 99;
    if (intStatus == 9) {
        m_progress = 100;
        lblProgress->setText(FinishedText);
        cmdClose->setText(CloseCaption);
        refresh();
        return;
    }
    // A run sends many thousands of steps, and yields at every table: setting the captions at
    // each step, and drawing them at each yield, costs far more than the comparison. The
    // captions follow the counts when the events are next processed, at most every
    // RefreshInterval; the finished state shows at once.
    if (!m_refreshTimer->isActive()) {
        const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : RefreshInterval;
        m_refreshTimer->start(int(std::max<qint64>(0, RefreshInterval - since)));
    }
}

void frmCompareProgress::refresh()
{
    m_refreshTimer->stop();
    m_sinceRefresh.start();
    if (m_processed == 0)
        return;
    if (!m_compareItem.isEmpty() && !m_waiting)
        lblCompareItem->setText(m_compareItem);
    lblNumMatch->setText(signedText(m_matched));
    lblNumUnmatch->setText(signedText(m_unmatched));
    lblPercentMatch->setText(signedText(m_matchPercent));
    lblPercentUnmatch->setText(signedText(m_unmatchPercent));
    ProgressBar1->setValue(int(m_progress));
}

bool frmCompareProgress::isRunning() const
{
    return cmdClose->text() != CloseCaption && !m_values.UserCancelled;
}

void frmCompareProgress::cmdClose_Click()
{
    if (cmdClose->text() == CloseCaption || m_values.UserCancelled) {
        close();
        return;
    }
    cancelRun();
}

void frmCompareProgress::cancelRun()
{
    m_values.UserCancelled = true;
    cmdClose->setText(CloseCaption);
    lblProgress->setText(CancelledText);
}

void frmCompareProgress::showStopped()
{
    if (isRunning())
        cancelRun();
}

void frmCompareProgress::showFailed()
{
    showWaiting(0, 0);
    cmdClose->setText(CloseCaption);
    lblProgress->setText(FailedText);
}

void frmCompareProgress::showWaiting(qint32 seconds, qint32 timeoutSeconds)
{
    if (seconds > 0) {
        if (!m_waiting)
            m_itemBeforeWait = lblCompareItem->text();
        m_waiting = true;
        QString text = QStringLiteral("Waiting for the server: %1 s").arg(seconds);
        if (timeoutSeconds > 0)
            text += QStringLiteral(" (gives up after %1 s)").arg(timeoutSeconds);
        lblCompareItem->setText(text);
        return;
    }
    if (!m_waiting)
        return;
    m_waiting = false;
    lblCompareItem->setText(m_compareItem.isEmpty() ? m_itemBeforeWait : m_compareItem);
}

void frmCompareProgress::dismiss()
{
    m_dismissing = true;
    close();
}

void frmCompareProgress::reject()
{
    close();
}

void frmCompareProgress::closeEvent(QCloseEvent* event)
{
    if (isRunning() && !m_dismissing)
        cancelRun();
    // Not QDialog's handler: it would reject, and reject closes.
    event->accept();
}
