// The main window on Qt Widgets.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <array>
#include <memory>

#include "codepage.h"
#include "paths.h"
#include "window.h"

namespace {

constexpr int control_count = static_cast<int>(Control::label_3) + 1;

class MainWindow : public QWidget {
public:
    explicit MainWindow(const WindowHandlers& handlers);

    std::array<QWidget*, control_count> controls{};
    QTimer* clock_1 = new QTimer(this);
    QPushButton* default_button = nullptr;  // 下载
    bool closed = false;
    bool (*close_asked)() = nullptr;

protected:
    // As in a dialog, Enter that no control takes (the edit boxes, radio buttons and check boxes leave
    // it to the window) presses the default button 下载; a focused push button takes it itself.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            default_button->click();  // nothing happens while it is disabled
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (close_asked && !close_asked()) {
            event->ignore();
            return;
        }
        closed = true;
        clock_1->stop();
        QWidget::closeEvent(event);
    }

private:
    template <typename Widget>
    Widget* add(const char* name, const char* caption, QRect geometry);
    template <typename Widget>
    Widget* add(Control control, const char* name, const char* caption, QRect geometry);
};

MainWindow* main_window = nullptr;  // while run_main_window runs

template <typename Widget>
Widget* MainWindow::add(const char* name, const char* caption, QRect geometry)
{
    auto* widget = new Widget(QString::fromUtf8(caption), this);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(geometry);
    return widget;
}

template <typename Widget>
Widget* MainWindow::add(Control control, const char* name, const char* caption, QRect geometry)
{
    Widget* widget = add<Widget>(name, caption, geometry);
    controls[static_cast<int>(control)] = widget;
    return widget;
}

// The window layout: positions and sizes in pixels of the client area. Created in tab order.
MainWindow::MainWindow(const WindowHandlers& handlers) : close_asked(handlers.close_asked)
{
    setObjectName(QStringLiteral("vorlix"));
    setWindowTitle(QStringLiteral("Vorlix V1.6.7"));
    setFixedSize(564, 253);
    // The layout was made for 12-pixel CJK captions.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    setFont(font);

    add<QLabel>("标签2", "输入 商品链接 或 商品ID：", {7, 25, 143, 24});
    add<QLineEdit>(Control::edit_box_1, "编辑框1", "", {156, 22, 315, 32});
    auto* download = add<QPushButton>(Control::button_download, "按钮_下载", "下载", {479, 22, 72, 32});
    auto* tmall = add<QRadioButton>(Control::radio_button_1, "单选框1", "天猫", {48, 59, 48, 24});
    auto* taobao = add<QRadioButton>(Control::radio_button_2, "单选框2", "淘宝C店", {47, 84, 65, 24});
    auto* jingdong = add<QRadioButton>(Control::radio_button_3, "单选框3", "京东", {48, 110, 65, 24});
    auto* platforms = new QButtonGroup(this);
    for (QRadioButton* radio : {tmall, taobao, jingdong})
        platforms->addButton(radio);
    tmall->setChecked(true);
    for (QCheckBox* kind : {add<QCheckBox>(Control::check_box_main_pictures, "选择框_主图", "主图", {173, 82, 56, 40}),
                            add<QCheckBox>(Control::check_box_option_pictures, "选择框_选项图", "选项图", {257, 82, 64, 40}),
                            add<QCheckBox>(Control::check_box_detail_page, "选择框_详情页", "详情页图片", {349, 82, 80, 40})})
        kind->setChecked(true);
    add<QLabel>("标签1", "保存路径：", {15, 149, 64, 24});
    add<QLineEdit>(Control::edit_box_2, "编辑框2", "", {87, 146, 385, 32});
    auto* choose_folder =
        add<QPushButton>(Control::button_choose_folder, "按钮_选择文件夹", "选择文件夹", {475, 146, 76, 32});
    auto* status_line = add<QLabel>(Control::label_3, "标签3", "", {17, 191, 528, 24});
    status_line->setTextFormat(Qt::PlainText);

    clock_1->setObjectName(QStringLiteral("时钟1"));
    connect(clock_1, &QTimer::timeout, this, handlers.clock_elapsed);
    connect(download, &QPushButton::clicked, this, handlers.download_click);
    connect(choose_folder, &QPushButton::clicked, this, handlers.folder_click);
    // 下载 is drawn as the default button; a push button with the focus is pressed by Enter.
    default_button = download;
    download->setDefault(true);
    for (QPushButton* button : {download, choose_folder})
        button->setAutoDefault(true);
    controls[static_cast<int>(Control::edit_box_1)]->setFocus();
}

QWidget* widget_of(Control control)
{
    return main_window->controls[static_cast<int>(control)];
}

// The save path box shows native paths; the handlers see system paths.
QString shown_path(const Text& system_path)
{
    return QString::fromStdString(gbk_to_utf8(displayed_path(system_path)));
}

}  // namespace

int run_main_window(int argc, char** argv, const WindowHandlers& handlers)
{
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    MainWindow window(handlers);
    main_window = &window;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    handlers.window_created();
    const int exit_code = window.closed ? 0 : QApplication::exec();
    main_window = nullptr;
    return exit_code;
}

Text control_text(Control control)
{
    QWidget* widget = widget_of(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        const std::string utf8 = edit->text().toStdString();
        return control == Control::edit_box_2 ? from_native_path(utf8) : utf8_to_gbk(utf8);
    }
    if (auto* label = qobject_cast<QLabel*>(widget))
        return utf8_to_gbk(label->text().toStdString());
    return {};
}

void set_control_text(Control control, const Text& text)
{
    QWidget* widget = widget_of(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(control == Control::edit_box_2 ? shown_path(text) : QString::fromStdString(gbk_to_utf8(text)));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(QString::fromStdString(gbk_to_utf8(text)));
}

bool control_selected(Control control)
{
    auto* button = qobject_cast<QAbstractButton*>(widget_of(control));
    return button && button->isChecked();
}

void set_control_enabled(Control control, bool enabled)
{
    if (QWidget* widget = widget_of(control))
        widget->setEnabled(enabled);
}

void set_timer_period(Control, int milliseconds)
{
    if (milliseconds > 0)
        main_window->clock_1->start(milliseconds);
    else
        main_window->clock_1->stop();
}

bool window_is_open()
{
    return main_window && !main_window->closed;
}

namespace {

// The desktop folder, or empty when the user has none: one that does not exist would take the
// downloads nowhere.
QString existing_desktop()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QString();
}

}  // namespace

Text desktop_folder()
{
    const QString desktop = existing_desktop();
    return desktop.isEmpty() ? Text() : from_native_path(desktop.toStdString());
}

Text pick_folder(const Text& title, const Text& start_folder)
{
    // The picker starts at the save path where that is the full path of a folder, otherwise at the
    // top of what a user browses, the desktop (the home folder without one), with nothing selected.
    // Left to itself it would open in the working folder, the program folder, which an OK at once
    // would then pick unnoticed.
    QString start;
    if (const std::optional<std::string> native = to_native_path(start_folder)) {
        const QFileInfo folder(QString::fromStdString(*native));
        if (folder.isAbsolute() && folder.isDir())
            start = folder.absoluteFilePath();
    }
    if (start.isEmpty())
        start = existing_desktop();
    if (start.isEmpty())
        start = QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QString::fromStdString(gbk_to_utf8(title)), start, QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? Text() : from_native_path(folder.toStdString());
}
