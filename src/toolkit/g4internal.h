// What the entry-field sources share among themselves: the width rules, the
// picture templates, formatting a value into the edit buffer and storing the
// edit buffer back into the bound variable or table field.
//
// A field's widths are settled by g4apply_widths before anything else looks
// at them; the picture, format and store helpers all assume it has run.
#pragma once

#include <string>

#include "toolkit/g4.h"

// Settles the data width, display width and decimals of a field by its
// type's rules; widths never exceed the edit buffer.
void g4apply_widths(GetField& field);

// The picture in force: the field's own (cut to the edit buffer), else the
// type's default ("DD/MM/YY", "L", a "#" template with the point before the
// decimals; empty for C, where every position accepts anything).
std::string g4effective_picture(const GetField& field);

// True when the picture holds a template character at the position (or the
// position lies past the picture's end); false for a literal.
bool g4is_template(const std::string& picture, int position);

// The character the template at the position makes of a typed key, or -1
// when the key is refused there.
int g4accept(const GetField& field, const std::string& picture, int position, int key);

// Formats the field's value for editing into buffer (G4_BUFFER_SIZE bytes,
// terminated); returns the value's length (the data width).
int g4format(const GetField& field, char* buffer);

// Stores the edit buffer into the field's variable or table field.
void g4store(const GetField& field, const char* buffer);

// True when the field is a date whose stored value is not a real date (a
// blank date passes).
bool g4illegal_date(const GetField& field);

// Draws one field: delimiters in window_attribute, the first display-width
// characters of text (from offset) in the field's attribute.
void g4draw_text(const GetField& field, const char* text, int offset, long window_attribute,
                 bool delimiters);
// Formats and draws a field with its current value.
void g4draw(GetField& field, long window_attribute);
