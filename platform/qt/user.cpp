#include "user.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "codepage.h"

namespace {

bool nobody_can_see_a_box()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

std::string one_line(const std::string& utf8)
{
    std::string line;
    for (char c : utf8) {
        if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

}  // namespace

std::string headless_box_line(const Text& caption, const Text& text)
{
    return "[box] " + one_line(gbk_to_utf8(caption)) + " | " + one_line(gbk_to_utf8(text)) + "\n";
}

void message_box(const Text& caption, const Text& text, BoxIcon icon)
{
    if (nobody_can_see_a_box()) {
        std::fputs(headless_box_line(caption, text).c_str(), stderr);
        std::fflush(stderr);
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
