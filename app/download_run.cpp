#include "download_run.h"

#include <cstdint>

#include "binding.h"
#include "export_abi.h"
#include "message.h"
#include "platforms.h"
#include "reference.h"
#include "user.h"
#include "window.h"

namespace {

ExportBinding read_status{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_READ_STATUS};
ExportBinding request_stop{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_REQUEST_STOP};

// A module's download is under way (inside handle_download_click).
bool run_going = false;
// The question whether to stop is open: a second close waits for its answer.
bool asking_to_stop = false;

struct PlatformRow {
    Control radio_button;
    const Platform& platform;
};

// In the order in which a click tests them.
const PlatformRow platform_rows[] = {
    {Control::radio_button_1, platforms[0]},
    {Control::radio_button_2, platforms[1]},
    {Control::radio_button_3, platforms[2]},
};

// Locked during a run, in the order in which they are disabled and enabled again. What stays
// enabled is the window itself, its close box and the status line.
const Control input_controls[] = {
    Control::button_download,         Control::button_choose_folder,    Control::edit_box_2,
    Control::edit_box_1,              Control::radio_button_1,          Control::radio_button_2,
    Control::radio_button_3,          Control::check_box_main_pictures, Control::check_box_option_pictures,
    Control::check_box_detail_page,
};

void set_input_controls_enabled(bool enabled)
{
    for (Control control : input_controls)
        set_control_enabled(control, enabled);
}

// The product ID of the reference in 编辑框1, or failure_text.
Text product_id_of_reference()
{
    Text mode;
    for (const PlatformRow& row : platform_rows)
        if (control_selected(row.radio_button))
            mode = row.platform.parse_mode;
    return product_id_for(control_text(Control::edit_box_1), mode);
}

std::int32_t flag(Control check_box)
{
    return control_selected(check_box) ? 1 : 0;
}

}  // namespace

void handle_download_click()
{
    if (control_text(Control::edit_box_2).empty()) {
        show_message("路径不能为空！");
        return;
    }
    const Text product_id = product_id_of_reference();
    if (!is_usable_product_id(product_id)) {
        show_message("输入的商品链接或商品ID错误，请重新输入！");
        return;
    }
    // Parsing lets events run: the user may have closed the window meanwhile.
    if (!window_is_open())
        return;
    set_input_controls_enabled(false);
    for (const PlatformRow& row : platform_rows) {
        if (!control_selected(row.radio_button))
            continue;
        set_timer_period(Control::clock_1, 100);
        const Text folder = product_folder(control_text(Control::edit_box_2), row.platform, product_id);
        run_going = true;
        bound_entry<ModuleDownloadEntry>(row.platform.download)(
            product_id.c_str(), folder.c_str(), flag(Control::check_box_main_pictures),
            flag(Control::check_box_option_pictures), flag(Control::check_box_detail_page));
        run_going = false;
        // The user may close the window while the module runs or during the wait; the controls of a
        // closed window are left alone.
        if (window_is_open())
            wait_with_events(1000);
        if (!window_is_open())
            return;
        set_timer_period(Control::clock_1, 0);
    }
    set_input_controls_enabled(true);
}

void wait_with_events(int milliseconds)
{
    if (milliseconds > 0)
        wait_for_events(static_cast<std::uint32_t>(milliseconds));
}

void handle_status_tick()
{
    const char* status = bound_entry<ReadStatusEntry>(read_status)();
    set_control_text(Control::label_3, status ? status : "");
}

bool handle_close_request()
{
    if (!run_going)
        return true;
    if (asking_to_stop)
        return false;
    asking_to_stop = true;
    const bool stop = ask_box("信息：", "正在下载，确定要停止并退出吗？");
    asking_to_stop = false;
    // The run may have ended while the question was open: then there is nothing to stop.
    if (stop && run_going)
        bound_entry<RequestStopEntry>(request_stop)(1);
    return stop;
}
