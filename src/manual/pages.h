// The topics that read the same in both manuals, for the two page files.
#pragma once

#include "manual/manual.h"

ManualTopic manual_delete_topic();  // E) When to delete records
ManualTopic manual_keeping_topic(); // H) Keeping Records and other hints
ManualTopic manual_debit_topic();   // L) Every debit has a credit
