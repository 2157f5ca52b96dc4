// Entry fields: editable values on a window, checked against picture
// templates while they are typed, and the read loop that edits them.
//
// Order of calls: select (or define) a window, define its fields with the
// g4char .. g4double or g4field calls (each new field joins the end of the
// window's field chain), tune the last field defined with g4picture,
// g4width, g4upper, g4message, g4valid and g4routine, then call g4read. The
// read edits the fields in chain order and returns the key that ended it. By
// default the fields are freed when the read ends; a caller that reads the
// same fields again (the browser's screens) calls g4release(0) first, and the
// fields then live until the window is closed.
//
// Pictures, texts and variables given to a field stay owned by the caller
// and must outlive the field. Field records come from one growable pool
// shared by all windows; a field's number stays valid until it is freed.
#pragma once

#include <cstdint>

#include "dbase/dbase.h"

struct GetField;

// Called before each key of a read: -1 redraws and calls again without a
// key, 0 lets the read take a key with g4key, any other value is the key.
// `buffer` is the field's edit buffer (258 characters).
using G4Routine = int (*)(GetField* field, char* buffer, int value);
// Called when the user leaves the field (after the value is stored); a
// non-zero result keeps the user in the field.
using G4Valid = int (*)(GetField* field);

// The edit buffer holds at most 257 characters and its terminator; longer
// widths are cut to this.
constexpr int G4_BUFFER_SIZE = 258;
constexpr int G4_MAX_WIDTH = G4_BUFFER_SIZE - 1;

// Field types: C character buffer, N numeric text, D CCYYMMDD date text,
// L 16-bit flag, d 64-bit real, i 16-bit integer, l 32-bit integer.
struct GetField {
    int next = -1; // field chain of the window
    int previous = -1;
    int row = 0; // position in the window
    int column = 0;
    int display_width = 0;         // characters shown (0: width rules)
    int window = -1;               // owning window
    const char* picture = nullptr; // template; null = the type's default
    int decimals = -1;             // digits after the point; -1 from picture
    int upper = 0;                 // non-zero: letters turned to upper case
    G4Routine routine = nullptr;   // called before each key
    int routine_value = 0;         // passed to the routine
    G4Valid valid = nullptr;       // validation when the field is left
    char type = 'C';               // type letter
    void* data = nullptr;          // the bound variable (null for a table field)
    int data_width = 0;            // characters stored (0: width rules)
    long attribute = 0x70;         // attribute of the value
    char left_delimiter = 0;       // drawn just outside the value, 0 none
    char right_delimiter = 0;
    const char* message = nullptr; // help line while the field is edited
    // The toolkit's own bookkeeping:
    FieldRef table_field{}; // bound table field (g4field), else invalid
    int number = -1;        // this field's own number in the pool
    bool in_use = false;    // false while the record is free
};

// Define a field at (row, column) of the selected window bound to the
// variable; the field or null when the pool cannot grow.
//  g4char    C: a character buffer (data width from the picture, else the
//               text's current length, else 1; g4width sets it)
//  g4numeric N: numeric text as a table stores it (right-aligned)
//  g4date    D: 8-character date text CCYYMMDD (picture "DD/MM/YY")
//  g4logical L: a flag, shown "T"/"F" (or "Y"/"N" for another picture)
//  g4int     i: a whole number kept in 16 bits (4 columns)
//  g4long    l: a 32-bit whole number (8 columns)
//  g4double  d: a real (8 columns, 2 decimals)
GetField* g4char(int row, int column, char* text);
GetField* g4numeric(int row, int column, char* text);
GetField* g4date(int row, int column, char* date);
GetField* g4logical(int row, int column, int* flag);
GetField* g4int(int row, int column, int* value);
GetField* g4long(int row, int column, int32_t* value);
GetField* g4double(int row, int column, double* value);

// A field bound to a field of the current table's record buffer: memo
// fields give null and define nothing; F is edited as N; a logical field
// becomes a C field with picture "L"; a date field a D field; otherwise
// both widths are the field's length (at most 256) and the decimals its
// decimals.
GetField* g4field(int row, int column, FieldRef field);
// Shows a table field without editing: C, F, L and N as stored at their full
// length, dates as "DD/MM/YY".
void g4say_field(int row, int column, FieldRef field);

// Settings of the last field defined (nothing when there is none).
void g4picture(const char* picture);
void g4width(int data_width, int display_width); // each when positive
void g4upper();
void g4message(const char* text);
void g4valid(G4Valid function);
void g4routine(G4Routine function, int value);

// The selected window's field attribute and delimiters, given to the fields
// defined afterwards. g4attribute sets when not negative and returns the
// attribute now in force.
long g4attribute(long attribute);
void g4delimiters(char left, char right);

// Draws every field of the selected window (applying the width rules).
void g4display();

// Edits the fields of the selected window; returns the key that ended the
// read, 0 when the window has no fields.
int g4read();

// Sets the selected window's release flag; a non-zero flag also frees the
// window's fields at once.
void g4release(int flag);

// Sets the field-change bell flag when not negative; returns the flag now
// in force. With it on the bell sounds each time a field is left.
int g4bell(int flag);

// Key routines that take a field's value from a menu: the menu window's
// number is the routine value. g4menu opens the menu as soon as the field is
// entered; g4menu_key lets the user type and opens it on F1 or Ctrl-L. A
// field whose data width is outside 0..257 is reported as error 950
// ("g4menu").
int g4menu(GetField* field, char* buffer, int menu_window);
int g4menu_key(GetField* field, char* buffer, int menu_window);

// ---- For the browser and tests: walking and adjusting a window's fields.

// The field record with that number, or null when it is not in use.
GetField* g4record(int field);
// The first field of a window (-1: the selected window), or null.
GetField* g4first_field(int window);
// The field after this one in its window's chain, or null.
GetField* g4next_field(const GetField* field);
// The last field defined, or null.
GetField* g4last_field();
// Number of fields on a window (-1: the selected window).
int g4count(int window);
// Give every field of a window (-1: the selected window) the row / the
// attribute.
void g4set_rows(int window, int row);
void g4set_attributes(int window, long attribute);
// Frees every field of a window (also done by w4close).
void g4free_window(int window);

// The read state shared by all reads: the insert flag (off at start).
int g4insert_mode();
void g4set_insert_mode(int on);
