// The main window as its handlers see it: its controls by their names in the window layout, and
// the shell services the handlers use. The Qt window implements it for the program; the headless
// window implements it for tests that drive the handlers without a screen.
#pragma once
#include "text_types.h"

enum class Control {
    edit_box_1,                 // 编辑框1: the product link or ID
    edit_box_2,                 // 编辑框2: the save path; its text is a system path, shown natively
    radio_button_1,             // 单选框1 "天猫"
    radio_button_2,             // 单选框2 "淘宝C店"
    radio_button_3,             // 单选框3 "京东"
    check_box_main_pictures,    // 选择框_主图 "主图"
    check_box_option_pictures,  // 选择框_选项图 "选项图"
    check_box_detail_page,      // 选择框_详情页 "详情页图片"
    button_download,            // 按钮_下载 "下载"
    button_choose_folder,       // 按钮_选择文件夹 "选择文件夹"
    clock_1,                    // 时钟1: the status timer, draws nothing
    label_3,                    // 标签3: the status line
};

// The window's events and the handlers that answer them.
struct WindowHandlers {
    void (*window_created)();  // once, when the window and its controls exist
    void (*download_click)();  // 按钮_下载 clicked
    void (*folder_click)();    // 按钮_选择文件夹 clicked
    void (*clock_elapsed)();   // 时钟1's period elapsed
    bool (*close_asked)();     // the user asks to close the window: true lets it close (null: it closes)
};

// The text of an edit box or label.
Text control_text(Control control);
void set_control_text(Control control, const Text& text);
// Whether a radio button or check box is selected.
bool control_selected(Control control);
void set_control_enabled(Control control, bool enabled);
// The period of a timer in milliseconds; 0 stops it. Elapsed periods are handled only while
// events are handled (pump_events, message boxes, the window's own event loop).
void set_timer_period(Control timer, int milliseconds);
// False once the user has closed the window. The controls of a closed window are not to be
// touched again.
bool window_is_open();

// The program's window: creates the application and the main window with its layout, shows it,
// runs window_created, then handles events until the window is closed. Returns the exit code.
// (Tests without a screen open the headless window of headless_window.h instead.)
int run_main_window(int argc, char** argv, const WindowHandlers& handlers);

// The user's desktop folder as a system path without a trailing "\"; empty when there is none.
Text desktop_folder();
// A modal folder picker with the title, for folders of the file system only, a typed path accepted.
// It opens at `start_folder` (a system path) where that is the full path of an existing folder, and
// at the desktop otherwise. The chosen folder as a system path, or the empty text when the user
// cancelled.
Text pick_folder(const Text& title, const Text& start_folder);
