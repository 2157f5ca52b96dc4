// The texts of the error numbers, in the order the error table lists them.
#include "dbase/errors.h"

#include <string_view>

namespace {

struct ErrorText {
    int number;
    const char* text;
};

// Searched by number, so the order of the rows does not affect the result. DB_ERR_NO_WINDOW has no
// row, which makes its lookup return null.
const ErrorText kErrors[] = {
    {DB_ERR_CREATE, "Creating File"},
    {DB_ERR_OPEN, "Opening File"},
    {DB_ERR_READ, "Reading from File"},
    {DB_ERR_SEEK, "Seeking to File Position"},
    {DB_ERR_WRITE, "Writing to File"},
    {DB_ERR_CLOSE, "Closing File"},
    {DB_ERR_REMOVE, "Removing File"},
    {DB_ERR_NOT_DATABASE, "File is not a Database:"},
    {DB_ERR_NO_DATABASE, "No Open Database"},
    {DB_ERR_RECORD_LENGTH, "Record Length is Too Large"},
    {DB_ERR_FIELD_NAME, "Unrecognized Field"},
    {DB_ERR_INDEX_BUILD, "Building Index File"},
    {DB_ERR_INDEX_CLOSE, "Closing Index File"},
    {DB_ERR_NOT_INDEX, "File is not an Index File"},
    {DB_ERR_INDEX_STALE, "Index File is out of Date"},
    {DB_ERR_INDEX_RECORD, "Index File Record does not Exist"},
    {DB_ERR_KEY_UNIQUE, "Key is not Unique"},
    {DB_ERR_KEY_LOGICAL, "Key Evaluates to Logical Result"},
    {DB_ERR_KEY_CHANGED, "Key Length or Type has Changed"},
    {DB_ERR_KEY_LENGTH, "Key Length over 100 Characters"},
    {DB_ERR_SEEK_NO_INDEX, "Seek on Database with no Index File"},
    {DB_ERR_EXPR_ARGUMENTS, "Wrong Number of Parameters in Expression"},
    {DB_ERR_LOCK, "Locking a File"},
    {DB_ERR_UNLOCK, "Unlocking a File"},
    {DB_ERR_EXPR_NO_DATABASE, "Database not Located while Evaluating Expression"},
    {DB_ERR_EXPR_NULL, "Executing Null Expression"},
    {DB_ERR_EXPR_SEPARATOR, "Expecting \",\" or \")\" while Evaluating Expression"},
    {DB_ERR_EXPR_INCOMPLETE, "Expression is not Complete"},
    {DB_ERR_ILLEGAL_DATE, "Illegal Date"},
    {DB_ERR_EXPR_OVERFLOW, "Overflow while Evaluating Expression"},
    {DB_ERR_EXPR_TYPE, "Parameter or Operator has the Wrong Type"},
    {DB_ERR_EXPR_BRACKET, "Right Bracket Missing in Expression"},
    {DB_ERR_EXPR_FUNCTION, "Unrecognized Function in Expression"},
    {DB_ERR_EXPR_OPERATOR, "Unrecognized Operator in Expression"},
    {DB_ERR_EXPR_VALUE, "Unrecognized Value in Expression"},
    {DB_ERR_EXPR_STRING, "Unterminated String in Expression"},
    {DB_ERR_MEMO_EDIT, "Editing Memo File with Editor"},
    {DB_ERR_MEMO_NAME, "Memo File Name Inconsistency"},
    {DB_ERR_MEMO_SIZE, "Memo File Entry is over 32767 Bytes"},
    {DB_ERR_WINDOW, "Illegal Window Reference Number"},
    {DB_ERR_RELATING, "Relating Databases"},
    {DB_ERR_NO_CONTROLLING, "No Controlling Database"},
    {DB_ERR_RELATED, "Illegal Related Database"},
    {DB_ERR_MEMORY, "Out of Memory"},
    {DB_ERR_ALLOCATION, "Memory Allocation Error"},
    {DB_ERR_OVERWRITTEN, "Overwritten Memory"},
    {DB_ERR_SORT_MEMORY, "Not Enough Memory to Sort"},
    {DB_ERR_SORT_RECORDS, "Too Many Records in Sort"},
};

} // namespace

// A linear search from the top, so the first row would win if a number were listed twice. The
// result points to a string literal: it stays valid for the whole run and must not be freed.
const char* db_error_text(int number) {
    for (const ErrorText& e : kErrors)
        if (e.number == number) return e.text;
    return nullptr;
}

// Appends piece by piece and decides each separator from how the line built so far ends. With no
// context lines it stops after the number and text: 100 gives "error 100 (Creating File)", and
// 980, which has no text, gives "error 980".
std::string db_error_line(int number, const char* const* lines, int count) {
    std::string line = "error " + std::to_string(number);
    if (const char* m = db_error_text(number)) line += std::string(" (") + m + ")";
    for (int i = 0; i < count; ++i) {
        // A null array or entry counts as an empty text but still gets its separator, so "A",
        // null, "B" ends as "A  B" with two blanks.
        std::string_view l = lines && lines[i] ? lines[i] : "";
        // The label test looks at the whole line so far, not at the previous entry. After an empty
        // first entry the line ends in the ": " added here, so the next entry follows without a
        // further blank and loses its leading ones: "" and "  A" under 100 give "error 100
        // (Creating File): A".
        if (i == 0) {
            line += ": ";
        } else if (line.size() >= 2 && line.compare(line.size() - 2, 2, ": ") == 0) {
            // A label ("Record: ") and its value, padded as the window shows
            // it: one phrase.
            const size_t b = l.find_first_not_of(' ');
            // A value made only of blanks has no first non-blank, so it is dropped whole; npos
            // itself would be out of range for remove_prefix. The line then still ends in ": ",
            // and the entry after it joins the label instead.
            l.remove_prefix(b == std::string_view::npos ? l.size() : b);
        } else {
            line += ' ';
        }
        line += l;
    }
    return line;
}

// Covers 900, 920 and 950. DB_ERR_SORT_MEMORY (1000) also concerns memory but is not fatal.
bool db_error_is_fatal(int number) {
    return number == DB_ERR_MEMORY || number == DB_ERR_ALLOCATION || number == DB_ERR_OVERWRITTEN;
}
