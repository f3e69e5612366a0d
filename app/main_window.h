// The main window's start-up and its folder button.
#pragma once

// Ends the program after a warning box when its folder's name cannot be used or a library file it
// needs is missing from the DLL folder.
void check_module_files();
// Runs once the window exists: the start-up check, then the desktop folder as the save path.
void handle_window_created();
// The folder picker, opened at the save path; a chosen folder + "\" becomes the save path, a cancel
// changes nothing.
void handle_folder_click();
