/*
 * Turns a message box into one line of UTF-8 on standard error and takes a question's answer from
 * the environment.
 */
#include "box_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "codepage.h"
#include "user.h"

namespace {

// Going byte by byte is enough: no byte inside a multi-byte UTF-8 character equals CR or LF.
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

std::string headless_box_line(const Text& caption, const Text& text)
{
    return "[box] " + one_line(gbk_to_utf8(caption)) + " | " + one_line(gbk_to_utf8(text)) + "\n";
}

void write_headless_box(const Text& caption, const Text& text)
{
    std::fputs(headless_box_line(caption, text).c_str(), stderr);
    std::fflush(stderr);
}

bool answer_headless_question(const Text& caption, const Text& text)
{
    write_headless_box(caption, text);
    const char* answer = std::getenv("VORLIX_HEADLESS_ANSWER");
    // Only the exact text "cancel" gives false; an unset variable, an empty one or "Cancel" gives
    // true.
    return !answer || std::string_view(answer) != "cancel";
}
