// The error numbers of the engine and of the layers that report through its
// hook (the toolkit's date routines, menus and pools), with their texts.
//
// A number is what the user sees in the error window and what dbutil prints;
// the names are how code raises them. The texts are fixed: the error window
// shows db_error_text(number) under the number, and a number without a text
// is shown with its context lines alone.
#pragma once

#include <string>

enum DbErrorCode : int {
    DB_ERR_CREATE = 100,           // "Creating File"
    DB_ERR_OPEN = 120,             // "Opening File"
    DB_ERR_READ = 140,             // "Reading from File"
    DB_ERR_SEEK = 150,             // "Seeking to File Position"
    DB_ERR_WRITE = 160,            // "Writing to File"
    DB_ERR_CLOSE = 180,            // "Closing File"
    DB_ERR_REMOVE = 190,           // "Removing File"
    DB_ERR_NOT_DATABASE = 200,     // "File is not a Database:"
    DB_ERR_NO_DATABASE = 240,      // "No Open Database"
    DB_ERR_RECORD_LENGTH = 260,    // "Record Length is Too Large"
    DB_ERR_FIELD_NAME = 270,       // "Unrecognized Field"
    DB_ERR_INDEX_BUILD = 300,      // "Building Index File"
    DB_ERR_INDEX_CLOSE = 310,      // "Closing Index File"
    DB_ERR_NOT_INDEX = 320,        // "File is not an Index File"
    DB_ERR_INDEX_STALE = 330,      // "Index File is out of Date"
    DB_ERR_INDEX_RECORD = 335,     // "Index File Record does not Exist"
    DB_ERR_KEY_UNIQUE = 340,       // "Key is not Unique"
    DB_ERR_KEY_LOGICAL = 350,      // "Key Evaluates to Logical Result"
    DB_ERR_KEY_CHANGED = 360,      // "Key Length or Type has Changed"
    DB_ERR_KEY_LENGTH = 370,       // "Key Length over 100 Characters"
    DB_ERR_SEEK_NO_INDEX = 380,    // "Seek on Database with no Index File"
    DB_ERR_LOCK = 400,             // "Locking a File"
    DB_ERR_UNLOCK = 450,           // "Unlocking a File"
    DB_ERR_EXPR_NO_DATABASE = 500, // "Database not Located while Evaluating Expression"
    DB_ERR_EXPR_NULL = 510,        // "Executing Null Expression"
    DB_ERR_ILLEGAL_DATE = 515,     // "Illegal Date"
    DB_ERR_EXPR_SEPARATOR = 520,   // "Expecting "," or ")" while Evaluating Expression"
    DB_ERR_EXPR_INCOMPLETE = 530,  // "Expression is not Complete"
    DB_ERR_EXPR_OVERFLOW = 540,    // "Overflow while Evaluating Expression"
    DB_ERR_EXPR_TYPE = 550,        // "Parameter or Operator has the Wrong Type"
    DB_ERR_EXPR_BRACKET = 560,     // "Right Bracket Missing in Expression"
    DB_ERR_EXPR_FUNCTION = 570,    // "Unrecognized Function in Expression"
    DB_ERR_EXPR_OPERATOR = 575,    // "Unrecognized Operator in Expression"
    DB_ERR_EXPR_VALUE = 580,       // "Unrecognized Value in Expression"
    DB_ERR_EXPR_STRING = 590,      // "Unterminated String in Expression"
    DB_ERR_EXPR_ARGUMENTS = 595,   // "Wrong Number of Parameters in Expression"
    DB_ERR_MEMO_EDIT = 600,        // "Editing Memo File with Editor"
    DB_ERR_MEMO_NAME = 620,        // "Memo File Name Inconsistency"
    DB_ERR_MEMO_SIZE = 640,        // "Memo File Entry is over 32767 Bytes"
    DB_ERR_WINDOW = 700,           // "Illegal Window Reference Number"
    DB_ERR_RELATED = 800,          // "Illegal Related Database"
    DB_ERR_NO_CONTROLLING = 820,   // "No Controlling Database"
    DB_ERR_RELATING = 840,         // "Relating Databases"
    DB_ERR_MEMORY = 900,           // "Out of Memory"
    DB_ERR_ALLOCATION = 920,       // "Memory Allocation Error"
    DB_ERR_OVERWRITTEN = 950,      // "Overwritten Memory"
    DB_ERR_NO_WINDOW = 980,        // no text: the error window does not exist yet
    DB_ERR_SORT_MEMORY = 1000,     // "Not Enough Memory to Sort"
    DB_ERR_SORT_RECORDS = 1010,    // "Too Many Records in Sort"
};

// The text of an error number, or null when it has none.
const char* db_error_text(int number);

// An error as one line, for programs that report on standard error:
// "error 140 (Reading from File): WIP1.DBF Record: 12". The context lines
// follow the text one blank apart (an empty one, a gap in the window, as
// one more blank); a value after a label that ends in ": " ("Record: ",
// then "    12" padded for the window) joins it as one phrase.
std::string db_error_line(int number, const char* const* lines, int count);

// Memory errors end the program once they have been shown.
bool db_error_is_fatal(int number);
