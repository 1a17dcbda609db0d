// Placeholders until the writer, the reader and the listing are built: each returns
// to the main menu at once.
#include "screens/screens.h"

namespace qy {

void EntryEditor(Diary&) {}
void EntryReader(Diary&) {}
void DateListing(Diary&) {}

}  // namespace qy
