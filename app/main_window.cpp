#include "main_window.h"

#include "deliverable.h"
#include "files.h"
#include "library.h"
#include "paths.h"
#include "platforms.h"
#include "text.h"
#include "user.h"
#include "window.h"

void check_module_files()
{
    // A program folder named with characters that have no GBK form (and no short form that has one)
    // reads with "?" in it: no file in it can be named, so the libraries would look missing.
    if (!to_native_path(program_folder())) {
        message_box("警告", Text("程序所在文件夹“") + program_folder() +
                              "”的名称中含有 Vorlix 无法使用的字符，请把 Vorlix 放到另一个文件夹中再打开。",
                    BoxIcon::warning);
        end_process(0);
    }
    for (const char* file_name : {"QK_RELAY.dll", "QK_TMALL.dll", "QK_TAOBAO.dll"}) {
        if (!path_exists(program_folder() + "\\DLL\\" + file_name)) {
            message_box("警告", Text("程序打开失败，缺少") + file_name + "文件", BoxIcon::warning);
            end_process(0);
        }
        pump_events();
    }
}

void handle_window_created()
{
    check_module_files();
    set_control_text(Control::edit_box_2, save_path_of(desktop_folder()));
}

void handle_folder_click()
{
    const Text folder = pick_folder("选择的文件夹", control_text(Control::edit_box_2));
    if (!folder.empty())
        set_control_text(Control::edit_box_2, folder + "\\");
}
