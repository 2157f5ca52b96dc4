// dbutil codepage: shows a table's code page, the one its header's language
// driver byte names, or sets that byte. Setting it changes no text: it says
// which code page the text already is in.
#include <cstdio>
#include <string>

#include "codepage.h"
#include "commands.h"
#include "dbase/dbase.h"

// Reads the table's header first, then either prints the code page its driver byte names or maps
// the typed name to a driver id and has that id written. The table lookup comes before the name is
// checked, so a missing table is reported even when the name is bad too. Exit status is 0 on
// success, 1 when the table is the trouble and 2 when the command line is.
const char* const kCodepageHelp =
    "usage: dbutil codepage TABLE [CODEPAGE]\n"
    "Shows the code page of TABLE's text, as the language driver byte of its\n"
    "header (byte 29) names it; with CODEPAGE, sets that byte, so that other\n"
    "dBASE readers decode the text right. The text itself is not changed. The\n"
    "code pages: cp437 (what dbutil writes in the tables it makes), cp850,\n"
    "cp852, cp865, cp866, cp1250, cp1251, cp1252 and others of FoxPro; none\n"
    "sets the byte to 0 (no code page named: read as cp437). Setting it needs\n"
    "the table alone.\n";

// Id 0 has no row in the driver table, so it falls through the lookup to its own wording; 0x02
// gives "cp850 (language driver 02h)".
std::string codepage_description(int id) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", id);
    if (const char* cp = codepage_of_driver(id))
        return std::string(cp) + " (language driver " + b + ")";
    if (id == 0) return "none named (language driver 00h), read as cp437";
    return std::string("language driver ") + b +
           ", which names no code page dbutil knows; read as cp437";
}

int cmd_codepage(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs(kCodepageHelp, stderr);
        return 2;
    }
    const std::string name = db_file_name(argv[2], ".DBF");
    const std::string path = db_file_path(argv[2], ".DBF");
    DbfHeadInfo h;
    // An empty path short-circuits the header read; past this test h is filled in.
    if (path.empty() || db_header_info(argv[2], &h) != 0) {
        std::fprintf(stderr, "dbutil: %s: %s\n", name.c_str(),
                     path.empty() ? "not found" : "cannot be read as a table");
        return 1;
    }
    if (argc == 3) {
        std::printf("%s: code page %s\n", name.c_str(), codepage_description(h.language).c_str());
        return 0;
    }
    const std::string want = argv[3];
    // "none" and "0" are caught first, since the lookup would turn "0" into "cp0" and find no
    // driver. "850" becomes "cp850", id 2; "utf-8" has no driver row and gives -1.
    int id = want == "none" || want == "0" ? 0 : driver_of_codepage(want);
    if (id < 0) {
        std::fprintf(stderr,
                     "dbutil: no language driver names the code page \"%s\" (cp437, cp850, "
                     "cp852, cp865, cp866, cp1250, cp1251, cp1252, ...)\n",
                     want.c_str());
        return 2;
    }
    switch (db_set_language_driver(argv[2], id)) {
    case 0:
    case 1:
        // Describes the id just asked for, without reading the header again.
        std::printf("%s: code page %s\n", name.c_str(), codepage_description(id).c_str());
        return 0;
    case -2:
        std::fprintf(stderr, "dbutil: %s is in use by another program; nothing changed\n",
                     name.c_str());
        return 1;
    case -3:
        std::fprintf(stderr, "dbutil: %s is not a dBASE III PLUS table; nothing changed\n",
                     name.c_str());
        return 1;
    default:
        std::fprintf(stderr, "dbutil: %s cannot be written\n", name.c_str());
        return 1;
    }
}
