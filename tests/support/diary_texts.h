// The texts the diary's screens show, exactly (spacing and dots included), as the tests
// expect to find them: one copy for every test, kept apart from the program's own so
// that a text changed in the program fails the tests instead of moving with them.
#pragma once

#include <string>

namespace qy::texts {

// The title screen and the main menu.
inline const std::string kPressToQuit = "Press a Key to Quit.";
inline const std::string kMenuPrompt = "Press FIRST LETTER Of Your Choice.";
inline const std::string kHitAnyKeyToReturn = "Hit any key to return to system";

// The date dialog.
inline const std::string kDateIs = "Date = ";
inline const std::string kIsThisCorrect = "Is this correct (Y/N) ?";
inline const std::string kEnterNewDate = "Enter new date in the format mm-dd-yy ";
inline const std::string kInvalidDateFormat = "Invalid Date Format !";
inline const std::string kRedoFromStart = "Redo from start";

// The writer.
inline const std::string kNewFile = "New File .";
inline const std::string kExistingFile = "Existing file ... appending text to end of file.";
inline const std::string kEnterTextNow = "Enter Text Now ... Press <esc> To Save.";
inline const std::string kFileSaved = "File saved.";
inline const std::string kPressAKey = "Press a key....";

// The reader.
inline const std::string kNotesFromFirst = "Notes from ";  // the first page's heading
inline const std::string kNotesFrom = "Notes From ";       // the later pages'
inline const std::string kReaderNextPage = "Press a key for next page....";
inline const std::string kEndOfFile = "End Of File..Press a key....";
inline const std::string kReaderPressAKey = "Press A Key....";
inline const std::string kFileNotFound = "File Not Found !";

// The listing.
inline const std::string kDatesOnFile = "Dates Currently On File :";
inline const std::string kNoDatesOnFile = "There are no dates currently on file .";
inline const std::string kListingNextPage = "Press A Key For Next Page....";
inline const std::string kLastPage = "Last Page.. Press a Key..";
inline const std::string kListingPressAKey = "Press a key.....";

}  // namespace qy::texts
