// Reading a file named on the command line, the same on every operating system once it is open.
#include "console.h"

NativeInput::~NativeInput()
{
    if (file_ && file_ != stdin)
        std::fclose(file_);
}

std::size_t NativeInput::read(char* buffer, std::size_t size)
{
    if (!file_ || failed_)
        return 0;
    const std::size_t n = std::fread(buffer, 1, size, file_);
    failed_ = n == 0 && std::ferror(file_) != 0;
    return n;
}
