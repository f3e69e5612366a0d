// vorlix-cli: the pictures of many products in one go, through the same modules as the window.
#include "batch.h"
#include "codepage.h"
#include "console.h"
#include "options.h"

namespace {

int run(const Command& command)
{
    switch (command.action) {
    case Command::help:
        write_stream(Stream::out, gbk_to_utf8(help_text()));
        return 0;
    case Command::version:
        write_stream(Stream::out, version_text());
        return 0;
    case Command::usage_error: {
        // Said in both languages, as a console opened for the program alone shows it.
        const std::size_t line_end = command.error.find('\n');
        write_stream(Stream::err, "vorlix-cli: " + command.error.substr(0, line_end) + "\nvorlix-cli: " +
                                      command.error.substr(line_end + 1) + "\n" +
                                      gbk_to_utf8("（用法见 vorlix-cli --help / see vorlix-cli --help）\n"));
        return 2;
    }
    case Command::run:
        break;
    }
    return run_products(command.options);
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = run(parse_command_line(command_line_arguments(argc, argv)));
    // A console opened for this program alone (a list dropped onto it) would close with the
    // summary unread.
    if (console_is_own()) {
        write_stream(Stream::out, gbk_to_utf8("按任意键关闭…… / Press a key to close."));
        wait_for_key();
    }
    return status;
}
