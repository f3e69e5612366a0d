/*
 * Lets a run's output grow in a temporary file and gives it its name at the end: open() comes
 * first, write() stops at the first failure, and finish() places the file or discards it.
 */
#include "output_file.h"

#include "folders.h"
#include "paths.h"

namespace {

// A file name with a time stamp behind its stem: "report.csv" gives "report-2024-01-04-09-05-07.csv".
Text time_stamped(const Text& name)
{
    const std::size_t dot = name.rfind('.');
    // A name without a dot, or with its last dot in front, takes the stamp at its end.
    const std::size_t stem_end = dot == Text::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem_end) + "-" + time_stamp_text() + name.substr(stem_end);
}

}  // namespace

FileResult OutputFile::open(const Text& path)
{
    const Text folder = folder_of_file(path, true);
    name_ = path.substr(folder.size());
    const FileResult held = folder_.open(folder);
    return held ? file_.create(folder_) : held;
}

void OutputFile::write(std::string_view bytes)
{
    if (written_)
        written_ = file_.write(bytes.data(), bytes.size());
}

FileResult OutputFile::finish(Text& placed)
{
    placed.clear();
    if (!written_) {
        file_.discard();
        return written_;
    }
    const FileResult result = file_.place(name_);
    if (result) {
        placed = folder_.path() + name_;
    } else if (const Text beside = time_stamped(name_); !path_exists(folder_.path() + beside) && file_.place(beside)) {
        placed = folder_.path() + beside;
    } else {
        file_.discard();
    }
    // Still the first failure when the time-stamped name worked; `placed` tells the two apart.
    return result;
}
