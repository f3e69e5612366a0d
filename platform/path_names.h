// How the file system reads a system path, the same on every target: the path is read as code page
// 936 reads it, and names follow the Windows rules. Whatever decides whether a path stays inside its
// folder reads it this way, and so do the path layers that hand it to the operating system.
#pragma once
#include <cstddef>
#include <string_view>

// Byte index of the character after the one that starts at byte i, as code page 936 reads it: a byte
// of 0x81 to 0xFE followed by a trail byte (0x40 to 0xFE but 0x7F) is one character; every other
// byte, 0x80 (€) and 0xFF among them, stands alone. A "\" can be a trail byte; a "/" never is.
// The text primitives step differently (every byte from 0x80 leads), so they must not decide
// where a path element ends.
std::size_t next_path_character(std::string_view text, std::size_t i);

// True when the text holds "\" or "/" as a character of its own. A name from outside (a product ID,
// a part of a file name cut from a page) that holds one could place a file outside its folder.
bool holds_path_separator(std::string_view text);

// True when the text's last character is a lead byte without its trail: a "\" written after it
// would be taken as that trail and no longer separate.
bool ends_inside_character(std::string_view text);

// True when a name put behind a folder and a separator names something inside that folder: it
// holds no separator and is not made of dots and blanks alone ("." and ".." name the folder itself
// and its parent).
bool stays_inside_folder(std::string_view name);

// The name as Windows stores it: its trailing dots and blanks dropped ("1." is "1"). "." and ".."
// stay: they name the folder itself and its parent.
std::string_view stored_name(std::string_view name);

// True when a path element (as stored) can name a file or a folder on Windows: not empty; none of
// < > : " | ? * and no control character; not a reserved device (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, in any case, with or without an extension).
bool is_valid_name(std::string_view name);
