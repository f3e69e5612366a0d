// The main window on Qt (offscreen): its layout, the start-up check, the save path, the folder
// picker, a download by clicks against the fake platform, and closing the window during a run.
// Qt's headers cannot be compiled to GBK, so this file is compiled as UTF-8: its literals are UTF-8
// and the system's texts are converted where they are compared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "clock.h"
#include "codepage.h"
#include "download_run.h"
#include "fake_platform.h"
#include "main_window.h"
#include "module_run.h"
#include "paths.h"
#include "test_support.h"
#include "user.h"
#include "window.h"

namespace {

using testing::HasSubstr;

int argc = 1;
char program_name[] = "test_window";
char* argv[] = {program_name, nullptr};

// One application for the whole test program. It is never destroyed: at process exit Qt's own
// globals are already gone.
void make_application()
{
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

std::function<void(QWidget&)> window_body;

// The window's creation handler for these tests: the program's own, then the test's body once the
// event loop runs; the window is closed after the body unless the body closed it.
void created_then_body()
{
    handle_window_created();
    QTimer::singleShot(0, [] {
        QWidget* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "vorlix")
                window = widget;
        ASSERT_NE(window, nullptr);
        window_body(*window);
        if (window->isVisible())
            window->close();
    });
}

// Runs the program's window with the program's handlers and the body; gives run_main_window's
// result, which comes back once the window is closed.
int run_window(std::function<void(QWidget&)> body)
{
    make_application();
    window_body = std::move(body);
    return run_main_window(argc, argv,
                           {created_then_body, handle_download_click, handle_folder_click, handle_status_tick,
                            handle_close_request});
}

template <typename Widget>
Widget* control(QWidget& window, const char* name)
{
    auto* widget = window.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// An environment variable set for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Window, LayoutCaptionsAndStartStates)
{
    struct Expected {
        const char* name;
        const char* kind;
        const char* caption;
        QRect geometry;
        bool checked;
    };
    const Expected layout[] = {
        {"标签2", "QLabel", "输入 商品链接 或 商品ID：", {7, 25, 143, 24}, false},
        {"编辑框1", "QLineEdit", "", {156, 22, 315, 32}, false},
        {"按钮_下载", "QPushButton", "下载", {479, 22, 72, 32}, false},
        {"单选框1", "QRadioButton", "天猫", {48, 59, 48, 24}, true},
        {"单选框2", "QRadioButton", "淘宝C店", {47, 84, 65, 24}, false},
        {"单选框3", "QRadioButton", "京东", {48, 110, 65, 24}, false},
        {"选择框_主图", "QCheckBox", "主图", {173, 82, 56, 40}, true},
        {"选择框_选项图", "QCheckBox", "选项图", {257, 82, 64, 40}, true},
        {"选择框_详情页", "QCheckBox", "详情页图片", {349, 82, 80, 40}, true},
        {"标签1", "QLabel", "保存路径：", {15, 149, 64, 24}, false},
        {"编辑框2", "QLineEdit", "", {87, 146, 385, 32}, false},
        {"按钮_选择文件夹", "QPushButton", "选择文件夹", {475, 146, 76, 32}, false},
        {"标签3", "QLabel", "", {17, 191, 528, 24}, false},
    };
    TempFolder config;  // no desktop folder: the save path starts empty
    ScopedVariable home("HOME", config.native());
    ScopedVariable xdg("XDG_CONFIG_HOME", config.native());
    run_window([&](QWidget& window) {
        EXPECT_EQ(window.windowTitle(), "Vorlix V1.6.7");
        EXPECT_EQ(window.size(), QSize(564, 253));
        for (const Expected& e : layout) {
            QWidget* widget = control<QWidget>(window, e.name);
            if (!widget)
                continue;
            EXPECT_STREQ(widget->metaObject()->className(), e.kind) << e.name;
            EXPECT_EQ(widget->geometry(), e.geometry) << e.name;
            EXPECT_TRUE(widget->isEnabled()) << e.name;
            EXPECT_TRUE(widget->isVisible()) << e.name;
            QString caption;
            if (auto* label = qobject_cast<QLabel*>(widget))
                caption = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                caption = edit->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                caption = button->text();
                EXPECT_EQ(button->isChecked(), e.checked) << e.name;
            }
            EXPECT_EQ(caption, QString::fromUtf8(e.caption)) << e.name;
            // Captions in a CJK font, whole within their control.
            EXPECT_EQ(QFontInfo(widget->font()).family(), "WenQuanYi Micro Hei") << e.name;
            if (qobject_cast<QLabel*>(widget)) {
                EXPECT_LE(widget->fontMetrics().horizontalAdvance(caption), e.geometry.width()) << e.name;
            }
        }
        auto* clock = window.findChild<QTimer*>("时钟1");
        ASSERT_NE(clock, nullptr);
        EXPECT_FALSE(clock->isActive());

        // One group: a click selects one radio button and clears the others; a second click keeps it.
        auto* tmall = control<QRadioButton>(window, "单选框1");
        auto* taobao = control<QRadioButton>(window, "单选框2");
        auto* jingdong = control<QRadioButton>(window, "单选框3");
        for (QRadioButton* clicked : {jingdong, jingdong, taobao, tmall}) {
            QTest::mouseClick(clicked, Qt::LeftButton);
            for (QRadioButton* radio : {tmall, taobao, jingdong})
                EXPECT_EQ(radio->isChecked(), radio == clicked) << radio->objectName().toStdString();
        }
    });
}

// As a small dialog: the link box has the focus at start, 下载 is the default button, and Tab goes
// through the controls in the order of the layout (into the radio group at its selected button).
TEST(Window, FocusDefaultButtonAndTabOrder)
{
    run_window([&](QWidget& window) {
        window.activateWindow();
        EXPECT_EQ(window.focusWidget(), control<QLineEdit>(window, "编辑框1"));
        EXPECT_TRUE(control<QPushButton>(window, "按钮_下载")->isDefault());
        EXPECT_FALSE(control<QPushButton>(window, "按钮_选择文件夹")->isDefault());
        const char* const tab_order[] = {"按钮_下载", "单选框1", "选择框_主图", "选择框_选项图", "选择框_详情页",
                                         "编辑框2", "按钮_选择文件夹", "编辑框1"};
        for (const char* next : tab_order) {
            QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(window.focusWidget(), control<QWidget>(window, next)) << next;
        }
    });
}

TEST(Window, SavePathStartsAsTheDesktopFolderShownNatively)
{
    TempFolder home;
    const std::string desktop = home.native() + "/桌面";
    std::filesystem::create_directory(desktop);
    std::ofstream(home.native() + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << desktop << "\"\n";
    ScopedVariable home_variable("HOME", home.native());
    ScopedVariable xdg("XDG_CONFIG_HOME", home.native());
    run_window([&](QWidget& window) {
        EXPECT_EQ(control<QLineEdit>(window, "编辑框2")->text().toStdString(), desktop + "/");
        // The handlers see the system path.
        EXPECT_EQ(control_text(Control::edit_box_2), from_native_path(desktop) + "\\");
    });
}

// The picker opened by a click on 选择文件夹, or by Enter while that button has the focus.
TEST(Window, FolderPicker)
{
    TempFolder picked;
    struct Case {
        std::string typed;  // into the picker's own edit field; empty: cancel
        std::string shown;  // 编辑框2 afterwards
        bool by_enter;
    };
    const Case cases[] = {
        {picked.native(), picked.native() + "/", false},
        {"", picked.native() + "/", true},  // cancel leaves the save path as it was
        {"/", "//", true},                  // the root already ends with a separator; one more is added
    };
    run_window([&](QWidget& window) {
        auto* choose_folder = control<QPushButton>(window, "按钮_选择文件夹");
        for (const Case& c : cases) {
            QString title;
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                title = dialog->windowTitle();
                EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
                if (c.typed.empty()) {
                    dialog->reject();
                    return;
                }
                auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(typed, nullptr);
                typed->setText(QString::fromStdString(c.typed));
                QTest::keyClick(typed, Qt::Key_Return);
            });
            if (c.by_enter) {
                choose_folder->setFocus();
                QTest::keyClick(choose_folder, Qt::Key_Return);
            } else {
                QTest::mouseClick(choose_folder, Qt::LeftButton);
            }
            EXPECT_EQ(title, "选择的文件夹");
            EXPECT_EQ(control<QLineEdit>(window, "编辑框2")->text().toStdString(), c.shown) << c.typed;
        }
    });
}

