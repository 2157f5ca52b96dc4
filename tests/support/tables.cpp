// The supplied tables from their text sources.
#include "tables.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// The lines of a source file that say something, comments and blank lines
// left out.
std::vector<std::string> source_lines(const std::string& program, const std::string& file) {
    std::ifstream in(std::string(COSTREL_SOURCE_DIR) + "/data/" + program + "/" + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // A carriage return counts as blank, so an empty CRLF line is dropped. A # makes a comment
        // only when it comes first on its line. A file that does not open gives no lines.
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        lines.push_back(line.substr(start));
    }
    return lines;
}

} // namespace

std::vector<FieldSpec> supplied_fields(const char* program, const char* table) {
    std::vector<FieldSpec> fields;
    for (const std::string& line : source_lines(program, std::string(table) + ".schema")) {
        std::istringstream words(line);
        FieldSpec f;
        std::string type;
        words >> f.name >> type;
        // at(0) throws std::out_of_range on a line that has a name but no type.
        f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type.at(0))));
        // D, L and M have their width by their type.
        f.len = f.type == 'D' ? 8 : f.type == 'L' ? 1 : f.type == 'M' ? 10 : 0;
        int width = 0, decimals = 0;
        // A width in the file wins over the one set by type. Where none can be read, len keeps
        // that default: D alone gives 8, while N 8 2 gives len 8 and dec 2.
        if (words >> width) f.len = width;
        if (words >> decimals) f.dec = decimals;
        fields.push_back(f);
    }
    return fields;
}

int make_supplied_table(const char* program, const char* table) {
    return db_create(table, supplied_fields(program, table));
}

std::vector<int> make_supplied_indexes(const char* program, const char* table) {
    std::vector<int> handles;
    for (const std::string& line : source_lines(program, "indexes.txt")) {
        std::istringstream words(line);
        std::string index, owner, key;
        words >> index >> owner >> std::ws;
        // The key is all the rest of the line, since an expression may hold blanks.
        std::getline(words, key);
        if (owner != table) continue;
        // source_lines trims only the front of a line, so trailing blanks and a carriage return
        // are cut here.
        key.erase(key.find_last_not_of(" \t\r") + 1);
        handles.push_back(ndx_create(index.c_str(), key.c_str()));
    }
    return handles;
}
