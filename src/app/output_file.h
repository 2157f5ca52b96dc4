// A report's output file, as both the command line's -o and a PRN that names
// a .pdf file write it: a plain file (or the file a link names, so the link
// stays) is written under a temporary name beside it and takes its place only
// when the report is whole, keeping the mode of the file it replaces (a new
// one gets what the umask allows); a device, a pipe or anything else that is
// not a plain file is written in place, since a file renamed over it would
// replace it.
#pragma once

#include <string>

struct OutputFile {
    int fd = -1;
    std::string path; // the file put in place; empty when written in place
    std::string temp; // the temporary file beside it
};

// Opens the file named; false with the reason on failure.
bool output_file_open(OutputFile& out, const std::string& name, std::string* reason);
// Syncs and closes the file and, when ok, puts it in place; otherwise (or
// on a failure, whose reason is set) the temporary file is removed and the
// file named is left as it was. Returns whether the file is written.
bool output_file_finish(OutputFile& out, bool ok, const std::string& name, std::string* reason);