// The picker opens at the save path where that is the full path of a folder, otherwise on the desktop
// (the home folder without one), with nothing selected: an OK at once takes that folder, never the
// program folder the tests run in.
TEST(Window, FolderPickerStartsAtTheSavePathOrTheDesktop)
{
    struct Case {
        const char* save_path;  // below the home folder, "/" for the home folder itself; else as typed
        bool has_desktop;
        const char* start;  // below the home folder
    };
    const Case cases[] = {
        {"/存档/", true, "/存档"},
        {"/存档", false, "/存档"},
        {"/", true, ""},
        {"/不存在/", true, "/桌面"},           // no such folder
        {"/user-dirs.dirs", true, "/桌面"},  // a file
        {"存档/", true, "/桌面"},            // not a full path
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save_path);
        TempFolder home;
        const std::string desktop = home.native() + "/桌面";
        if (c.has_desktop)
            std::filesystem::create_directory(desktop);
        std::filesystem::create_directory(home.native() + "/存档");
        std::ofstream(home.native() + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << desktop << "\"\n";
        ScopedVariable home_variable("HOME", home.native());
        ScopedVariable xdg("XDG_CONFIG_HOME", home.native());
        const std::string save_path = c.save_path[0] == '/' ? home.native() + c.save_path : c.save_path;
        const std::string start = home.native() + c.start;
        run_window([&](QWidget& window) {
            control<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(save_path));
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->directory().absolutePath().toStdString(), start);
                auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(typed, nullptr);
                EXPECT_TRUE(typed->text().isEmpty());
                QTest::keyClick(typed, Qt::Key_Return);
            });
            QTest::mouseClick(control<QPushButton>(window, "按钮_选择文件夹"), Qt::LeftButton);
            EXPECT_EQ(control<QLineEdit>(window, "编辑框2")->text().toStdString(), start + "/");
        });
    }
}

