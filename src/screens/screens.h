// The diary screens the main menu enters, and the date dialog they share. Each runs
// to its end, or through its failure screen, and returns; the menu then redraws.
#pragma once

#include "screens/diary.h"

namespace qy {

// Settles diary.entry_date: today's date, or a typed one of the shape mm-dd-yy.
void DateConfirm(Diary& diary);
void EntryEditor(Diary& diary);
void EntryReader(Diary& diary);
void DateListing(Diary& diary);

}  // namespace qy
