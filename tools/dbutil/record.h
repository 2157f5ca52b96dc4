// A record read for export: the fields of a table and each value as a
// typed cell, whatever the table's dialect (dBASE III PLUS through the
// engine; FoxPro and dBASE IV through their own reader).
#pragma once

#include <string>
#include <vector>

struct Field {
    std::string name; // upper case as stored
    char type = 'C';  // C N F D L M, and I Y T B of FoxPro
    int len = 0;
    int dec = 0;
};

// One value. Text is in the table's code page until the export converts it.
struct Cell {
    enum Kind { Null, Number, Text, Bool, Date, Timestamp, Lost } kind = Null;
    std::string text;     // Text; Number as written ("-0.5"); Date CCYYMMDD;
                          // Timestamp "YYYY-MM-DD HH:MM:SS"; Lost the stored bytes
    double number = 0;    // Number; Bool 1 or 0
    bool integer = false; // Number: a whole number held exactly in number
};

class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // Moves to the next record: 1 there is one, 0 the end, -1 failed
    // (reported).
    virtual int next() = 0;
    virtual bool deleted() const = 0;
    virtual long recno() const = 0;
    // The value of field i (from 0) of the record; false failed (reported).
    virtual bool cell(int i, Cell* out) = 0;

    std::string file; // as opened, for messages ("WIP1.DBF")
    int driver = 0;   // the header's language-driver byte
    std::vector<Field> fields;
};

// The cell of a C, N, F, D or L field from its f.len stored bytes.
void cell_from_stored(const Field& f, const char* raw, Cell* out);