// A Taobao page with two main pictures.
FakeAnswer slow_item_page()
{
    FakeAnswer answer = page("<script>g_config = {auctionImages : [\"//@HTTPS@/img/1.jpg\",\"//@HTTPS@/img/2.jpg\"]};"
                             "</script>");
    answer.delay_ms = 400;
    return answer;
}

// Notes each text the status line shows, while events run.
class StatusLineWatch {
public:
    explicit StatusLineWatch(QLabel* status_line)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, status_line] {
            if (shown.empty() || shown.back() != status_line->text())
                shown.push_back(status_line->text());
        });
        timer_.start(5);
    }
    std::vector<QString> shown;

private:
    QTimer timer_;
};

// A download by clicks, started by a click on 下载 or by Enter in the link box or on a check box.
TEST(Window, DownloadByClicks)
{
    FakePlatform web(FakePlatform::build_ports);
    web.route("/item.htm?id=123", {slow_item_page()});
    web.route("/img/1.jpg", {picture("ONE")});
    web.route("/img/2.jpg", {picture("TWO")});
    for (const char* started_by : {"按钮_下载", "编辑框1", "选择框_主图"}) {
    SCOPED_TRACE(started_by);
    TempFolder save;
    run_window([&](QWidget& window) {
        auto* save_path = control<QLineEdit>(window, "编辑框2");
        save_path->clear();
        QTest::keyClicks(save_path, QString::fromStdString(save.native() + "/"));
        QTest::keyClicks(control<QLineEdit>(window, "编辑框1"), "https://item.taobao.com/item.htm?id=123");
        QTest::mouseClick(control<QRadioButton>(window, "单选框2"), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>(window, "选择框_选项图"), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>(window, "选择框_详情页"), Qt::LeftButton);
        auto* status_line = control<QLabel>(window, "标签3");
        StatusLineWatch watch(status_line);
        QWidget* starter = control<QWidget>(window, started_by);
        if (qobject_cast<QPushButton*>(starter)) {
            QTest::mouseClick(starter, Qt::LeftButton);
        } else {
            starter->setFocus();
            QTest::keyClick(starter, Qt::Key_Return);
        }

        EXPECT_THAT(watch.shown, testing::Contains(QString("正在下载，请稍后……")));
        EXPECT_EQ(status_line->text(), "已经下载完成！");
        EXPECT_FALSE(window.findChild<QTimer*>("时钟1")->isActive());
        for (const char* name : {"按钮_下载", "按钮_选择文件夹", "编辑框1", "编辑框2", "单选框1", "单选框2", "单选框3"})
            EXPECT_TRUE(control<QWidget>(window, name)->isEnabled()) << name;
    });
    const std::string folder = save.native() + "/淘宝_123";
    EXPECT_EQ(list_tree(folder), (std::vector<std::string>{"主图/", "主图/1.jpg", "主图/2.jpg"}));
    EXPECT_EQ(read_native_file(folder + "/主图/2.jpg"), "TWO");
    }
}

