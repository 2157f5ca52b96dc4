// The main-manual topics that are the same in both manuals: deleting
// records, keeping records, and the rule of double entry.

#include "manual/pages.h"

// Builds the topics both manuals share as plain data, each call returning a new ManualTopic by
// value. The viewer finds a topic by comparing its key with the upper-cased choice, so the key
// must be a capital and agree with the letter in the entry text, which is only printed. Each
// innermost brace pair is one page with its heading first; the viewer ends every row itself, so
// the strings carry no newline and "" gives a blank row.
ManualTopic manual_delete_topic() {
    return {'E',
            "E) When to delete records",
            {
                {{
                    "When to delete records.",
                    "",
                    "Deleting records has been withdrawn from the program.  On the browse",
                    "screens D only marks the current record with a \"*\", and U takes the",
                    "mark off again.  A marked record stays in the file, in every order and",
                    "in every report, so marking it does not take it out of your figures.",
                    "",
                    "To put a wrong entry right, change it (M on the browse screen), or",
                    "enter a credit or a reversing entry and keep the trail for the auditors.",
                    "",
                    "Marked records can be removed for good with the database utility, with",
                    "the program closed and a backup made first.  In the data folder type",
                    "    dbutil pack TABLE INDEX...",
                    "with the file's name and the names of all its indexes (page I lists",
                    "them): the file is rewritten without the marked records and the",
                    "indexes are rebuilt.",
                }},
            }};
}

// Rows are not wrapped by the viewer, so a long hint is split by hand, its later rows indented two
// spaces. Keep the comma after each string: without it the compiler joins two neighbours into one
// row.
ManualTopic manual_keeping_topic() {
    return {'H',
            "H) Keeping Records and other hints",
            {
                {{
                    "KEEPING RECORDS",
                    "",
                    "- Reconcile regularly: check the totals of the reports against your",
                    "  books and bank statements every month, not only at the year end.",
                    "- Print all the reports every month and file them in date order; they",
                    "  are your record of the figures as they stood.",
                    "- Keep the purchase invoices in number order, and give each one its",
                    "  number as the reference when you enter it, so every entry can be",
                    "  found on paper.",
                    "- Number your sales invoices S001, S002 and so on, and use the number",
                    "  as the reference.",
                    "- Make a backup copy of your data folder at the end of every session.",
                }},
            }};
}

// Typing "l" works too, because manual_read_choice() makes it 'L' before the look-up. The single
// page shows its four rows, pauses, and waits for a key before the menu returns.
ManualTopic manual_debit_topic() {
    return {'L',
            "L) Every debit has a credit",
            {
                {{
                    "Every debit has a credit.",
                    "",
                    "Double entry: every amount is entered twice, once where it comes from",
                    "and once where it goes, so the two sides of the books always balance.",
                }},
            }};
}
