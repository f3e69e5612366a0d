/*
 * Puts the text in an icon-less box under a fixed caption.
 */
#include "message.h"

#include "user.h"

void show_message(const Text& text)
{
    message_box("信息：", text, BoxIcon::none);
}