// Closing the window during a run asks first. 确定: the run stops within moments (the slow second
// picture abandoned, no later folder or file made), the window closes and the program's loop ends.
// 取消: the run goes on to its end with the window open. The headless question answers 取消 when
// VORLIX_HEADLESS_ANSWER is "cancel", 确定 otherwise.
TEST(Window, ClosingDuringARunAsksFirst)
{
    FakePlatform web(FakePlatform::build_ports);
    web.route("/item.htm?id=123", {slow_item_page()});
    web.route("/img/1.jpg", {picture("ONE")});
    // Dripping over about four seconds, never long enough silent to be given up.
    web.route("/img/2.jpg", {{.body = "TWO", .drip_bytes = 1, .drip_ms = 1400}});
    const struct {
        const char* answer;
        bool stops;
        std::vector<std::string> tree;
    } cases[] = {
        {"ok", true, {"主图/", "主图/1.jpg"}},
        {"cancel", false, {"主图/", "主图/1.jpg", "主图/2.jpg", "详情页图片/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        request_module_stop(false);  // the program would have ended after a stop
        TempFolder save;
        ScopedVariable answer("VORLIX_HEADLESS_ANSWER", c.answer);
        std::uint32_t closed_at = 0;
        testing::internal::CaptureStderr();
        const int exit_code = run_window([&](QWidget& window) {
            control<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(save.native() + "/"));
            control<QLineEdit>(window, "编辑框1")->setText("123");
            QTest::mouseClick(control<QRadioButton>(window, "单选框2"), Qt::LeftButton);
            QTest::mouseClick(control<QCheckBox>(window, "选择框_选项图"), Qt::LeftButton);
            // The user closes the window once the first picture is saved.
            auto* status_line = control<QLabel>(window, "标签3");
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (status_line->text() == "正在下载主图（1/2）……") {
                    closer.stop();
                    closed_at = tick_count();
                    window.close();
                }
            });
            closer.start(5);
            QTest::mouseClick(control<QPushButton>(window, "按钮_下载"), Qt::LeftButton);

            ASSERT_NE(closed_at, 0u);
            EXPECT_EQ(window.isVisible(), !c.stops);
            if (c.stops) {
                EXPECT_LT(tick_count() - closed_at, 2000u);  // the second picture alone takes 4 s
            } else {
                EXPECT_EQ(status_line->text(), "已经下载完成！");
            }
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exit_code, 0);
        const std::string question = headless_box_line(utf8_to_gbk("信息："), utf8_to_gbk("正在下载，确定要停止并退出吗？"));
        // One question and no other box.
        EXPECT_THAT(err, HasSubstr(question));
        EXPECT_EQ(err.find("[box]"), err.rfind("[box]")) << err;
        EXPECT_EQ(list_tree(save.native() + "/淘宝_123"), c.tree);
        EXPECT_EQ(read_native_file(save.native() + "/淘宝_123/主图/1.jpg"), "ONE");
    }
    request_module_stop(false);
}

