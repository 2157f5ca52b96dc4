// Picture templates and value conversion for entry fields: the width rules
// of each type, the default pictures, which typed characters each template
// character accepts, formatting a value into the edit buffer and storing the
// edit buffer back.
//
// Template characters are those of "!9#ALNYXCMD"; any other picture
// character is a literal, shown in the value and stepped over by the cursor.
// A position past the end of the picture accepts any character.
#include <cctype>
#include <cstring>

#include "toolkit/c4.h"
#include "toolkit/g4internal.h"
#include "toolkit/w4.h"

namespace {

constexpr const char* kTemplateChars = "!9#ALNYXCMD";
constexpr const char* kDatePicture = "DD/MM/YY";
// c4date_format's result holds at most 130 characters; c4double_text 128.
constexpr int kMaxDateWidth = 128;
constexpr int kMaxNumberWidth = 128;

// Caps the upper end only; callers replace zero or negative widths themselves.
int clamp_width(int width, int most) {
    return width > most ? most : width;
}

// A null picture counts as length 0, so the width rules treat null and empty alike;
// g4effective_picture does not.
int picture_length(const char* picture) {
    return picture ? static_cast<int>(strnlen(picture, G4_MAX_WIDTH)) : 0;
}

// Characters after the first "." of a text of at most n characters, or -1
// when it has none.
int decimals_after_point(const char* text, int n) {
    // A text without a point gives -1, while one ending in its point gives 0: "9,999.99" gives 2,
    // "99." gives 0 and "99" gives -1.
    if (!text) return -1;
    for (int i = 0; i < n && text[i]; ++i) {
        if (text[i] == '.') {
            int d = 0;
            for (int j = i + 1; j < n && text[j]; ++j)
                ++d;
            return d;
        }
    }
    return -1;
}

// The bound value's stored characters (n of them; a NUL ends the text and
// blanks fill the rest).
std::string stored_text(const GetField& f, int n) {
    const char* text = nullptr;
    // A valid table field takes precedence over the variable; with neither, the result is n
    // blanks.
    if (fld_valid(f.table_field)) {
        text = fld_str(f.table_field);
    } else {
        text = static_cast<const char*>(f.data);
    }
    std::string s;
    if (text) s.assign(text, strnlen(text, static_cast<size_t>(n)));
    s.resize(static_cast<size_t>(n), ' ');
    return s;
}

void put_stored(const GetField& f, const std::string& text) {
    if (fld_valid(f.table_field)) {
        fld_put_str(f.table_field, text.c_str());
    } else if (f.data) {
        // Copies exactly the text's length with no terminator, so the variable must have room for
        // the full data width, or 8 bytes for a date.
        std::memcpy(f.data, text.data(), text.size());
    }
}

// A number too large for the variable keeps the nearest value it can hold
// rather than wrapping round to a different one.
long clamp_long(long v, long low, long high) {
    return v < low ? low : (v > high ? high : v);
}

int upper_ascii(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
// ASCII letters only, whatever the locale, so accented characters are refused by the "A" and "N"
// templates.
bool is_letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A "#" template over the width with the point before the decimals.
std::string number_template(int width, int decimals) {
    std::string t(static_cast<size_t>(width), '#');
    // Width 8 with 2 decimals puts the point at index 5, giving "#####.##"; width 3 with 2
    // decimals gives ".##".
    if (decimals > 0 && width - decimals - 1 >= 0)
        t[static_cast<size_t>(width - decimals - 1)] = '.';
    return t;
}

} // namespace

// Writes the settled values back into the field. g4read calls this again on each entry to a field,
// and a second run finds positive widths and non-negative decimals and keeps them.
void g4apply_widths(GetField& f) {
    int pic_len = picture_length(f.picture);
    switch (f.type) {
    case 'C':
    case 'N':
    case 'D': {
        if (f.type == 'D') {
            // A date is always as long as its picture.
            f.data_width = clamp_width(pic_len > 0 ? pic_len : 8, kMaxDateWidth);
        } else if (f.data_width <= 0) {
            // An unset width comes from the picture, else from the length of the text now in the
            // variable, else it is 1, so the field always has a position to edit.
            if (pic_len > 0) {
                f.data_width = pic_len;
            } else if (f.data) {
                f.data_width =
                    static_cast<int>(strnlen(static_cast<const char*>(f.data), G4_MAX_WIDTH));
            }
            if (f.data_width <= 0) f.data_width = 1;
        }
        f.data_width = clamp_width(f.data_width, G4_MAX_WIDTH);
        // The display may be narrower than the data, in which case g4read scrolls the value; it is
        // never wider.
        if (f.display_width <= 0 || f.display_width > f.data_width) f.display_width = f.data_width;
        if (f.type == 'N') {
            // Negative decimals mean "work them out": from the picture if there is one, otherwise
            // from the stored text, where "12.50" gives 2. The data width must be settled first
            // because it limits that search.
            if (f.decimals < 0) {
                int d = pic_len > 0 ? decimals_after_point(f.picture, pic_len) : -1;
                if (d < 0 && pic_len == 0) {
                    std::string value = stored_text(f, f.data_width);
                    d = decimals_after_point(value.c_str(), f.data_width);
                }
                f.decimals = d < 0 ? 0 : d;
            }
            // The point needs a position of its own, so width 3 allows at most 2 decimals;
            // anything larger drops to none.
            if (f.decimals >= f.data_width) f.decimals = 0;
        }
        break;
    }
    case 'L':
        f.data_width = 1;
        f.display_width = 1;
        break;
    default: { // d, i, l
        // Numeric variables work the other way round from text: the display width is settled first
        // and the data width is copied from it, replacing whatever the caller set.
        if (f.display_width <= 0) {
            if (pic_len > 0)
                f.display_width = pic_len;
            else
                f.display_width = f.type == 'i' ? 4 : 8;
        }
        // g4format copies this many characters out of c4double_text's result, so the width must
        // not exceed what that holds.
        f.display_width = clamp_width(f.display_width, kMaxNumberWidth);
        if (f.type == 'd') {
            if (f.decimals < 0) {
                if (pic_len > 0) {
                    int d = decimals_after_point(f.picture, pic_len);
                    f.decimals = d < 0 ? 0 : d;
                } else {
                    // Two decimals is the default only without a picture; a picture with no point
                    // means none.
                    f.decimals = 2;
                }
            }
            if (f.decimals >= f.display_width) f.decimals = 0;
        } else {
            f.decimals = 0;
        }
        f.data_width = f.display_width;
        break;
    }
    }
}

std::string g4effective_picture(const GetField& f) {
    // An empty but non-null picture is returned as it is, without falling back to the type's
    // default, so every position then accepts any character.
    if (f.picture) {
        int n = picture_length(f.picture);
        // The same cut as g4apply_widths makes, so a date's picture and its data width stay
        // equally long.
        if (f.type == 'D' && n > kMaxDateWidth) n = kMaxDateWidth;
        return std::string(f.picture, static_cast<size_t>(n));
    }
    switch (f.type) {
    case 'D':
        return kDatePicture;
    case 'L':
        return "L";
    case 'N':
        // The width becomes a string size here, so it must already be settled; a negative one
        // would turn into a huge length.
        return number_template(f.data_width, f.decimals);
    case 'd':
    case 'i':
    case 'l':
        return number_template(f.display_width, f.decimals);
    default:
        return std::string();
    }
}

bool g4is_template(const std::string& picture, int position) {
    if (position < 0 || position >= static_cast<int>(picture.size())) return true;
    char c = picture[static_cast<size_t>(position)];
    // strchr also finds the terminator of kTemplateChars, so a NUL has to be ruled out first.
    return c != '\0' && std::strchr(kTemplateChars, c) != nullptr;
}

int g4accept(const GetField& f, const std::string& picture, int position, int key) {
    // Control keys and extended keys are never text.
    if (key < 32 || key > 255) return -1;
    if (position < 0 || position >= static_cast<int>(picture.size())) return key;
    bool date = f.type == 'D';
    switch (picture[static_cast<size_t>(position)]) {
    case '!':
        return upper_ascii(key);
    case 'X':
        return key;
    case '9':
        return is_digit(key) ? key : -1;
    // The point is not accepted here; the read loop catches a typed "." beforehand and moves the
    // cursor to the decimals.
    case '#':
        return (is_digit(key) || key == '+' || key == '-' || key == ' ') ? key : -1;
    case 'A':
        return is_letter(key) ? key : -1;
    case 'N':
        return (is_letter(key) || is_digit(key)) ? key : -1;
    case 'L': {
        int u = upper_ascii(key);
        return (u == 'T' || u == 'F' || u == 'Y' || u == 'N') ? u : -1;
    }
    case 'Y':
        // In a date Y stands for a year digit, elsewhere for yes or no. Date positions also take a
        // blank, so a date can be cleared.
        if (date) return (is_digit(key) || key == ' ') ? key : -1;
        key = upper_ascii(key);
        return (key == 'Y' || key == 'N') ? key : -1;
    case 'C':
    case 'D':
        if (date) return (is_digit(key) || key == ' ') ? key : -1;
        return -1;
    case 'M': {
        if (!date) return -1;
        if (key == ' ') return key;
        int ms = 0;
        // The count covers the whole picture: "DD/MM/YY" has two and takes digits, while three or
        // more take the letters of a month name.
        for (char c : picture)
            if (c == 'M') ++ms;
        if (ms <= 2) return is_digit(key) ? key : -1;
        return is_letter(key) ? key : -1;
    }
    default:
        return -1; // a literal takes no typing
    }
}

int g4format(const GetField& f, char* buffer) {
    int n = f.data_width;
    if (n < 0) n = 0;
    if (n > G4_MAX_WIDTH) n = G4_MAX_WIDTH;
    std::memset(buffer, ' ', static_cast<size_t>(n));
    buffer[n] = '\0';
    std::string picture = g4effective_picture(f);
    switch (f.type) {
    case 'd': {
        double value = f.data ? *static_cast<const double*>(f.data) : 0.0;
        // Copies exactly n characters, so it relies on c4double_text filling the full width.
        std::memcpy(buffer, c4double_text(value, n, f.decimals), static_cast<size_t>(n));
        break;
    }
    case 'i':
    case 'l': {
        long value = 0;
        if (f.data) {
            // Type i is a 16-bit value kept in an int, so only the low 16 bits show: 40000 appears
            // as -25536.
            value = f.type == 'i' ? static_cast<int16_t>(*static_cast<const int*>(f.data))
                                  : *static_cast<const int32_t*>(f.data);
        }
        if (n > 0) c4long_text(value, buffer, n);
        break;
    }
    case 'D': {
        std::string date = stored_text(f, 8);
        const char* shown = c4date_format(date.c_str(), picture.c_str());
        size_t len = strnlen(shown, static_cast<size_t>(n));
        std::memcpy(buffer, shown, len);
        break;
    }
    case 'L': {
        bool on = f.data && *static_cast<const int*>(f.data) != 0;
        // A picture starting with anything but L shows Y or N instead of T or F; a missing
        // variable shows as false.
        bool tf = picture.empty() || picture[0] == 'L';
        if (n > 0) buffer[0] = tf ? (on ? 'T' : 'F') : (on ? 'Y' : 'N');
        break;
    }
    default: { // C and N: the stored characters
        std::string text = stored_text(f, n);
        std::memcpy(buffer, text.data(), static_cast<size_t>(n));
        // Overwrites whatever character is stored at the point's position; nothing is shifted.
        if (f.type == 'N' && f.decimals > 0 && n - f.decimals - 1 >= 0)
            buffer[n - f.decimals - 1] = '.';
        int lim = static_cast<int>(picture.size()) < n ? static_cast<int>(picture.size()) : n;
        // Literals also replace stored characters: "12345" under "99-99" shows as "12-45".
        for (int i = 0; i < lim; ++i)
            if (!g4is_template(picture, i)) buffer[i] = picture[static_cast<size_t>(i)];
        break;
    }
    }
    buffer[n] = '\0';
    return n;
}

void g4store(const GetField& f, const char* buffer) {
    int n = f.data_width;
    if (n < 0) n = 0;
    if (n > G4_MAX_WIDTH) n = G4_MAX_WIDTH;
    switch (f.type) {
    case 'D': {
        std::string picture = g4effective_picture(f);
        // Parses with the same picture g4format used, since that tells which characters are day,
        // month and year; the stored form is always 8 characters.
        const char* date = c4date_parse(buffer, picture.c_str());
        put_stored(f, std::string(date, 8));
        break;
    }
    case 'L':
        if (f.data) {
            // Any other character, a blank included, stores 0.
            int c = buffer[0];
            *static_cast<int*>(f.data) = (c == 'Y' || c == 'y' || c == 'T' || c == 't') ? 1 : 0;
        }
        break;
    case 'N': {
        // Goes through a double so that the text is stored in c4double_text's layout for this
        // width and decimals, not as typed.
        double value = c4text_double(buffer, n);
        put_stored(f, std::string(c4double_text(value, n, f.decimals), static_cast<size_t>(n)));
        break;
    }
    case 'd':
        if (f.data) *static_cast<double*>(f.data) = c4text_double(buffer, n);
        break;
    case 'i':
        // Typing 99999 stores 32767, which g4format's 16-bit read shows unchanged.
        if (f.data)
            *static_cast<int*>(f.data) =
                static_cast<int>(clamp_long(c4text_long(buffer, n), -32768, 32767));
        break;
    case 'l':
        if (f.data)
            *static_cast<int32_t*>(f.data) = static_cast<int32_t>(
                clamp_long(c4text_long(buffer, n), -2147483647L - 1, 2147483647L));
        break;
    default:
        // Stores the full width, including trailing blanks and the picture's literals.
        put_stored(f, std::string(buffer, static_cast<size_t>(n)));
        break;
    }
}

bool g4illegal_date(const GetField& f) {
    if (f.type != 'D') return false;
    // Reads the stored value and not the edit buffer, so g4read has to store before it checks.
    std::string date = stored_text(f, 8);
    double day = 0;
    return c4date_julian(date.c_str(), &day) == -1;
}
