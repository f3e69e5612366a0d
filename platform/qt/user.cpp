#include "user.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "box_line.h"
#include "codepage.h"

namespace {

bool nobody_can_see_a_box()
{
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

void pump_events()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