// The start-up check in a program folder of its own: vorlix with only some of the library files.
// Program folders whose names hold characters without a GBK form (Korean; ñ beside á, which has one;
// "²" and "™", which a best-fit conversion would make look-alikes of): with no short names here, the
// user is told plainly that the folder's name cannot be used, never that a library is missing.
TEST(WindowStartup, ProgramFolderNamedOutsideGbkIsSaidPlainly)
{
    for (const char* name : {"김민수 폴더", "Año ñandú", "图片² ™"}) {
        TempFolder parent;
        const std::string program = parent.native() + "/" + name;
        deploy_files(program, {"vorlix", "DLL/QK_RELAY.dll", "DLL/QK_TMALL.dll", "DLL/QK_TAOBAO.dll"});
        const ProcessResult run = run_process(program + "/vorlix", {});
        EXPECT_EQ(run.exit_status, 0) << name;
        EXPECT_THAT(run.err, HasSubstr("的名称中含有 Vorlix 无法使用的字符")) << run.err;
        EXPECT_THAT(run.err, testing::Not(HasSubstr("缺少"))) << run.err;
        EXPECT_EQ(run.err.find("[box]"), run.err.rfind("[box]")) << run.err;
    }
}

TEST(WindowStartup, MissingLibraryFileEndsTheProgramAfterAWarning)
{
    struct Case {
        std::vector<std::string> present;
        const char* missing;  // the one the box names: the first missing in the order of the check
    };
    const Case cases[] = {
        {{}, "QK_RELAY.dll"},
        {{"QK_TMALL.dll", "QK_TAOBAO.dll"}, "QK_RELAY.dll"},
        {{"QK_RELAY.dll"}, "QK_TMALL.dll"},
        {{"QK_RELAY.dll", "QK_TAOBAO.dll"}, "QK_TMALL.dll"},
        {{"QK_RELAY.dll", "QK_TMALL.dll"}, "QK_TAOBAO.dll"},
    };
    for (const Case& c : cases) {
        TempFolder program;
        deploy_files(program.native(), {"vorlix"});
        std::filesystem::create_directory(program.native() + "/DLL");
        for (const std::string& file : c.present)
            std::ofstream(program.native() + "/DLL/" + file) << "library";
        const ProcessResult run = run_process(program.native() + "/vorlix", {});
        EXPECT_EQ(run.exit_status, 0) << c.missing;
        const std::string warning =
            headless_box_line(utf8_to_gbk("警告"), utf8_to_gbk(std::string("程序打开失败，缺少") + c.missing + "文件"));
        EXPECT_THAT(run.err, HasSubstr(warning));
        // Nothing is looked at after the first missing file: one box only.
        EXPECT_EQ(run.err.find("[box]"), run.err.rfind("[box]")) << run.err;
    }
}

// Run as a child in a program folder of its own (see below): the program's window with its real
// handlers; prints the save path once the start-up check has passed.
TEST(WindowChild, DISABLED_Start)
{
    run_window([](QWidget&) { std::printf("started, save path \"%s\"\n", gbk_to_utf8(control_text(Control::edit_box_2)).c_str()); });
}

TEST(WindowStartup, FolderNamedLikeALibraryFilePassesTheCheck)
{
    TempFolder program;
    deploy_files(program.native(), {"test_window"});
    std::filesystem::create_directories(program.native() + "/DLL/QK_TAOBAO.dll");
    for (const char* file : {"QK_RELAY.dll", "QK_TMALL.dll"})
        std::ofstream(program.native() + "/DLL/" + file) << "library";
    const ProcessResult run = run_process(program.native() + "/test_window",
                                          {"--gtest_filter=WindowChild.DISABLED_Start", "--gtest_also_run_disabled_tests"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(run.out, HasSubstr("started, save path"));
    EXPECT_EQ(run.err.find("[box]"), std::string::npos) << run.err;
}

}  // namespace
