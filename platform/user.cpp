/*
 * Shows a modal Qt message box, or writes it as one line to standard error where no screen could
 * show it, and runs pending Qt events on request. Caption and text come in as GBK and are
 * converted to UTF-8 first, which both ways out use.
 */
#include "user.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "codepage.h"

namespace {

bool nobody_can_see_a_box()
{
    // The cast gives null both without an application and with one that has no widgets, and a
    // QMessageBox needs a QApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// A backslash already in the text stays single, so the result cannot be reversed with certainty.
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

void message_box(const Text& caption, const Text& text, BoxIcon icon)
{
    const std::string caption_utf8 = gbk_to_utf8(caption);
    const std::string text_utf8 = gbk_to_utf8(text);
    if (nobody_can_see_a_box()) {
        std::fprintf(stderr, "[box] %s | %s\n", one_line(caption_utf8).c_str(), one_line(text_utf8).c_str());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(icon == BoxIcon::warning ? QMessageBox::Warning
                    : icon == BoxIcon::error ? QMessageBox::Critical
                                             : QMessageBox::NoIcon,
                    QString::fromStdString(caption_utf8), QString::fromStdString(text_utf8));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

void pump_events()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
