// Code pages for dbutil: the language-driver byte of a table's header
// (byte 29) and the code page it names, and text converted between code
// pages through iconv.
//
// A table's text is in the code page its header's byte 29 names, or code
// page 437 (the PC's own) when the byte is 0 or names none we know. The
// other side of an export or import (CSV, SQL, JSON, SQLite) is UTF-8
// unless the user names another code page.
#pragma once

#include <iconv.h>

#include <string>

// The code page that language-driver id `id` names ("cp850"), or null.
const char* codepage_of_driver(int id);
// The language-driver id that names code page `name` (any case, "cp850",
// "850", "ibm850"), or -1 when no driver names it.
int driver_of_codepage(const std::string& name);
// The name dbutil uses for a code page the user typed ("CP1252" ->
// "cp1252", "latin1" -> "iso-8859-1"), or "" when iconv cannot convert it.
std::string codepage_name(const std::string& typed);
// The code page names dbutil knows, for messages and help.
const char* codepage_list();

// Text from one code page to another. A character the target cannot hold
// (or a byte the source does not define) is refused, run returning false
// with *bad set to its bytes in the source code page, or, when replacing,
// becomes '?' and is counted (replaced()).
class Transcoder {
  public:
    Transcoder() = default;
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;
    // False when iconv cannot convert between the two.
    bool open(const std::string& from, const std::string& to, bool replace);
    // Nothing to convert: the same code page on both sides.
    bool identity() const { return identity_; }
    bool run(const std::string& in, std::string* out, std::string* bad);
    long replaced() const { return replaced_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }

  private:
    iconv_t cd_ = (iconv_t)-1;
    std::string from_, to_;
    bool identity_ = false, replace_ = false, cp437_utf8_ = false;
    long replaced_ = 0;
};
