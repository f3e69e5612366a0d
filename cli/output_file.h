// A file of the run's own (--failed, --report): written as the run goes under a temporary name
// beside it, and put in its place whole at the end. Until then the file there stays as it was, so
// that an interruption, a kill or a failed write never leaves it half written or empty.
#pragma once
#include <string_view>

#include "files.h"
#include "text_types.h"

class OutputFile {
public:
    OutputFile() = default;
    // Drops the temporary file of an output never put in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file at the system path: its temporary file is made.
    FileResult open(const Text& path);
    bool is_open() const { return !path_.empty(); }
    // Writes behind what was written before; the first failure is kept for finish().
    void write(std::string_view bytes);
    // Puts the file in place; the failure says why it could not be. Where the file there cannot be
    // replaced (a spreadsheet holds it open), the new one takes a time-stamped name of its own
    // beside it: `placed` tells where the file went, when it went anywhere.
    FileResult finish(Text& placed);

private:
    Text path_;
    Text temporary_;
    FileWriter file_;
    FileResult written_;
};
