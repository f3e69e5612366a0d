/*
 * Shows messages and questions to the user and keeps events moving while the program waits. Where
 * no box could be seen, the text goes to the headless functions and a question gets its answer
 * from there; otherwise a modal Qt box runs until it is closed. Waiting handles events as they
 * come, so handlers can run inside pump_events and wait_for_events, and callers must be ready for
 * that.
 */
#include "user.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "box_line.h"
#include "clock.h"
#include "codepage.h"

namespace {

bool nobody_can_see_a_box()
{
    // The cast also gives null when there is no application at all, so that case counts as
    // headless and platformName is not asked.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

void message_box(const Text& caption, const Text& text, BoxIcon icon)
{
    if (nobody_can_see_a_box()) {
        write_headless_box(caption, text);
        return;
    }
    QMessageBox box(icon == BoxIcon::warning ? QMessageBox::Warning
                    : icon == BoxIcon::error ? QMessageBox::Critical
                                             : QMessageBox::NoIcon,
                    QString::fromStdString(gbk_to_utf8(caption)), QString::fromStdString(gbk_to_utf8(text)));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

bool ask_box(const Text& caption, const Text& text)
{
    if (nobody_can_see_a_box())
        return answer_headless_question(caption, text);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(gbk_to_utf8(caption)),
                    QString::fromStdString(gbk_to_utf8(text)));
    QPushButton* yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.exec();
    // Closing the box in another way than with the first button, by Escape for instance, counts as
    // no.
    return box.clickedButton() == yes;
}

void pump_events()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void wait_for_events(std::uint32_t milliseconds)
{
    // Without an application there are no events to handle, so a plain sleep is enough.
    if (!QCoreApplication::instance()) {
        sleep_ms(milliseconds);
        return;
    }
    const QDeadlineTimer deadline(static_cast<qint64>(milliseconds), Qt::PreciseTimer);
    // The timer only wakes the loop when nothing else does before the deadline.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // processEvents returns after the first batch of events, so the time left is worked out again
    // each round: if an event arrives 30 ms into a wait of 100 ms, the timer is set for the
    // remaining 70. A wait of 0 returns at once without handling events.
    for (qint64 left = deadline.remainingTime(); left > 0; left = deadline.remainingTime()) {
        wake.start(static_cast<int>(left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
