// The headless window's controls and record; its timer and queued actions run on the system's
// event loop (headless_events.h).
#include "headless_window.h"

#include <map>

#include "headless_events.h"

namespace {

// State of the controls in memory. The maps hold only controls touched so far; a missing entry
// reads as empty text, not selected, or enabled.
struct HeadlessWindow {
    WindowHandlers handlers{};
    std::map<Control, Text> texts;
    std::map<Control, bool> selected;
    std::map<Control, bool> enabled;
    std::vector<WindowCall> calls;
    bool open = false;
};

// One instance for the process, so opening again replaces the earlier window rather than adding a
// second.
HeadlessWindow window;

void clock_elapsed()
{
    if (window.handlers.clock_elapsed)
        window.handlers.clock_elapsed();
}

bool is_radio_button(Control control)
{
    return control == Control::radio_button_1 || control == Control::radio_button_2 ||
           control == Control::radio_button_3;
}

bool user_can_use(Control control)
{
    // try_emplace leaves an existing entry alone: a control never set gets true, while one
    // disabled through set_control_enabled stays false.
    return window.open && window.enabled.try_emplace(control, true).first->second;
}

}  // namespace

void open_headless_window(const WindowHandlers& handlers)
{
    ensure_headless_event_loop();
    // Stopped before the state is replaced, so a timer left running by an earlier window cannot
    // tick into the new handlers.
    stop_headless_clock();
    window = HeadlessWindow{};
    window.handlers = handlers;
    for (Control control : {Control::radio_button_1, Control::check_box_main_pictures,
                            Control::check_box_option_pictures, Control::check_box_detail_page})
        window.selected[control] = true;
    window.open = true;
}

void type_text(Control control, const Text& text)
{
    if (user_can_use(control))
        window.texts[control] = text;
}

void click_control(Control control)
{
    if (!user_can_use(control))
        return;
    if (control == Control::button_download && window.handlers.download_click)
        window.handlers.download_click();
    else if (control == Control::button_choose_folder && window.handlers.folder_click)
        window.handlers.folder_click();
    else if (is_radio_button(control)) {
        // Exactly one is left selected: a click on radio_button_2 gives false, true, false, and a
        // second click on it changes nothing.
        for (Control radio : {Control::radio_button_1, Control::radio_button_2, Control::radio_button_3})
            window.selected[radio] = radio == control;
    } else if (control == Control::check_box_main_pictures || control == Control::check_box_option_pictures ||
               control == Control::check_box_detail_page)
        window.selected[control] = !window.selected[control];
}

void close_headless_window()
{
    // Without a close_asked handler the window simply closes; when the handler returns false,
    // neither the open state nor the timer is touched here.
    if (window.handlers.close_asked && !window.handlers.close_asked())
        return;
    window.open = false;
    stop_headless_clock();
}

void when_events_run(std::function<void()> action)
{
    post_headless_action(std::move(action));
}

const std::vector<WindowCall>& window_calls()
{
    return window.calls;
}

Text control_text(Control control)
{
    return window.texts[control];
}

void set_control_text(Control control, const Text& text)
{
    // Recorded even when the text stays the same. type_text writes the same map without a record,
    // since the record holds the handlers' changes and not the user's.
    window.calls.push_back({WindowCall::set_text, control, 0, text});
    window.texts[control] = text;
}

bool control_selected(Control control)
{
    return window.selected[control];
}

void set_control_enabled(Control control, bool enabled)
{
    window.calls.push_back({WindowCall::set_enabled, control, enabled ? 1 : 0, {}});
    window.enabled[control] = enabled;
}

void set_timer_period(Control timer, int milliseconds)
{
    window.calls.push_back({WindowCall::set_period, timer, milliseconds, {}});
    // Zero or a negative period stops the timer, yet the record above keeps the number as given.
    if (milliseconds > 0)
        start_headless_clock(milliseconds, clock_elapsed);
    else
        stop_headless_clock();
}

bool window_is_open()
{
    return window.open;
}

Text desktop_folder()
{
    return {};
}

Text pick_folder(const Text&, const Text&)
{
    return {};
}
