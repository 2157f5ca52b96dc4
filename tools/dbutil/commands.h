// dbutil's commands that live in files of their own, each called from main
// with the whole command line (argv[1] is the command's name).
#pragma once

#include <string>
#include <vector>

// export: records as CSV, JSON Lines, a SQL script or a SQLite database.
int cmd_export(int argc, char** argv);
extern const char* const kExportHelp;

// codepage: shows or sets a table's language-driver byte.
int cmd_codepage(int argc, char** argv);
extern const char* const kCodepageHelp;
// What a table's language-driver byte says: "cp437 (language driver 01h)".
std::string codepage_description(int id);

// The table a name given on the command line opens, read only: no locks,
// so a table another program holds can still be read. Handle or -1.
int open_for_reading(const char* table);

// info on an index (the name names an .NDX, not a table): its key, tree and
// whether it matches its table. -1 when the name is no index's.
int info_of_index(int argc, char** argv);
// The lines info adds for a table of count records: how many are deleted,
// its memo file and its pack generation.
void info_table_details(const char* table, long count);
// Whether each index named is in step with the table or out of date.
void info_index_states(const char* table, const std::vector<std::string>& indexes);
