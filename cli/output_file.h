// A file of the run's own (--failed, --report): written as the run goes into a temporary file
// beside it, and put in its place whole at the end. Until then the file there stays as it was, so
// that an interruption, a kill or a failed write never leaves it half written or empty; what a kill
// leaves is a temporary file that a later run removes.
#pragma once
#include <string_view>

#include "files.h"
#include "text_types.h"

class OutputFile {
public:
    // Starts the file at the system path: its folder is held and its temporary file made.
    FileResult open(const Text& path);
    bool is_open() const { return file_.is_open(); }
    // Writes behind what was written before; the first failure is kept for finish().
    void write(std::string_view bytes);
    // Puts the file in place; the failure says why it could not be. Where the file there cannot be
    // replaced (a spreadsheet holds it open), the new one takes a time-stamped name of its own
    // beside it: `placed` tells where the file went, when it went anywhere.
    FileResult finish(Text& placed);

private:
    Text name_;  // in its folder
    HeldFolder folder_;
    TemporaryFile file_;
    FileResult written_;
};
