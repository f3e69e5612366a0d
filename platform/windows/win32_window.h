// The main window on Win32, as others find it from outside (tests, a driver): its window class and
// its controls' child-window identifiers, in the order of the layout.
#pragma once

inline constexpr wchar_t main_window_class[] = L"VorlixMainWindow";

enum Win32ControlId : int {
    id_label_2 = 101,
    id_edit_box_1,
    id_button_download,
    id_radio_button_1,
    id_radio_button_2,
    id_radio_button_3,
    id_check_box_main_pictures,
    id_check_box_option_pictures,
    id_check_box_detail_page,
    id_label_1,
    id_edit_box_2,
    id_button_choose_folder,
    id_label_3,
};
